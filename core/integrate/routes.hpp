#pragma once
// The tiers of the driver that other parts of the integrator provide: the
// Risch dispatcher, the algebraic-function route, rational-function
// integration, the Risch–Norman method, special-function antiderivatives and
// integration by parts. The driver reaches them only through these
// declarations, so it does not change when their engines land.
//
// None of them ever claims an antiderivative it has not found: a route that
// is not built yet declines (a plain not-implemented error naming itself, or
// no result), so the driver goes on and its final error names what is
// missing.
#include <optional>
#include <vector>

#include "core/integrate/error.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

namespace risch {
// The integrand has a shape the transcendental Risch code handles.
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

namespace rational_integrate {
// The antiderivative of a rational function of x over Q, or none.
std::optional<ExprId> integrate_rational(ExprId f, ExprId x, ExprPool& pool);
}  // namespace rational_integrate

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
