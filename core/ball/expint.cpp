// Double-precision kernels of the exponential-integral family.
//
// Power series near the origin, continued fractions (modified Lentz) or the
// asymptotic series far from it; the switch points are 6 and 45.
#include "core/ball/expint.hpp"

#include <cmath>
#include <limits>

#include "core/ball/float_ops.hpp"

namespace vantorel::expint {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPi = 1.5707963267948966;
// 1/1e-300 in double precision: the Lentz starting value for c.
constexpr double kLentzHuge = 9.999999999999999e299;
constexpr double kSeriesTol = 1e-18;
constexpr double kFractionTol = 2.3e-16;

// E1(a) for a >= 1 by the continued fraction; b0 = a + 1 and ema = e^-a are
// passed in so that callers control how each is computed.
double e1_continued_fraction(double b0, double ema) {
  double b = b0;
  double d = 1.0 / b;
  double h = d;
  double c = kLentzHuge;
  for (int i = 1; i <= 1000; ++i) {
    const double alpha = -static_cast<double>(i) * static_cast<double>(i);
    b += 2.0;
    d = 1.0 / (alpha * d + b);
    c = b + alpha / c;
    const double delta = c * d;
    h *= delta;
    if (std::fabs(delta - 1.0) <= kFractionTol) break;  // NaN never stops
  }
  return ema * h;
}

// scale·Ei(x) for x > 0 and scale a power of two (exact): the power series
// up to 45, the asymptotic series above.
double ei_positive(double x, double scale = 1.0) {
  if (x <= 45.0) {
    double s = 0.0, q = 1.0;
    for (int k = 1; k <= 500; ++k) {
      q *= x / k;
      const double t = q / k;
      s += t;
      if (t < s * kSeriesTol) break;
    }
    return ((std::log(x) + kEulerGamma) + s) * scale;
  }
  double f = 1.0, r = 1.0, prev = kInf;
  for (int k = 1; k <= 200; ++k) {
    const double next = r * k / x;
    if (next > prev) break;  // the asymptotic series has passed its smallest term
    f += next;
    r = next;
    prev = next;
    if (next < f * kSeriesTol) break;
  }
  // Past x ≈ 709.78 e^x overflows while Ei(x) (about e^x/x) and Shi, Chi
  // (half of it) are still finite: e^x is then taken as the square of e^(x/2).
  const double ex = std::exp(x);
  if (std::isfinite(ex)) return ((ex / x) * f) * scale;
  const double h = std::exp(0.5 * x);
  return (((h / x) * f) * scale) * h;
}

struct Complex {
  double re, im;
};

Complex cmul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// a / b by Smith's method (no overflow of |b|^2 for large b).
Complex cdiv(Complex a, Complex b) {
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    const double r = b.im / b.re, den = b.re + b.im * r;
    return {(a.re + a.im * r) / den, (a.im - a.re * r) / den};
  }
  const double r = b.re / b.im, den = b.re * r + b.im;
  return {(a.re * r + a.im) / den, (a.im * r - a.re) / den};
}

// The odd and even parts of the shared series of Si/Ci (alternating) or
// Shi/Chi (all positive) on 0 < x <= 6.
struct SeriesParts {
  double odd = 0.0, even = 0.0;
};

SeriesParts trig_series(double x, bool alternating) {
  SeriesParts s;
  const double start = alternating ? 2.0 * x + 2.0 : x + 2.0;
  double q = 1.0;
  for (int n = 1; n <= 400; ++n) {
    q *= x / n;
    const double t = q / n;
    if (n % 2 == 1) {
      s.odd += (alternating && n % 4 == 3) ? -t : t;
    } else {
      s.even += (alternating && n % 4 == 2) ? -t : t;
    }
    if (n > start && t < (std::fabs(s.odd) + std::fabs(s.even) + 1.0) * kSeriesTol) break;
  }
  return s;
}

// Shi and Chi of a > 6 through Ei and E1. Halving before the sum gives the
// same bits as after it (a power of two), and keeps Ei's half finite where Ei
// itself overflows.
SeriesParts hyperbolic_far(double a) {
  const double half_ei = ei_positive(a, 0.5);
  const double half_e1 = e1_continued_fraction(a + 1.0, std::exp(-a)) * 0.5;
  return {half_ei + half_e1, half_ei - half_e1};
}

}  // namespace

std::optional<double> ei_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (x == 0.0) return -kInf;
  if (x < 0.0 && x > -1.0) {
    const double a = -x;
    double s = 0.0, q = 1.0;
    for (int k = 1; k <= 200; ++k) {
      q *= a / k;
      const double t = q / k;
      s += (k % 2 == 1) ? t : -t;
      if (t < (std::fabs(s) + 1.0) * kSeriesTol) break;
    }
    const double e1 = (-kEulerGamma - std::log(a)) + s;
    return -e1;
  }
  if (x <= -1.0) return -e1_continued_fraction(1.0 - x, std::exp(x));
  return ei_positive(x);
}

