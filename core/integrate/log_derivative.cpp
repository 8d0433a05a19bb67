// The log-derivative tier.
#include "core/integrate/integrate.hpp"

namespace vantorel::engine {

// TEMPORARY: the tier needs the rational-function reading of expressions
// (RatFn::from_expr), which is not on this branch yet; until then it never
// matches and the later tiers run.
std::optional<Derivation> log_derivative_tier(ExprId, ExprId, ExprPool&) { return std::nullopt; }

}  // namespace vantorel::engine
