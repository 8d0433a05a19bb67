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

#include "core/ball/float_ops.hpp"

namespace vantorel {
namespace ball {

namespace {

// The largest double below -1/e that still counts as the branch point: the
// nearest double to -1/e is 0.36787944117144233, and arguments rounded from
// expressions for -1/e land a few ulps on either side of it.
constexpr double kBranchFloor = -0.36787944117144333;
constexpr double kInvE = 0.36787944117144233;
constexpr int kHalleySteps = 64;
constexpr int kNewtonSteps = 48;
constexpr int kBracketTries = 400;
constexpr std::uint32_t kGuard = 64;

}  // namespace

std::optional<double> lambert_w_f64(double v) {
  if (std::isnan(v) || v < kBranchFloor) return std::nullopt;
  if (v == 0.0) return 0.0;
  const double c = v + kInvE;
  if (std::fabs(c) < 1e-15) return -1.0;
  double w;
  if (v < 0.0) {
    // Near the branch point W ≈ -1 + q - q²/3 with q = sqrt(2(1 + e·v)).
    const double q = std::sqrt(std::fmax(2.0 * c, 0.0));
    w = q * (1.0 + q / -3.0) - 1.0;
  } else if (v <= 1.0) {
    w = v;
  } else {
    w = std::log(v) - std::log(std::log(v));
  }
  const double tol = std::fmax(std::fabs(v), 1.0) * 1e-15;
  for (int i = 0; i < kHalleySteps; ++i) {
    const double e = std::exp(w);
    const double t = w * e;
    if (std::fabs(t - v) < tol) return w;
    const double f = t - v;
    const double a = e * (w + 1.0);
    const double b = e * (w + 2.0);
    const double den = 2.0 * a * a - b * f;
    // Halley's step, or Newton's where Halley's denominator vanishes or
    // overflows (a² overflows once v passes about 1e154).
    const bool halley = std::isfinite(den) && std::fabs(den) >= 1e-300;
    const double step = halley ? 2.0 * f * a / den : f / a;
    w -= step;
    if (!std::isfinite(w)) return std::nullopt;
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
