// Fresnel integrals: the power series below 6 with guard bits growing like
// x², the asymptotic expansion of the auxiliary functions f and g above.
#include "core/ball/fresnel.hpp"

#include <algorithm>
#include <cmath>

#include "core/ball/float_ops.hpp"

namespace vantorel::fresnel {

namespace {

using Pair = std::pair<ArbBall, ArbBall>;

// The larger of |a| and |b| at w bits. The series passes terms already held at w bits, so the
// copies are exact.
BigFloat max_abs(const BigFloat& a, const BigFloat& b, std::uint32_t w) {
  BigFloat m(w), t(w);
  mpfr_abs(m.get(), a.get(), MPFR_RNDN);
  mpfr_abs(t.get(), b.get(), MPFR_RNDN);
  mpfr_max(m.get(), m.get(), t.get(), MPFR_RNDN);
  return m;
}

// With t = πX²/2, sums C = X·Σ(-1)^k·t^(2k)/((2k)!(4k+1)) and S =
// X·Σ(-1)^k·t^(2k+1)/((2k+1)!(4k+3)). The factor X is applied after the loop.
std::optional<Pair> series_branch(const BigFloat& X, double xd, std::uint32_t prec) {
  // The terms grow to about e^t, and log2(e^t) is about 2.27·x², so this many bits cancel. At x =
  // 5 the guard is ceil(57.5) = 58.
  const double guard = std::max(std::ceil(xd * (xd * 2.3)), 0.0);
  const std::uint32_t w = ball::checked_prec(std::uint64_t{prec} + static_cast<std::uint64_t>(guard) + 64);
  BigFloat eps = ball::float_from_si(1, w);
  mpfr_div_2ui(eps.get(), eps.get(), w - 8, MPFR_RNDN);

  BigFloat t(w), r(w);
  mpfr_const_pi(t.get(), MPFR_RNDN);
  mpfr_mul(t.get(), t.get(), X.get(), MPFR_RNDN);
  mpfr_mul(t.get(), t.get(), X.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  mpfr_sqr(r.get(), t.get(), MPFR_RNDN);

  // c and s carry t^(2k)/(2k)! and t^(2k+1)/(2k+1)!, without the divisors 4k+1 and 4k+3, so that
  // each follows from its predecessor by one multiplication by r = t² and one division.
  BigFloat c = ball::float_from_si(1, w), s = t;
  BigFloat sum_c = ball::zero_float(w), sum_s = ball::zero_float(w);
  BigFloat largest = ball::float_from_si(1, w);
  // Infinity marks a series that has not settled; it is replaced by a real bound just before the
  // loop breaks.
  BigFloat tail = ball::pos_inf_float(w);
  BigFloat q(w), den(w);
  unsigned long taken = 0;
  for (unsigned long k = 0; k <= 399; ++k) {
    mpfr_div_ui(q.get(), c.get(), 4 * k + 1, MPFR_RNDN);
    (k % 2 == 0 ? mpfr_add : mpfr_sub)(sum_c.get(), sum_c.get(), q.get(), MPFR_RNDN);
    mpfr_div_ui(q.get(), s.get(), 4 * k + 3, MPFR_RNDN);
    (k % 2 == 0 ? mpfr_add : mpfr_sub)(sum_s.get(), sum_s.get(), q.get(), MPFR_RNDN);
    BigFloat m = max_abs(c, s, w);
    mpfr_max(largest.get(), largest.get(), m.get(), MPFR_RNDN);
    // Divisors that lead to the next index: for k = 0 they are 2 and 6, giving t²/2! and t³/3!.
    const double dc = static_cast<double>((2 * k + 1) * (2 * k + 2));
    const double ds = static_cast<double>((2 * k + 2) * (2 * k + 3));
    mpfr_set_d(den.get(), dc, MPFR_RNDN);
    mpfr_mul(c.get(), c.get(), r.get(), MPFR_RNDN);
    mpfr_div(c.get(), c.get(), den.get(), MPFR_RNDN);
    mpfr_set_d(den.get(), ds, MPFR_RNDN);
    mpfr_mul(s.get(), s.get(), r.get(), MPFR_RNDN);
    mpfr_div(s.get(), s.get(), den.get(), MPFR_RNDN);
    // Since ds > dc, r < dc means both term sequences shrink from here on. Being alternating, each
    // sum then has a remainder no larger than its first omitted term, which next bounds. Without
    // this test a small next would prove nothing about the tail.
    if (mpfr_cmp_d(r.get(), dc) < 0) {
      BigFloat next = max_abs(c, s, w);
      if (mpfr_less_p(next.get(), eps.get())) {
        tail = next;
        taken = k + 1;
        break;
      }
    }
  }
  if (mpfr_inf_p(tail.get())) return std::nullopt;

  // e = (T + N·4v²·2^-w)·max(X, 1).
  BigFloat e(w);
  // Rounding errors build up along the recurrence, so their sum grows with the square of the
  // number of terms. This and the following steps round upward to keep e an upper bound.
  mpfr_mul_ui(e.get(), largest.get(), 4 * taken * taken, MPFR_RNDU);
  mpfr_div_2ui(e.get(), e.get(), w, MPFR_RNDU);
  mpfr_add(e.get(), e.get(), tail.get(), MPFR_RNDU);
  // The error must grow with the sums when X multiplies them, but is not reduced for X < 1. At X =
  // 0 one term is taken, the tail is 0 and e is 4·2^-w.
  BigFloat scale = ball::float_from_si(1, w);
  mpfr_max(scale.get(), scale.get(), X.get(), MPFR_RNDU);
  mpfr_mul(e.get(), e.get(), scale.get(), MPFR_RNDU);

  mpfr_mul(sum_s.get(), sum_s.get(), X.get(), MPFR_RNDN);
  mpfr_mul(sum_c.get(), sum_c.get(), X.get(), MPFR_RNDN);
  return Pair{ball_from_value_error(sum_s, e, prec), ball_from_value_error(sum_c, e, prec)};
}

std::optional<Pair> asymptotic_branch(const BigFloat& X, double xd, std::uint32_t prec) {
  // The phase error enters as (|f| + |g|)·t·2^-w. With f near 1/(πx) and t = πx²/2 that is about
  // x/2·2^-w, so log2(x) extra bits offset it.
  const double lg = std::max(std::ceil(std::log2(xd)), 0.0);
  const std::uint32_t w = ball::checked_prec(std::uint64_t{prec} + static_cast<std::uint64_t>(lg) + 96);
  BigFloat pi(w), u(w), t(w), sin_t(w), cos_t(w);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_mul(u.get(), pi.get(), X.get(), MPFR_RNDN);
  mpfr_mul(u.get(), u.get(), X.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), u.get(), 1, MPFR_RNDN);
  mpfr_sin_cos(sin_t.get(), cos_t.get(), t.get(), MPFR_RNDN);

  // term is W_k = 1·3·…·(2k-1)/(x·u^k) with u = πx². Even k feed a, which becomes πf, and odd k
  // feed b, which becomes πg; signs run +, +, -, - over each four.
  BigFloat term(w), next(w);
  mpfr_ui_div(term.get(), 1, X.get(), MPFR_RNDN);
  BigFloat a = ball::zero_float(w), b = ball::zero_float(w);
  unsigned long k = 0;
  for (;; ++k) {
    switch (k % 4) {
      case 0: mpfr_add(a.get(), a.get(), term.get(), MPFR_RNDN); break;
      case 1: mpfr_add(b.get(), b.get(), term.get(), MPFR_RNDN); break;
      case 2: mpfr_sub(a.get(), a.get(), term.get(), MPFR_RNDN); break;
      default: mpfr_sub(b.get(), b.get(), term.get(), MPFR_RNDN); break;
    }
    // The ratio of neighbouring terms is (2k+1)/u. At x = 6, u is about 113.1, so terms shrink
    // through k = 56 (113/u) and the loop ends at k = 57 (115/u), with W_57 already added.
    mpfr_mul_ui(next.get(), term.get(), 2 * k + 1, MPFR_RNDN);
    mpfr_div(next.get(), next.get(), u.get(), MPFR_RNDN);
    // Stop once the series has passed its smallest term.
    if (k == 399 || mpfr_greaterequal_p(next.get(), term.get())) break;
    std::swap(term, next);
  }
  // next = W_{k+1}; the term after it, W_{k+2}, bounds the other sum's tail.
  BigFloat after(w);
  mpfr_mul_ui(after.get(), next.get(), 2 * k + 3, MPFR_RNDN);
  mpfr_div(after.get(), after.get(), u.get(), MPFR_RNDN);
  // The first omitted term belongs to the sum that did not receive W_k. Ending at k = 57, b took
  // the last term, so W_58 bounds the tail of a and W_59 that of b.
  const BigFloat& tail_a = (k % 2 == 1) ? next : after;
  const BigFloat& tail_b = (k % 2 == 1) ? after : next;
  if (!ball::is_finite(tail_a) || !ball::is_finite(tail_b)) return std::nullopt;

  BigFloat f(w), g(w), e(w), tmp(w);
  mpfr_div(f.get(), a.get(), pi.get(), MPFR_RNDN);
  mpfr_div(g.get(), b.get(), pi.get(), MPFR_RNDN);
  // C = 0.5 + (f sin t - g cos t), S = 0.5 - (f cos t + g sin t).
  BigFloat c(w), s(w);
  mpfr_mul(c.get(), f.get(), sin_t.get(), MPFR_RNDN);
  mpfr_mul(tmp.get(), g.get(), cos_t.get(), MPFR_RNDN);
  mpfr_sub(c.get(), c.get(), tmp.get(), MPFR_RNDN);
  mpfr_add_d(c.get(), c.get(), 0.5, MPFR_RNDN);
  mpfr_mul(s.get(), f.get(), cos_t.get(), MPFR_RNDN);
  mpfr_mul(tmp.get(), g.get(), sin_t.get(), MPFR_RNDN);
  mpfr_add(s.get(), s.get(), tmp.get(), MPFR_RNDN);
  mpfr_d_sub(s.get(), 0.5, s.get(), MPFR_RNDN);

  // e = (T_f + T_g) + ((|f| + |g|)·t·2^-w + 4(k+1)²·2^-w).
  mpfr_add(e.get(), tail_a.get(), tail_b.get(), MPFR_RNDU);
  // The tails were taken from a and b, so they need the same division by π that gave f and g.
  mpfr_div(e.get(), e.get(), pi.get(), MPFR_RNDU);
  mpfr_abs(tmp.get(), f.get(), MPFR_RNDU);
  BigFloat ag(w);
  mpfr_abs(ag.get(), g.get(), MPFR_RNDU);
  mpfr_add(tmp.get(), tmp.get(), ag.get(), MPFR_RNDU);
  mpfr_mul(tmp.get(), tmp.get(), t.get(), MPFR_RNDU);
  mpfr_add_ui(tmp.get(), tmp.get(), 4 * (k + 1) * (k + 1), MPFR_RNDU);
  mpfr_div_2ui(tmp.get(), tmp.get(), w, MPFR_RNDU);
  mpfr_add(e.get(), e.get(), tmp.get(), MPFR_RNDU);
  return Pair{ball_from_value_error(s, e, prec), ball_from_value_error(c, e, prec)};
}

// A radius within a few units of 2^-prec (S and C lie in [0.3, 0.72] for x >= 6).
bool tight_enough(const ArbBall& b, std::uint32_t prec) {
  // The limit is 16·2^-prec. For values up to 0.72, the slack and midpoint rounding added by
  // ball_from_value_error take under 4 of those 16 units. The cast to long lets the exponent go
  // negative.
  return mpfr_cmp_ui_2exp(b.rad().get(), 1, 4 - static_cast<long>(prec)) <= 0;
}

}  // namespace

// Both integrals are odd, so the work is done on |x| and the balls are negated at the end for
// negative x.
std::optional<std::pair<ArbBall, ArbBall>> fresnel_mpfr(const BigFloat& x, std::uint32_t prec) {
  ball::checked_prec(prec);
  if (!ball::is_finite(x)) return std::nullopt;
  const std::uint32_t px = ball::prec_of(x);
  // X takes the larger of the two precisions, so the absolute value is exact; xd merely selects
  // the branch and sizes the guard bits.
  BigFloat X(px > prec ? px : prec);
  mpfr_abs(X.get(), x.get(), MPFR_RNDN);
  const double xd = mpfr_get_d(X.get(), MPFR_RNDN);
  std::optional<Pair> r;
  if (xd < 6.0) {
    r = series_branch(X, xd, prec);
  } else {
    r = asymptotic_branch(X, xd, prec);
    // The asymptotic series cannot do better than its smallest term, about
    // e^(-πx²/2): near 6 that is 2^-80 or so. When that falls short of the
    // requested precision and the power series still settles within its
    // 400 terms (x below about 12), the power series gives the tighter ball.
    if (xd < 12.0 && (!r || !tight_enough(r->first, prec))) {
      // Comparing the S balls is enough, because within a branch S and C share the same e and
      // their radii differ only through midpoint rounding and slack.
      std::optional<Pair> s = series_branch(X, xd, prec);
      if (s && (!r || mpfr_less_p(s->first.rad().get(), r->first.rad().get()))) r = std::move(s);
    }
  }
  // Negative zero has its sign bit set, so it is excluded explicitly and its balls stay as
  // computed.
  if (r && mpfr_signbit(x.get()) && !mpfr_zero_p(x.get())) {
    r->first = ArbBall::neg(std::move(r->first));
    r->second = ArbBall::neg(std::move(r->second));
  }
  return r;
}

std::optional<std::pair<double, double>> fresnel_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // A double has 53 significant bits, so the conversion at 96 bits is exact. The radii are dropped
  // on return.
  const BigFloat xf = ball::float_from_d(x, 96);
  std::optional<Pair> r = fresnel_mpfr(xf, 96);
  if (!r) return std::nullopt;
  return std::pair{r->first.mid_f64(), r->second.mid_f64()};
}

