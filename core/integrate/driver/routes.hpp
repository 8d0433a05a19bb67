#pragma once
// The tiers of the driver that modules above this one provide: the Risch
// dispatcher, the algebraic-function route, rational-function integration,
// the Risch–Norman method, special-function antiderivatives and integration
// by parts. Those modules call back into the driver and the rule engine, so
// the driver reaches them through hooks (core/common/hook.hpp) that they
// install at start-up; the driver does not change when they land.
//
// The defaults never claim an antiderivative: a route that is not installed
// declines (a plain not-implemented error naming the missing route, or no
// result), so the driver goes on and its final error names what is missing.
#include <optional>
#include <vector>

#include "core/common/hook.hpp"
#include "core/integrate/driver/error.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

namespace routes {
using Applicable = bool (*)(ExprId f, ExprId x, const ExprPool& pool);
using Dispatch = IntegrateOutcome (*)(ExprId f, ExprId x, ExprPool& pool);
using Antiderivative = std::optional<ExprId> (*)(ExprId f, ExprId x, ExprPool& pool);
using SpecialFunctions = std::optional<Derivation> (*)(ExprId f, ExprId x, ExprPool& pool);
using ByParts = std::optional<ExprId> (*)(ExprId f, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps);

// Default: the integrand has an exp or log generator in x.
extern Hook<Applicable> risch_applicable;
// Default: a plain decline saying the transcendental Risch route is not built.
extern Hook<Dispatch> risch_dispatch;
// Default: a plain decline saying the algebraic-function route is not built.
extern Hook<Dispatch> algebraic_dispatch;
// Default: rational_integrate::integrate_rational (risch/rational_integrate.hpp).
extern Hook<Antiderivative> rational;
// Defaults: no result.
extern Hook<Antiderivative> risch_norman;
extern Hook<SpecialFunctions> special_functions;
extern Hook<ByParts> by_parts;
}  // namespace routes

// The driver's names for the routes; each calls its hook.
namespace risch {
bool is_applicable(ExprId f, ExprId x, const ExprPool& pool);
IntegrateOutcome dispatch(ExprId f, ExprId x, ExprPool& pool);
}  // namespace risch

namespace algebraic {
// A square root anywhere (a Func "sqrt", or a Pow with a Rational exponent
// node); exponents are not searched.
bool contains_sqrt(ExprId e, const ExprPool& pool);
// cbrt of an argument that depends on x (exponents are not searched, so
// x^(1/3) does not count).
bool contains_higher_radical(ExprId e, ExprId x, const ExprPool& pool);
IntegrateOutcome dispatch(ExprId f, ExprId x, ExprPool& pool);
}  // namespace algebraic

namespace routes {
// The rational-function integrator through its hook: an antiderivative of a
// rational function of x over Q, or none.
std::optional<ExprId> integrate_rational(ExprId f, ExprId x, ExprPool& pool);
}  // namespace routes

namespace norman {
// A verified antiderivative found by the Risch–Norman method, or none (its
// decline reasons never reach the driver's errors).
std::optional<ExprId> antiderivative(ExprId f, ExprId x, ExprPool& pool);
}  // namespace norman

namespace engine {
// The special-function antiderivative of f with its derivation, or none.
std::optional<Derivation> special_function_integral(ExprId f, ExprId x, ExprPool& pool);
}  // namespace engine

namespace by_parts {
// An antiderivative by integration by parts, its steps appended to `steps`.
std::optional<ExprId> integrate_by_parts(ExprId f, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps);
}  // namespace by_parts

}  // namespace vantorel
