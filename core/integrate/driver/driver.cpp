// core_integrate: classification, then the tiers in their fixed order.
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/driver/routes.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

namespace engine {

Derivation simplified_derivation(const char* rule, ExprId f, ExprId F, ExprPool& pool,
                                 std::vector<RewriteStep> steps) {
  SimplifyResult g = rules::simplify(F, pool);
  if (rule) steps.push_back(RewriteStep{rule, f, g.value, {}});
  steps.insert(steps.end(), std::make_move_iterator(g.steps.begin()), std::make_move_iterator(g.steps.end()));
  return Derivation{std::move(steps), g.value};
}

IntegrateOutcome special_function_tier(IntegrateError err, ExprId f, ExprId x, ExprPool& pool) {
  if (err.kind() != IntegrateError::Kind::NonElementary) return std::unexpected(std::move(err));
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  if (auto d = special_function_integral(f, x, pool)) return std::move(*d);
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  return std::unexpected(std::move(err));
}

}  // namespace engine

namespace {

// The structural routes (Risch, algebraic) in the order the classification
// chose. Ends the call with an antiderivative or an error that is final;
// otherwise records the first plain decline and lets the driver go on.
std::optional<IntegrateOutcome> structural_routes(ExprId f, ExprId x, ExprPool& pool,
                                                  std::optional<std::string>& saved_decline) {
  const bool sqrt = algebraic::contains_sqrt(f, pool);
  const bool radical = sqrt || algebraic::contains_higher_radical(f, x, pool);
  const bool risch = risch::is_applicable(f, x, pool);
  const bool inverse_trig = radical && engine::contains_inverse_trig(f, pool);
  const bool algebraic_route = radical && !inverse_trig;

  // A route that runs first: its antiderivative, a budget stop and a final
  // error end the call; a plain decline is recorded.
  auto first_route = [&](IntegrateOutcome r) -> std::optional<IntegrateOutcome> {
    if (r) return r;
    if (r.error().is_final()) return engine::special_function_tier(std::move(r.error()), f, x, pool);
    if (r.error().is_budget_exhaustion()) return r;
    saved_decline = r.error().text();
    return std::nullopt;
  };
  if (risch) {
    if (auto end = first_route(risch::dispatch(f, x, pool))) return end;
    if (!algebraic_route) return std::nullopt;
    // After the Risch route declined, only an antiderivative or a budget stop
    // of the algebraic route counts.
    IntegrateOutcome r = algebraic::dispatch(f, x, pool);
    if (r || r.error().is_budget_exhaustion()) return r;
    return std::nullopt;
  }
  if (algebraic_route) return first_route(algebraic::dispatch(f, x, pool));
  return std::nullopt;
}

}  // namespace

IntegrateOutcome core_integrate(ExprId f, ExprId x, ExprPool& pool) {
  using engine::budget_gate;
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));

  std::optional<std::string> saved_decline;
  if (auto end = structural_routes(f, x, pool, saved_decline)) return std::move(*end);

  if (auto d = engine::log_derivative_tier(f, x, pool)) return std::move(*d);
  if (auto note = engine::log_integral_note(f, x, pool))
    return engine::special_function_tier(IntegrateError::non_elementary(std::move(note->first)), f, x, pool);
  if (auto note = engine::non_elementary_factor_note(f, x, pool))
    return engine::special_function_tier(IntegrateError::non_elementary(std::move(*note)), f, x, pool);

  IntegrateOutcome substituted = engine::substitution_tier(f, x, pool, 0);
  if (substituted) return substituted;
  if (!substituted.error().is_plain_decline()) {
    if (substituted.error().is_budget_exhaustion()) return substituted;
    return engine::special_function_tier(std::move(substituted.error()), f, x, pool);
  }
  const std::string substitution_decline = substituted.error().text();

  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  if (auto F = norman::antiderivative(f, x, pool)) return engine::simplified_derivation("risch_norman", f, *F, pool);
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  if (auto d = engine::special_function_integral(f, x, pool)) return std::move(*d);
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  std::vector<RewriteStep> parts_steps;
  if (auto F = by_parts::integrate_by_parts(f, x, pool, parts_steps))
    return engine::simplified_derivation(nullptr, f, *F, pool, std::move(parts_steps));
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  return std::unexpected(IntegrateError::not_implemented(saved_decline.value_or(substitution_decline)));
}

}  // namespace vantorel