ArbBall ball_from_value_error(const BigFloat& value, const BigFloat& error, std::uint32_t prec) {
  BigFloat mid = ball::round_float(value, prec);
  const std::uint32_t pv = ball::prec_of(value);
  // The difference between a value and its own rounding fits in this precision, so the subtraction
  // is exact and taking the absolute value afterwards loses nothing.
  BigFloat gap(ball::guarded(pv > prec ? pv : prec, 32));
  mpfr_sub(gap.get(), value.get(), mid.get(), MPFR_RNDU);
  mpfr_abs(gap.get(), gap.get(), MPFR_RNDU);
  BigFloat rad(prec), t(prec);
  mpfr_abs(rad.get(), error.get(), MPFR_RNDU);
  mpfr_set(t.get(), gap.get(), MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), t.get(), MPFR_RNDU);
  mpfr_abs(t.get(), mid.get(), MPFR_RNDU);
  // The slack is |mid|·2^(2-prec): at prec 53 a midpoint of 0.5 adds 2^-52. At prec 1 the unsigned
  // prec - 2 would wrap, so the shift is skipped and the slack is |mid|.
  if (prec >= 2) mpfr_div_2ui(t.get(), t.get(), prec - 2, MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), t.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(mid), std::move(rad), prec);
}

}  // namespace vantorel::fresnel
