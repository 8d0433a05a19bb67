#pragma once
// ArbBall: the rigorous real number of the engine.
//
// A ball is a midpoint and a radius (MPFR floats) standing for the closed
// interval [mid - rad, mid + rad], plus the working precision in bits that
// every operation rounds its results to. Every operation returns a ball that
// contains the exact result for all points of its operands: midpoints are
// rounded to nearest, radii are bounded with guard bits and rounded upward,
// and results are widened by (|mid| + rad)·2^(2-prec) to absorb both.
//
// A NaN or infinite midpoint or radius stands for the whole real line; its
// canonical form is midpoint +0 and radius +inf. Operations that can fail
// outright (a quotient by a ball that may hold zero, a function outside its
// domain) return std::nullopt, which is distinct from the whole line.
//
// Precisions are counts of at least 1 that must still fit 32 bits once guard
// bits are added; anything else panics with "precision out of range".
#include <cstdint>
#include <optional>
#include <utility>

#include "core/common/bignum.hpp"

namespace vantorel {

class ArbBall {
 public:
  // ---- construction -------------------------------------------------------
  // Midpoint and radius from doubles (the Python constructor). The ball
  // contains [mid - |rad|, mid + |rad|] exactly: the midpoint's rounding
  // error is added to the radius, which is rounded upward.
  static ArbBall new_(double mid, double rad, std::uint32_t prec);
  // Ball of a double; exact when prec >= 53, otherwise the radius covers the
  // rounding of the midpoint.
  static ArbBall from_f64(double x, std::uint32_t prec);
  // Ball of an exact rational; radius = |q - mid| rounded upward.
  static ArbBall from_rational(const BigRat& q, std::uint32_t prec);
  // Ball of an MPFR float of any precision, widened.
  static ArbBall from_float(const BigFloat& x, std::uint32_t prec);
  // The same for the Taylor-model layer: 16 guard bits and the by-value slack.
  static ArbBall enclose_float(const BigFloat& x, std::uint32_t prec);
  // Assembles a ball as given (no widening); non-finite parts give the whole line.
  static ArbBall from_parts(BigFloat mid, BigFloat rad, std::uint32_t prec);
  // A ball containing [lo, hi], computed with 32 guard bits and widened.
  static ArbBall from_endpoints(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec);
  // A ball containing [lo, hi], computed at prec with the by-value slack.
  static ArbBall span(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec);
  // The smallest span holding both balls.
  static ArbBall hull(const ArbBall& a, const ArbBall& b);
  // The ball [-|m|, |m|].
  static ArbBall centered(const BigFloat& m, std::uint32_t prec);
  // Canonical whole line (midpoint +0, radius +inf) and exact point balls.
  static ArbBall whole_line(std::uint32_t prec);
  static ArbBall exact_si(long v, std::uint32_t prec);

  ArbBall(const ArbBall&) = default;
  ArbBall(ArbBall&&) noexcept = default;
  ArbBall& operator=(const ArbBall&) = default;
  ArbBall& operator=(ArbBall&&) noexcept = default;

  // ---- fields ---------------------------------------------------------------
  const BigFloat& mid() const noexcept { return mid_; }
  const BigFloat& rad() const noexcept { return rad_; }
  std::uint32_t prec() const noexcept { return prec_; }

  // ---- widening -------------------------------------------------------------
  // In place: radius += (|mid| + rad)·2^(2-prec). A NaN/infinite midpoint or a
  // NaN radius becomes the whole line; an infinite radius stays infinite.
  void absorb_rounding();
  // By value, computed at prec; every non-finite ball becomes the whole line.
  ArbBall with_rounding_slack() const;
  // By value: radius += the least positive float, the most an underflowed
  // MPFR result can be off. Relative slack cannot cover it: an underflowed
  // midpoint is 0.
  ArbBall with_underflow_slack() const;
  // *this, or with_underflow_slack() when `underflowed`.
  ArbBall underflow_checked(bool underflowed) &&;

  // ---- endpoints and conversions ------------------------------------------
  BigFloat upper() const;  // mid + rad rounded upward at prec (+inf for the whole line)
  BigFloat lower() const;  // mid - rad rounded downward at prec (-inf for the whole line)
  BigFloat slack_upper() const;
  BigFloat slack_lower() const;
  double upper_f64() const;  // rounded upward
  double lower_f64() const;  // rounded downward
  double mid_f64() const;    // nearest, for display
  double rad_f64() const;    // nearest, for display

  // ---- tests and magnitudes -------------------------------------------------
  // Membership of v with nearest-rounded endpoints (exact for v = 0); the
  // whole line contains every double, a finite ball no NaN.
  bool contains_f64(double v) const;
  bool contains_zero() const;
  bool is_exact() const;
  bool is_whole_line() const;  // midpoint or radius NaN or infinite
  BigFloat mag_upper() const;    // upper bound of |x| over the ball
  BigFloat mag_lower() const;    // lower bound of |x| over the ball
  BigFloat width_upper() const;  // upper bound of 2·rad

