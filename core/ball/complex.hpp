#pragma once
// ComplexBall: a complex number as a real and an imaginary ArbBall, with
// the ring operations every complex-ball computation shares (root sums,
// complex limits, the Krawczyk test). Each result contains the exact result
// for all points of its operands, as the ArbBall operations do.
#include <cstdint>
#include <optional>

#include "core/ball/arb_ball.hpp"

namespace vantorel {

struct ComplexBall {
  ArbBall re, im;

  static ComplexBall real(ArbBall x, std::uint32_t prec) { return {std::move(x), ArbBall::exact_si(0, prec)}; }
  static ComplexBall exact_si(long v, std::uint32_t prec) { return real(ArbBall::exact_si(v, prec), prec); }
  // The real or the imaginary part does not contain 0.
  bool excludes_zero() const { return !re.contains_zero() || !im.contains_zero(); }
};

inline ComplexBall add(const ComplexBall& a, const ComplexBall& b) {
  return {ArbBall::add(a.re, b.re), ArbBall::add(a.im, b.im)};
}
inline ComplexBall sub(const ComplexBall& a, const ComplexBall& b) {
  return {ArbBall::sub(a.re, b.re), ArbBall::sub(a.im, b.im)};
}
inline ComplexBall mul(const ComplexBall& a, const ComplexBall& b) {
  return {ArbBall::sub(ArbBall::mul(a.re, b.re), ArbBall::mul(a.im, b.im)),
          ArbBall::add(ArbBall::mul(a.re, b.im), ArbBall::mul(a.im, b.re))};
}
// 1/a, or none when |a|² may be 0.
inline std::optional<ComplexBall> inverse(const ComplexBall& a) {
  const ArbBall n = ArbBall::add(ArbBall::mul(a.re, a.re), ArbBall::mul(a.im, a.im));
  auto r = ArbBall::div(a.re, n);
  auto i = ArbBall::div(ArbBall::neg(a.im.clone()), n);
  if (!r || !i) return std::nullopt;
  return ComplexBall{std::move(*r), std::move(*i)};
}
// a^n for n ≥ 0 by repeated squaring.
inline ComplexBall powu(ComplexBall a, std::uint64_t n, std::uint32_t prec) {
  ComplexBall out = ComplexBall::exact_si(1, prec);
  for (; n; n >>= 1) {
    if (n & 1) out = mul(out, a);
    if (n > 1) a = mul(a, a);
  }
  return out;
}

}  // namespace vantorel
