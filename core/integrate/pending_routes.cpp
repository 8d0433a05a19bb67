// TEMPORARY: the tiers below are not built yet. Each gives no result, so the
// driver goes on to its next tier; none ever returns an antiderivative.
#include "core/integrate/routes.hpp"

namespace vantorel {

namespace rational_integrate {
// TEMPORARY: Hermite reduction and the Rothstein–Trager logarithmic part.
std::optional<ExprId> integrate_rational(ExprId, ExprId, ExprPool&) { return std::nullopt; }
}  // namespace rational_integrate

namespace norman {
// TEMPORARY: the Risch–Norman integrator.
std::optional<ExprId> antiderivative(ExprId, ExprId, ExprPool&) { return std::nullopt; }
}  // namespace norman

namespace engine {
// TEMPORARY: special-function antiderivatives (Ei, Si, Ci, li, erf, ...).
std::optional<Derivation> special_function_integral(ExprId, ExprId, ExprPool&) { return std::nullopt; }
}  // namespace engine

namespace by_parts {
// TEMPORARY: integration by parts.
std::optional<ExprId> integrate_by_parts(ExprId, ExprId, ExprPool&, std::vector<RewriteStep>&) {
  return std::nullopt;
}
}  // namespace by_parts

}  // namespace vantorel
