#pragma once
// Complex balls (a real and an imaginary ArbBall) and the root sums they
// value: RootSum(p, v, f) is Σ f(v) over the complex roots of p, each root an
// isolating enclosure, f evaluated in complex balls on principal branches.
// The sum of a real root sum is real: its ball is the real part's, once the
// imaginary part's ball holds 0.
#include <optional>

#include "core/ball/complex.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;
struct BallEnv;

namespace ball {

// The complex ball of e under env (real symbols bound to real balls, "I" the
// imaginary unit), principal branches, or none where the functions above do
// not reach or an argument's ball touches a branch cut.
std::optional<ComplexBall> eval_complex_ball(const BallEnv& env, ExprId e, const ExprPool& pool);
// The same, and also where a value lies on a cut exactly: a log, sqrt or
// non-integer power of a negative number whose imaginary part is exactly 0
// takes the principal angle π (sqrt(−1) = i, (−8)^(1/3) = 1 + i√3), as the
// double evaluator does, and acos takes a real argument in [−1, 1]. For
// closed forms whose radicals are read on principal branches.
std::optional<ComplexBall> eval_complex_ball_principal(const BallEnv& env, ExprId e, const ExprPool& pool);

// The real ball of a RootSum node under env (its free symbols other than the
// root variable bound to real balls), or none: p not a squarefree polynomial
// with rational coefficients of degree 1 to 64, a body outside what complex
// balls evaluate (sums, products, integer and rational powers, log, exp,
// sqrt, atan, sin, cos), a branch cut the ball of an argument touches, or an
// imaginary part that does not hold 0.
std::optional<ArbBall> root_sum_ball(const BallEnv& env, const node::RootSum& rs, const ExprPool& pool);

}  // namespace ball
}  // namespace vantorel
