// The production integrator: every tier of indefinite integration in its
// order, built once.
#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/integrate/special/special.hpp"
#include "core/simplify/rules.hpp"
#include "core/startup/startup.hpp"

namespace vantorel::startup {
namespace {

TierOutcome risch_norman(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  if (auto F = norman::antiderivative_tier(f, x, pool)) return engine::simplified_derivation("risch_norman", f, *F, pool);
  return std::nullopt;
}

TierOutcome special_functions(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  if (auto d = special::special_function_integral(f, x, pool)) return std::move(*d);
  return std::nullopt;
}

TierOutcome by_parts(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  std::vector<RewriteStep> steps;
  if (auto F = by_parts::integrate_by_parts_tier(f, x, pool, steps, integrator))
    return engine::simplified_derivation(nullptr, f, *F, pool, std::move(steps));
  return std::nullopt;
}

// A root sum whose roots are expressible (rationals, square roots,
// biquadratics) written out as logarithms and arctangents; the result is
// kept only when the antiderivative check does not reject it.
template <Tier::Run run>
TierOutcome expanding_root_sums(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  TierOutcome r = run(f, x, pool, integrator);
  if (!r || !*r) return r;
  Derivation& d = **r;
  if (!algebraic::any_node(d.value, pool, [](const ExprData& n) { return n.is<node::RootSum>(); })) return r;
  auto e = rootsum_expand::expand(d.value, pool);
  if (!e || *e == d.value) return r;
  const ExprId E = rules::simplify(*e, pool).value;
  if (engine::check_antiderivative(E, f, x, pool) == engine::Verdict::Failed) return r;
  d.steps.push_back(RewriteStep{"root_sum_expansion", d.value, E, {}});
  d.value = E;
  return r;
}

Integrator build() {
  using Stage = Tier::Stage;
  return Integrator({
      {"risch", Stage::Structural, risch::tier_applies, expanding_root_sums<risch::tier>},
      {"algebraic", Stage::Structural, tiers::algebraic_applies, algebraic::tier},
      {"log_derivative", Stage::Main, nullptr, tiers::log_derivative},
      {"log_integral_note", Stage::Main, nullptr, tiers::log_integral_note},
      {"non_elementary_factor_note", Stage::Main, nullptr, tiers::non_elementary_factor_note},
      {"substitution", Stage::Main, nullptr, tiers::substitution},
      {"rational", Stage::Substitution, nullptr, expanding_root_sums<tiers::rational>},
      {"rational_parametric", Stage::Substitution, nullptr, tiers::rational_parametric},
      {"risch_norman", Stage::Main, nullptr, risch_norman, /*gated=*/true},
      {"rewrite", Stage::Main, nullptr, tiers::rewrite, /*gated=*/true},
      {"special_functions", Stage::Main, nullptr, special_functions, /*gated=*/true, /*fallback=*/true},
      // By parts is a fallback too: an answer with special functions (Ei, erf)
      // is never traded for a non-elementarity proof.
      {"by_parts", Stage::Main, nullptr, by_parts, /*gated=*/true, /*fallback=*/true},
  })
      .with_services(Services{&rootsum_expand::has_expressible_roots})
      .with_answer_check(true);
}

}  // namespace

const Integrator& integrator() {
  static const Integrator production = build();
  return production;
}

}  // namespace vantorel::startup
