#include "core/solver/solution_value.hpp"

#include <cmath>

#include "core/jit/interp.hpp"
#include "core/solver/verify.hpp"

namespace vantorel::solver {

std::optional<eval::Complex> solution_number(ExprId value, const ExprPool& pool) {
  // Square roots of negative numbers are exact in balls (√−4 is 2i, with
  // no rounding left in the real part), so a value the ball evaluator
  // proves non-real is read from its ball.
  BallCache cache;
  const BallValue b = ball_eval(cache, value, pool);
  const auto* z = std::get_if<ComplexBall>(&b);
  if (z && !z->im.contains_f64(0.0)) {
    const double re = z->re.mid().to_double(), im = z->im.mid().to_double();
    if (std::isfinite(re) && std::isfinite(im)) return eval::Complex{re, im};
  }
  if (const std::optional<double> v = jit::eval_f64(value, {}, pool); v && std::isfinite(*v))
    return eval::Complex{*v, 0.0};
  auto c = eval::eval_complex_checked(value, pool, {});
  if (!c) return std::nullopt;
  return *c;
}

}  // namespace vantorel::solver
