// The derivative-free panel bound: (b − a) × the interval range of f.
#include "core/ball/float_ops.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vantorel::bounds {

// Multiplies a ball for the width by a ball for f's range over the outward-rounded panel; a failed
// or non-finite step gives nullopt.
std::optional<ArbBall> width_times_range(ExprId f, const ExprPool& pool, ExprId var, const BigFloat& a,
                                         const BigFloat& b, std::uint32_t prec) {
  auto X = Interval::outward(a, b, prec);
  if (!X) return std::nullopt;
  auto R = interval::eval_node(f, pool, var, *X, prec);
  if (!R || !ball::is_finite(R->lo) || !ball::is_finite(R->hi)) return std::nullopt;
  const ArbBall range = ArbBall::span(R->lo, R->hi, prec);
  BigFloat wl(prec), wh(prec);
  // b − a may need more than prec bits, so rounding it down and up brackets the exact width, which
  // one rounded difference could miss.
  mpfr_sub(wl.get(), b.get(), a.get(), MPFR_RNDD);
  mpfr_sub(wh.get(), b.get(), a.get(), MPFR_RNDU);
  ArbBall I = ArbBall::mul(ArbBall::span(wl, wh, prec), range);
  if (!ball::is_finite(I.mid()) || !ball::is_finite(I.rad())) return std::nullopt;
  return I;
}

}  // namespace vantorel::bounds
