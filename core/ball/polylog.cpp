// The dilogarithm: MPFR's correctly rounded Li₂ for balls, and a double
// kernel built on the Bernoulli series in u = -ln(1 - z) with inversion and
// reflection to bring the argument into [-1, 1/2].
#include "core/ball/polylog.hpp"

#include <cmath>

#include "core/ball/float_ops.hpp"

namespace vantorel::polylog {

namespace {

constexpr double kPiSquaredOver6 = 1.6449340668482264;

// B_{2k}/(2k+1)! for k = 1..10.
constexpr double kBernoulliCoeffs[10] = {
    0.027777777777777776,   -0.0002777777777777778,  4.72411186696901e-06,
    -9.185773074661964e-08, 1.8978869988971e-09,     -4.0647616451442256e-11,
    8.921691020456452e-13,  -1.9939295860721074e-14, 4.518980029619918e-16,
    -1.0356517612181247e-17,
};

// Li₂(z) with l = ln(1 - z): L(u) = u - u²/4 + u³·P(u²) at u = -l.
double series_in_log(double l) {
  const double y = l * l;
  double p = kBernoulliCoeffs[9];
  for (int k = 8; k >= 0; --k) p = p * y + kBernoulliCoeffs[k];
  return y * -0.25 - l - y * l * p;
}

}  // namespace

std::optional<ArbBall> dilog_mpfr(const BigFloat& x, std::uint32_t prec) {
  const std::uint32_t g = ball::guarded(prec, 32);
  if (!ball::is_finite(x) || mpfr_cmp_si(x.get(), 1) > 0) return std::nullopt;
  BigFloat v(g);
  mpfr_li2(v.get(), x.get(), MPFR_RNDN);
  BigFloat mid = ball::round_float(v, prec);
  BigFloat gap(g);
  mpfr_sub(gap.get(), v.get(), mid.get(), MPFR_RNDN);  // exact: mid is v rounded
  mpfr_abs(gap.get(), gap.get(), MPFR_RNDN);
  BigFloat rad = ball::round_float(gap, prec, MPFR_RNDU);
  BigFloat t(prec);
  mpfr_abs(t.get(), mid.get(), MPFR_RNDU);
  if (prec >= 2) mpfr_div_2ui(t.get(), t.get(), prec - 2, MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), t.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(mid), std::move(rad), prec);
}

std::optional<double> dilog_f64(double x) {
  if (std::isnan(x) || std::isinf(x) || x > 1.0) return std::nullopt;
  if (x == 1.0) return kPiSquaredOver6;
  if (x < -1.0) {
    // -Li₂(1/x) - π²/6 - ½ ln²(-x)
    const double lx = std::log(-x);
    return -series_in_log(std::log1p(-1.0 / x)) - kPiSquaredOver6 - 0.5 * lx * lx;
  }
  if (x > 0.5) {
    // π²/6 - ln x·ln(1 - x) - Li₂(1 - x)
    return (kPiSquaredOver6 - std::log(x) * std::log1p(-x)) - series_in_log(std::log1p(-(1.0 - x)));
  }
  return series_in_log(std::log1p(-x));
}

}  // namespace vantorel::polylog
