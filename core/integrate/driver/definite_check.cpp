// The numeric confirmation of a definite integral's value, for the result's
// verification report: a validated enclosure of the integral compared with
// the value in ball arithmetic.
#include <cmath>

#include "core/eval/ball_eval.hpp"
#include "core/integrate/driver/bounds.hpp"
#include "core/integrate/driver/definite.hpp"

namespace vantorel::engine {

bool definite_confirmed(ExprId f, ExprId x, ExprId a, ExprId b, ExprId value, ExprPool& pool) {
  const auto lo = finite_value_f64(a, pool), hi = finite_value_f64(b, pool);
  if (!lo || !hi || !(*lo < *hi)) return false;
  const BallEnv env(256);
  const auto V = env.eval(value, pool);
  if (!V || V->is_whole_line()) return false;
  auto I = bounds::verified_integral(f, *lo, *hi, x, pool, bounds::Options{});
  if (!I || I->is_whole_line()) return false;
  // Bounds such as π are rounded to doubles: the slack covers that shift.
  const double gap = ArbBall::sub(*V, *I).mag_upper().to_double();
  return gap <= 1e-9 * (1 + std::fabs(V->mid_f64()));
}

}  // namespace vantorel::engine
