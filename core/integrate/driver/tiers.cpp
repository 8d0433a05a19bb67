// The driver's own tiers in the form the integrator's table holds them.
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/rational_integrate.hpp"

namespace vantorel::tiers {

bool algebraic_applies(ExprId f, ExprId x, const ExprPool& pool, const Integrator&) {
  const bool radical = algebraic::contains_sqrt(f, pool) || algebraic::contains_higher_radical(f, x, pool);
  return radical && !engine::contains_inverse_trig(f, pool);
}

TierOutcome log_derivative(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  if (auto d = engine::log_derivative_tier(f, x, pool)) return std::move(*d);
  return std::nullopt;
}

TierOutcome log_integral_note(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  if (auto note = engine::log_integral_note(f, x, pool))
    return std::unexpected(IntegrateError::non_elementary(std::move(note->first)));
  return std::nullopt;
}

TierOutcome non_elementary_factor_note(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  if (auto note = engine::non_elementary_factor_note(f, x, pool))
    return std::unexpected(IntegrateError::non_elementary(std::move(*note)));
  return std::nullopt;
}

TierOutcome substitution(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  return engine::substitution_tier(f, x, pool, 0, integrator);
}

TierOutcome rational(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  rational_integrate::ExactRootSums exact;
  auto F = rational_integrate::integrate_rational(f, x, pool, integrator.root_sum_rule(), &exact);
  if (!F) return std::nullopt;
  Derivation g = engine::simplified_derivation("rothstein_trager", f, *F, pool);
  if (engine::verify_antiderivative(g.value, f, x, pool) != engine::Verdict::Failed) return g;
  // Root sums over residue fields of high degree, with large coefficients,
  // have no reliable value in double precision. Those exact by construction
  // are set aside: the rest of the answer must still differentiate to the
  // integrand less their derivatives.
  if (exact.root_sums.empty()) return std::nullopt;
  IdList remainder{f};
  for (ExprId d : exact.derivatives) remainder.push_back(pool.mul({pool.integer(-1), d}));
  if (engine::verify_antiderivative(exact.rest, pool.add(std::move(remainder)), x, pool) == engine::Verdict::Failed)
    return std::nullopt;
  return g;
}

}  // namespace vantorel::tiers
