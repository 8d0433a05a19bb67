// core_integrate: the integrator's tiers in their order.
#include "core/integrate/driver/integrate.hpp"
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

IntegrateOutcome special_function_tier(IntegrateError err, ExprId f, ExprId x, ExprPool& pool,
                                       const Integrator& integrator) {
  if (err.kind() != IntegrateError::Kind::NonElementary) return std::unexpected(std::move(err));
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  for (const Tier& tier : integrator.tiers()) {
    if (!tier.fallback || !tier.applies_to(f, x, pool, integrator)) continue;
    if (TierOutcome r = tier.run(f, x, pool, integrator); r && *r) return std::move(*r);
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  return std::unexpected(std::move(err));
}

}  // namespace engine

IntegrateOutcome core_integrate(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  using engine::budget_gate;
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));

  std::optional<std::string> decline;
  bool structural_declined = false;
  for (const Tier& tier : integrator.tiers()) {
    if (tier.stage == Tier::Stage::Substitution) continue;
    if (tier.gated)
      if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
    if (!tier.applies_to(f, x, pool, integrator)) continue;
    TierOutcome r = tier.run(f, x, pool, integrator);
    if (!r) continue;
    if (*r) return std::move(*r);
    IntegrateError& err = r->error();
    if (err.is_budget_exhaustion()) return std::unexpected(std::move(err));
    const bool structural = tier.stage == Tier::Stage::Structural;
    // After a structural route declined, a later one counts only with an
    // antiderivative or a budget stop.
    if (structural && structural_declined) continue;
    if (err.is_final()) return engine::special_function_tier(std::move(err), f, x, pool, integrator);
    if (!decline) decline = err.text();
    structural_declined = structural_declined || structural;
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  return std::unexpected(IntegrateError::not_implemented(decline.value_or("no tier of the integrator applies")));
}

}  // namespace vantorel
