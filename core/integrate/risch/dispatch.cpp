// The Risch dispatcher's entry points.
#include "core/integrate/risch/tower.hpp"
#include "core/integrate/routes.hpp"

namespace vantorel::risch {

// TEMPORARY: until the exponential and logarithmic cases exist, the
// dispatcher is offered every integrand with a generator in x (the exact
// shape tests of those cases come with them).
bool is_applicable(ExprId f, ExprId x, const ExprPool& pool) { return tower::has_generator(x, f, pool); }

// TEMPORARY: the transcendental Risch route is not built yet; it declines so
// that the later tiers run and the final error names it.
IntegrateOutcome dispatch(ExprId, ExprId, ExprPool&) {
  return std::unexpected(IntegrateError::not_implemented(
      "the transcendental Risch route (exponential and logarithmic towers) is not built yet"));
}

}  // namespace vantorel::risch
