// The numeric confirmation of a limit's value, for the result's verification
// report: samples approaching the point in ball arithmetic.
#include <cmath>
#include <vector>

#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"

namespace vantorel::limits {

namespace {
constexpr std::uint32_t kPrec = 384;
// Offsets 2^-k from a finite point, or 2^k at ±∞.
constexpr int kSteps[] = {24, 48, 96};
}  // namespace

bool numerically_confirmed(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value,
                           const ExprPool& pool) {
  const BallEnv consts(kPrec);
  const bool at_pos = is_pos_infinity(point, pool), at_neg = is_neg_infinity(point, pool);
  const bool to_pos = is_pos_infinity(value, pool), to_neg = is_neg_infinity(value, pool);
  std::optional<ArbBall> L, p;
  if (!to_pos && !to_neg) {
    L = consts.eval(value, pool);
    if (!L || L->is_whole_line()) return false;
  }
  if (!at_pos && !at_neg) {
    p = consts.eval(point, pool);
    if (!p || p->is_whole_line()) return false;
  }
  std::vector<int> sides;
  if (at_pos || dir == LimitDirection::Plus) sides = {1};
  else if (at_neg || dir == LimitDirection::Minus) sides = {-1};
  else sides = {1, -1};
  for (int side : sides) {
    // The error bound must not grow from sample to sample (a finite value);
    // the magnitude must not shrink and the sign must hold (an infinite one).
    double last = INFINITY;
    double magnitude = 0;
    for (int k : kSteps) {
      const ArbBall x = p ? ArbBall::add(*p, ArbBall::new_(side * std::ldexp(1.0, -k), 0, kPrec))
                          : ArbBall::new_(side * std::ldexp(1.0, k), 0, kPrec);
      BallEnv env(kPrec);
      env.bind(var, x);
      const auto fx = env.eval(expr, pool);
      if (!fx || fx->is_whole_line()) return false;
      if (L) {
        const double err = ArbBall::sub(*fx, *L).mag_upper().to_double();
        if (!(err <= last)) return false;
        last = err;
      } else {
        if (to_pos ? !(fx->lower_f64() > 0) : !(fx->upper_f64() < 0)) return false;
        const double m = fx->mag_lower().to_double();
        if (m < magnitude) return false;
        magnitude = m;
      }
    }
    if (L ? !(last <= 1e-9 * (1 + std::fabs(L->mid_f64()))) : !(magnitude >= 1e6)) return false;
  }
  return true;
}

}  // namespace vantorel::limits
