// The route hooks and their defaults. The rational integrator sits below
// the driver and is the default of its hook; special functions and
// integration by parts are installed in core/startup. The others are not
// installed yet (TEMPORARY: the Risch dispatcher, the algebraic-function
// route and Risch–Norman install theirs in core/startup when they land);
// until then those routes decline, and none ever returns an antiderivative.
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/integrate/risch/tower/tower.hpp"
#include "core/integrate/driver/routes.hpp"

namespace vantorel {

namespace routes {
namespace {

bool has_generator(ExprId f, ExprId x, const ExprPool& pool) { return tower::has_generator(x, f, pool); }

IntegrateOutcome risch_not_built(ExprId, ExprId, ExprPool&) {
  return std::unexpected(IntegrateError::not_implemented(
      "the transcendental Risch route (exponential and logarithmic towers) is not built yet"));
}

IntegrateOutcome algebraic_not_built(ExprId, ExprId, ExprPool&) {
  return std::unexpected(IntegrateError::not_implemented(
      "the algebraic-function route (integrands with radicals) is not built yet"));
}

std::optional<ExprId> no_antiderivative(ExprId, ExprId, ExprPool&) { return std::nullopt; }
std::optional<Derivation> no_special_function(ExprId, ExprId, ExprPool&) { return std::nullopt; }
std::optional<ExprId> no_parts(ExprId, ExprId, ExprPool&, std::vector<RewriteStep>&) { return std::nullopt; }

}  // namespace

Hook<Applicable> risch_applicable{has_generator};
Hook<Dispatch> risch_dispatch{risch_not_built};
Hook<Dispatch> algebraic_dispatch{algebraic_not_built};
Hook<Antiderivative> rational{rational_integrate::integrate_rational};
Hook<Antiderivative> risch_norman{no_antiderivative};
Hook<SpecialFunctions> special_functions{no_special_function};
Hook<ByParts> by_parts{no_parts};

}  // namespace routes

bool risch::is_applicable(ExprId f, ExprId x, const ExprPool& pool) {
  return routes::risch_applicable.get()(f, x, pool);
}
IntegrateOutcome risch::dispatch(ExprId f, ExprId x, ExprPool& pool) { return routes::risch_dispatch.get()(f, x, pool); }
IntegrateOutcome algebraic::dispatch(ExprId f, ExprId x, ExprPool& pool) {
  return routes::algebraic_dispatch.get()(f, x, pool);
}
std::optional<ExprId> routes::integrate_rational(ExprId f, ExprId x, ExprPool& pool) {
  return routes::rational.get()(f, x, pool);
}
std::optional<ExprId> norman::antiderivative(ExprId f, ExprId x, ExprPool& pool) {
  return routes::risch_norman.get()(f, x, pool);
}
std::optional<Derivation> engine::special_function_integral(ExprId f, ExprId x, ExprPool& pool) {
  return routes::special_functions.get()(f, x, pool);
}
std::optional<ExprId> by_parts::integrate_by_parts(ExprId f, ExprId x, ExprPool& pool,
                                                   std::vector<RewriteStep>& steps) {
  return routes::by_parts.get()(f, x, pool, steps);
}

}  // namespace vantorel