  // ---- arithmetic ------------------------------------------------------------
  // The operands are read, never copied: results are built in fresh floats.
  static ArbBall add(const ArbBall& a, const ArbBall& b);
  static ArbBall sub(const ArbBall& a, const ArbBall& b);
  static ArbBall mul(const ArbBall& a, const ArbBall& b);
  // None when b may contain zero or an endpoint quotient is NaN.
  static std::optional<ArbBall> div(const ArbBall& a, const ArbBall& b);
  static ArbBall neg(ArbBall x);  // consumed: the midpoint's sign is flipped in place
  ArbBall clone() const { return *this; }
  static ArbBall powi(const ArbBall& x, std::int64_t n);
  static ArbBall pow(const ArbBall& base, const ArbBall& exponent);

  // ---- elementary and special functions (ball_functions.cpp, ball_special.cpp)
  // Each result contains f(t) for every t in the argument; none outside the domain.
  static ArbBall sin(const ArbBall& x);
  static ArbBall cos(const ArbBall& x);
  static std::optional<ArbBall> tan(const ArbBall& x);
  static ArbBall exp(const ArbBall& x);
  static std::optional<ArbBall> log(const ArbBall& x);
  static std::optional<ArbBall> sqrt(const ArbBall& x);
  static ArbBall sinh(const ArbBall& x);
  static ArbBall cosh(const ArbBall& x);
  static ArbBall tanh(const ArbBall& x);
  static std::optional<ArbBall> asin(const ArbBall& x);
  static std::optional<ArbBall> acos(const ArbBall& x);
  static ArbBall atan(const ArbBall& x);
  static ArbBall asinh(const ArbBall& x);
  static std::optional<ArbBall> acosh(const ArbBall& x);
  static std::optional<ArbBall> atanh(const ArbBall& x);
  static ArbBall erf(const ArbBall& x);
  static ArbBall erfc(const ArbBall& x);
  static ArbBall abs(const ArbBall& x);
  static ArbBall floor(const ArbBall& x);
  static ArbBall ceil(const ArbBall& x);
  static std::optional<ArbBall> gamma(const ArbBall& x);
  static std::optional<ArbBall> digamma(const ArbBall& x);
  static std::optional<ArbBall> trigamma(const ArbBall& x);
  static ArbBall bessel_j(const ArbBall& x, std::int32_t n);
  // selector true: S(x), false: C(x).
  static std::optional<ArbBall> fresnel(const ArbBall& x, bool selector);
  static std::optional<ArbBall> dilog(const ArbBall& x);
  // 2/sqrt(pi) rounded upward at prec: the largest |erf'| = |erfc'|.
  static BigFloat erf_lipschitz(std::uint32_t prec);
  static ArbBall pi(std::uint32_t prec);

  // ---- Lambert W and the exponential-integral family (lambert_w.cpp, expint_ball.cpp)
  // Principal branch; none for a ball reaching below -1/e or not finite.
  static std::optional<ArbBall> lambert_w(const ArbBall& x);
  enum class ExpintKind : std::uint8_t { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };
  // The power series of one member at t: (value rounded to prec, an upper
  // bound of its error rounded upward to prec), or none (outside the domain,
  // cancellation beyond 2048 bits, no convergence within 4096 terms).
  static std::optional<std::pair<BigFloat, BigFloat>> expint_series(ExpintKind kind,
                                                                    const BigFloat& t,
                                                                    std::uint32_t prec);
  // li(t) = Ei(ln t) for t >= 0 as (value, error bound), or none.
  static std::optional<std::pair<BigFloat, BigFloat>> li_point(const BigFloat& t,
                                                               std::uint32_t prec);
  static std::optional<ArbBall> ei(const ArbBall& x);
  static std::optional<ArbBall> li(const ArbBall& x);
  static std::optional<ArbBall> si(const ArbBall& x);
  static std::optional<ArbBall> ci(const ArbBall& x);
  static std::optional<ArbBall> shi(const ArbBall& x);
  static std::optional<ArbBall> chi(const ArbBall& x);

 private:
  ArbBall(BigFloat mid, BigFloat rad, std::uint32_t prec) noexcept
      : mid_(std::move(mid)), rad_(std::move(rad)), prec_(prec) {}

  BigFloat mid_;
  BigFloat rad_;
  std::uint32_t prec_;
};

namespace ball {

// A copy of an MPFR float at its own precision.
BigFloat clone_float(const BigFloat& x);

// Trigamma psi_1 at the precision of x (32 guard bits inside); none for NaN,
// infinities, poles, and when the shift towards the asymptotic region would
// take more than 1,000,000 steps.
std::optional<BigFloat> trigamma_float(const BigFloat& x);
// Double-precision trigamma through trigamma_float at 96 bits.
std::optional<double> trigamma_f64(double v);

}  // namespace ball

}  // namespace vantorel
