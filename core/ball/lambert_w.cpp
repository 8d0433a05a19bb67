// Lambert W: the double-precision start, the rigorous bracketing core and the
// ball function.
//
// The core refines a double estimate by Newton's method at 64 guard bits and
// then moves two points outward from it until ball evaluation of c·e^c proves
// one to lie below the argument and the other above. Since c·e^c increases on
// [-1, ∞), the two points bracket W. Nothing here trusts the refinement: a
// poor estimate only costs more doublings.
#include "core/ball/lambert_w.hpp"

#include <cmath>
#include <iterator>

#include "core/ball/float_ops.hpp"

namespace vantorel {
namespace ball {

namespace {

// 1/e as an unevaluated sum kInvE + kInvELo: the double nearest 1/e lies
// above it, so the nearest double to -1/e has no real W.
constexpr double kInvE = 0.36787944117144233;
constexpr double kInvELo = -1.2428753672788363e-17;
constexpr double kE = 2.718281828459045;
constexpr int kHalleySteps = 64;
constexpr int kNewtonSteps = 48;
constexpr int kBracketTries = 400;
constexpr std::uint32_t kGuard = 64;

// W(-1/e + p²/(2e)) + 1 = Σ kBranch[k]·p^(k+1): the series at the branch
// point, whose terms shrink by about 2/3 each.
constexpr double kBranch[] = {1.0,
                              -1.0 / 3,
                              11.0 / 72,
                              -43.0 / 540,
                              769.0 / 17280,
                              -221.0 / 8505,
                              680863.0 / 43545600,
                              -1963.0 / 204120,
                              226287557.0 / 37623398400,
                              -5776369.0 / 1515591000,
                              169709463197.0 / 69528040243200,
                              -1118511313.0 / 709296588000,
                              667874164916771.0 / 650782456676352000,
                              -500525573.0 / 744761417400,
                              103663334225097487.0 / 234281684403486720000.0};
// Below this p the branch series alone is exact to a few ulps; above it the
// residual w·e^w − v is well enough conditioned for Halley's method.
constexpr double kBranchSeriesLimit = 0.1;
// Below this |v| the series v − v² + 3v³/2 − 8v⁴/3 + 125v⁵/24 is exact to
// a few ulps relative.
constexpr double kTinyLimit = 1e-4;

double branch_series(double p, int terms) {
  double s = 0.0;
  for (int k = terms - 1; k >= 0; --k) s = s * p + kBranch[k];
  return s * p - 1.0;
}

}  // namespace

std::optional<double> lambert_w_f64(double v) {
  if (std::isnan(v)) return std::nullopt;
  if (v == 0.0) return v;
  if (std::fabs(v) < kTinyLimit) {
    // Halley's residual loses the relative accuracy of tiny arguments.
    return v * (1.0 + v * (-1.0 + v * (1.5 + v * (-8.0 / 3 + v * (125.0 / 24)))));
  }
  double w;
  if (v < 0.0) {
    // d = v + 1/e: v + kInvE is exact near the branch point (Sterbenz), so
    // d carries its full relative accuracy however close v lies to -1/e.
    const double d = (v + kInvE) + kInvELo;
    if (d < 0.0) return std::nullopt;
    const double p = std::sqrt(2.0 * kE * d);
    if (p < kBranchSeriesLimit) return branch_series(p, std::size(kBranch));
    w = branch_series(p, 4);
  } else if (v <= 1.0) {
    w = v;
  } else {
    w = std::log(v) - std::log(std::log(v));
  }
  for (int i = 0; i < kHalleySteps; ++i) {
    const double e = std::exp(w);
    const double f = w * e - v;
    if (f == 0.0) return w;
    const double a = e * (w + 1.0);
    const double b = e * (w + 2.0);
    const double den = 2.0 * a * a - b * f;
    // Halley's step, or Newton's where Halley's denominator vanishes or
    // overflows (a² overflows once v passes about 1e154).
    const bool halley = std::isfinite(den) && std::fabs(den) >= 1e-300;
    const double step = halley ? 2.0 * f * a / den : f / a;
    w -= step;
    if (!std::isfinite(w)) return std::nullopt;
    // A relative test: Halley's cubic convergence leaves nothing to gain
    // once a step falls to a few ulps of w.
    if (std::fabs(step) <= 4e-16 * std::fabs(w)) return w;
  }
  return w;
}

ArbBall mul_exp(const BigFloat& t, std::uint32_t prec) {
  if (!is_finite(t)) return ArbBall::whole_line(checked_prec(prec));
  ArbBall c = ArbBall::from_float(t, prec);
  ArbBall e = ArbBall::exp(c);
  return ArbBall::mul(std::move(c), std::move(e));
}

namespace {

// The Newton refinement of w·e^w = t at precision g. Degenerate steps end it;
// the bracketing decides whether the estimate was good.
void newton_refine(BigFloat& w, const BigFloat& t, const BigFloat& m1, std::uint32_t g) {
  BigFloat e(g), f(g), d(g), s(g), next(g);
  for (int i = 0; i < kNewtonSteps; ++i) {
    mpfr_exp(e.get(), w.get(), MPFR_RNDN);
    mpfr_mul(f.get(), w.get(), e.get(), MPFR_RNDN);
    mpfr_sub(f.get(), f.get(), t.get(), MPFR_RNDN);
    mpfr_add_ui(d.get(), w.get(), 1, MPFR_RNDN);
    mpfr_mul(d.get(), d.get(), e.get(), MPFR_RNDN);
    if (!is_finite(d) || mpfr_zero_p(d.get())) return;
    mpfr_div(s.get(), f.get(), d.get(), MPFR_RNDN);
    if (!is_finite(s)) return;
    mpfr_sub(next.get(), w.get(), s.get(), MPFR_RNDN);
    if (mpfr_less_p(next.get(), m1.get())) {
      // Newton overshot the branch point: go halfway towards -1 instead.
      mpfr_add(next.get(), w.get(), m1.get(), MPFR_RNDN);
      mpfr_div_2ui(next.get(), next.get(), 1, MPFR_RNDN);
    }
    mpfr_swap(w.get(), next.get());
    if (mpfr_zero_p(s.get())) return;
  }
}

BigFloat start_value(const BigFloat& t, std::uint32_t g) {
  BigFloat w(g);
  const double td = mpfr_get_d(t.get(), MPFR_RNDN);
  if (std::isfinite(td)) {
    const std::optional<double> w0 = lambert_w_f64(td);
    if (w0 && std::isfinite(*w0)) {
      mpfr_set_d(w.get(), *w0, MPFR_RNDN);
      return w;
    }
  }
  if (mpfr_cmp_ui(t.get(), 1) > 0) {
    BigFloat l(g);
    mpfr_log(l.get(), t.get(), MPFR_RNDN);
    mpfr_log(w.get(), l.get(), MPFR_RNDN);
    mpfr_sub(w.get(), l.get(), w.get(), MPFR_RNDN);
    return w;
  }
  mpfr_set_zero(w.get(), 1);
  return w;
}

}  // namespace

std::optional<std::pair<BigFloat, BigFloat>> lambert_w_core(const BigFloat& t,
                                                            std::uint32_t prec) {
  const std::uint32_t p = checked_prec(prec);
  const std::uint32_t g = guarded(p, kGuard);
  if (!is_finite(t)) return std::nullopt;
  const BigFloat m1 = float_from_si(-1, g);

  BigFloat w = start_value(t, g);
  newton_refine(w, t, m1, g);

  const ArbBall target = ArbBall::from_float(t, g);
  const BigFloat tl = target.lower();
  const BigFloat tu = target.upper();
  BigFloat h(g);
  mpfr_abs(h.get(), w.get(), MPFR_RNDN);
  mpfr_add_ui(h.get(), h.get(), 1, MPFR_RNDN);
  if (g >= 4) shift_down(h, g - 4);

  // Lower bracket: c·e^c provably at most the argument's lower end.
  std::optional<BigFloat> lo;
  BigFloat step = h;
  BigFloat c(g);
  for (int i = 0; i < kBracketTries; ++i) {
    mpfr_sub(c.get(), w.get(), step.get(), MPFR_RNDN);
    if (mpfr_less_p(c.get(), m1.get())) mpfr_set(c.get(), m1.get(), MPFR_RNDN);
    if (mpfr_lessequal_p(mul_exp(c, g).upper().get(), tl.get())) {
      lo = c;
      break;
    }
    if (mpfr_equal_p(c.get(), m1.get())) break;
    mpfr_mul_2ui(step.get(), step.get(), 1, MPFR_RNDN);
  }
  if (!lo) {
    if (!mpfr_lessequal_p(mul_exp(m1, g).upper().get(), tl.get())) return std::nullopt;
    lo = m1;
  }

  // Upper bracket: c·e^c provably at least the argument's upper end.
  std::optional<BigFloat> hi;
  step = h;
  for (int i = 0; i < kBracketTries; ++i) {
    mpfr_add(c.get(), w.get(), step.get(), MPFR_RNDN);
    if (mpfr_greaterequal_p(c.get(), m1.get()) &&
        mpfr_greaterequal_p(mul_exp(c, g).lower().get(), tu.get())) {
      hi = c;
      break;
    }
    mpfr_mul_2ui(step.get(), step.get(), 1, MPFR_RNDN);
  }
  if (!hi) return std::nullopt;

  return std::pair{ArbBall::from_float(*lo, p).lower(), ArbBall::from_float(*hi, p).upper()};
}

}  // namespace ball

std::optional<ArbBall> ArbBall::lambert_w(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  auto lo = ball::lambert_w_core(x.lower(), p);
  if (!lo) return std::nullopt;
  auto hi = ball::lambert_w_core(x.upper(), p);
  if (!hi) return std::nullopt;
  return from_endpoints(lo->first, hi->second, p);
}

}  // namespace vantorel
