#pragma once
// Small helpers shared by the bound, root, sign and integral searches.
#include <cstdint>

#include "core/ball/arb_ball.hpp"
#include "core/ball/float_ops.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::bounds {

// Boxes narrower than this fraction (2^-60) of the starting width are not cut.
inline constexpr double kMinWidthFactor = 8.673617379884035e-19;

// (lo + hi) / 2 at prec bits, rounded to nearest.
inline BigFloat midpoint(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  BigFloat m(prec);
  mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  return m;
}

// Midpoint and radius both finite.
inline bool finite_ball(const ArbBall& b) { return ball::is_finite(b.mid()) && ball::is_finite(b.rad()); }

}  // namespace vantorel::bounds