std::pair<double, double> sici_continued_fraction(double x) {
  Complex b{1.0, x};
  Complex c{kLentzHuge, 0.0};
  const double n2 = 1.0 + x * x;
  Complex d{1.0 / n2, -x / n2};
  Complex h = d;
  for (int k = 2; k <= 2000; ++k) {
    const double alpha = -static_cast<double>(k - 1) * static_cast<double>(k - 1);
    b.re += 2.0;
    d = cdiv({1.0, 0.0}, {alpha * d.re + b.re, alpha * d.im + b.im});
    const Complex q = cdiv({alpha, 0.0}, c);
    c = {b.re + q.re, b.im + q.im};
    const Complex delta = cmul(c, d);
    h = cmul(h, delta);
    if (std::fabs(delta.re - 1.0) + std::fabs(delta.im) < kFractionTol) break;
  }
  double s = 0.0, co = 0.0;
  ::sincos(x, &s, &co);
  const double si = (co * h.im - s * h.re) + kHalfPi;
  const double ci = -(s * h.im + co * h.re);
  return {si, ci};
}

namespace {

// Si and Shi are odd: 0 at 0, NaN for NaN, else their value at |x| with the
// sign of x.
template <class OnPositive>
double odd_extension(double x, OnPositive&& on_positive) {
  if (x == 0.0) return 0.0;
  if (std::isnan(x)) return kNaN;
  const double v = on_positive(std::fabs(x));
  return x < 0 ? -v : v;
}

// Ci and Chi: log x + γ plus the even part of their series up to 6, their far
// form beyond; none for x < 0 or NaN, −∞ at 0.
template <class Far>
std::optional<double> log_plus_even(double x, bool trig, Far&& far) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -kInf;
  if (x <= 6.0) return (std::log(x) + kEulerGamma) + trig_series(x, trig).even;
  return far(x);
}

}  // namespace

double si_f64(double x) {
  return odd_extension(x, [](double a) {
    if (std::isinf(a)) return kHalfPi;
    return a <= 6.0 ? trig_series(a, true).odd : sici_continued_fraction(a).first;
  });
}

std::optional<double> ci_f64(double x) {
  return log_plus_even(x, true, [](double a) { return std::isinf(a) ? 0.0 : sici_continued_fraction(a).second; });
}

double shi_f64(double x) {
  return odd_extension(x, [](double a) { return a <= 6.0 ? trig_series(a, false).odd : hyperbolic_far(a).odd; });
}

std::optional<double> chi_f64(double x) {
  return log_plus_even(x, false, [](double a) { return hyperbolic_far(a).even; });
}

// ---- arbitrary-precision helpers --------------------------------------------------

namespace {

// |a - b| rounded upward at prec (NaN when either is NaN).
BigFloat abs_diff_up(const BigFloat& a, const BigFloat& b, std::uint32_t prec) {
  BigFloat d(prec);
  if (mpfr_greaterequal_p(a.get(), b.get())) {
    mpfr_sub(d.get(), a.get(), b.get(), MPFR_RNDU);
  } else {
    mpfr_sub(d.get(), b.get(), a.get(), MPFR_RNDU);
  }
  return d;
}

}  // namespace

ArbBall euler_gamma_ball(std::uint32_t prec) {
  const std::uint32_t g = ball::guarded(prec, 32);
  BigFloat gamma(g);
  mpfr_const_euler(gamma.get(), MPFR_RNDN);
  BigFloat mid = ball::round_float(gamma, prec);
  // |gamma_g - mid| plus a bound on gamma_g's own error (2^-(p+32) relative).
  BigFloat e(g), t(g);
  mpfr_sub(e.get(), gamma.get(), mid.get(), MPFR_RNDU);
  mpfr_abs(e.get(), e.get(), MPFR_RNDU);
  mpfr_abs(t.get(), gamma.get(), MPFR_RNDU);
  mpfr_div_2ui(t.get(), t.get(), prec + 30UL, MPFR_RNDU);
  mpfr_add(e.get(), e.get(), t.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(mid), ball::round_float(e, prec, MPFR_RNDU), prec);
}

ArbBall ball_from_endpoints(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  const std::uint32_t g = ball::guarded(prec, 32);
  BigFloat t(g);
  mpfr_add(t.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  BigFloat mid = ball::round_float(t, prec);
  // The distances are rounded upward so that both endpoints stay inside.
  BigFloat dh = abs_diff_up(hi, mid, g);
  BigFloat dl = abs_diff_up(mid, lo, g);
  const BigFloat& d = mpfr_greater_p(dh.get(), dl.get()) ? dh : dl;
  return ArbBall::from_parts(std::move(mid), ball::round_float(d, prec, MPFR_RNDU), prec);
}

void float_add_assign(BigFloat& a, BigFloat b) {
  mpfr_add(a.get(), a.get(), b.get(), MPFR_RNDN);
}

}  // namespace vantorel::expint
