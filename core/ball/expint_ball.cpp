// Balls of the exponential-integral family Ei, li, Si, Ci, Shi and Chi.
//
// One power-series kernel serves all five series: it sums at a precision
// raised by the cancellation the alternating or negative series suffer, and
// returns the value with a rigorous bound on truncation and rounding. Si and
// Ci (oscillating, with bounded derivatives) are evaluated at the midpoint
// and widened by a derivative bound; the other four are monotone on each
// piece of their domain and are evaluated at both endpoints.
#include <cmath>

#include "core/ball/arb_ball.hpp"
#include "core/ball/expint.hpp"
#include "core/ball/float_ops.hpp"

namespace vantorel {

using ball::guarded;
using ball::is_finite;

namespace {

using Kind = ArbBall::ExpintKind;

constexpr double kLog2E = 1.4426950408889634;
constexpr unsigned long kMaxExtraBits = 2048;
constexpr unsigned long kMaxTerms = 4096;

// Whether the series of `kind` has a term of index k.
bool uses_index(Kind kind, unsigned long k) {
  switch (kind) {
    case Kind::Ei: return true;
    case Kind::Si:
    case Kind::Shi: return k % 2 == 1;
    case Kind::Ci:
    case Kind::Chi: return k % 2 == 0;
  }
  return false;
}

bool negative_term(Kind kind, unsigned long k) {
  return (kind == Kind::Si && k % 4 == 3) || (kind == Kind::Ci && k % 4 == 2);
}

bool has_log_part(Kind kind) { return kind == Kind::Ei || kind == Kind::Ci || kind == Kind::Chi; }

}  // namespace

std::optional<std::pair<BigFloat, BigFloat>> ArbBall::expint_series(ExpintKind kind,
                                                                    const BigFloat& t,
                                                                    std::uint32_t prec) {
  const std::uint32_t p = ball::checked_prec(prec);
  if (!is_finite(t)) return std::nullopt;
  if (mpfr_zero_p(t.get())) {
    if (kind == Kind::Si || kind == Kind::Shi) {
      return std::pair{ball::zero_float(p), ball::zero_float(p)};
    }
    return std::nullopt;
  }
  const bool negative = mpfr_sgn(t.get()) < 0;
  if (negative && (kind == Kind::Ci || kind == Kind::Chi)) return std::nullopt;

  const double a = std::fabs(mpfr_get_d(t.get(), MPFR_RNDN));
  if (!std::isfinite(a)) return std::nullopt;
  // The terms grow to about e^a before they decay: that much of the working
  // precision is lost to cancellation where the series alternates.
  double allowance = 0.0;
  if (kind == Kind::Si || kind == Kind::Ci) allowance = a;
  if (kind == Kind::Ei && negative) allowance = 2.0 * a;
  const double extra_d = std::fmax(std::ceil(allowance * kLog2E), 0.0);
  if (extra_d > static_cast<double>(kMaxExtraBits)) return std::nullopt;
  const auto extra = static_cast<std::uint32_t>(extra_d);
  std::uint32_t q = guarded(guarded(p, extra), 96);
  // An argument finer than the working precision is kept whole.
  if (ball::prec_of(t) > q) q = ball::prec_of(t);

  const BigFloat x = ball::round_float(t, q);
  BigFloat abs_x(q);
  mpfr_abs(abs_x.get(), x.get(), MPFR_RNDN);
  BigFloat w = ball::float_from_si(1, q), v = ball::float_from_si(1, q);
  BigFloat s = ball::zero_float(q), mags = ball::zero_float(q);
  BigFloat m(q), term(q), tail(q);

  unsigned long k = 1;
  bool converged = false;
  for (; k <= kMaxTerms; ++k) {
    mpfr_mul(w.get(), w.get(), x.get(), MPFR_RNDN);
    mpfr_div_ui(w.get(), w.get(), k, MPFR_RNDN);
    mpfr_mul(v.get(), v.get(), abs_x.get(), MPFR_RNDN);
    mpfr_div_ui(v.get(), v.get(), k, MPFR_RNDN);
    mpfr_div_ui(m.get(), v.get(), k, MPFR_RNDN);
    if (uses_index(kind, k)) {
      mpfr_div_ui(term.get(), w.get(), k, MPFR_RNDN);
      if (negative_term(kind, k)) {
        mpfr_sub(s.get(), s.get(), term.get(), MPFR_RNDN);
      } else {
        mpfr_add(s.get(), s.get(), term.get(), MPFR_RNDN);
      }
      mpfr_add(mags.get(), mags.get(), m.get(), MPFR_RNDU);
    }
    if (static_cast<double>(k) > 2.0 * a + 4.0) {
      // Past k = 2a the terms at least halve, so the tail is below 2m.
      mpfr_div_2ui(tail.get(), mags.get(), q, MPFR_RNDU);
      if (mpfr_lessequal_p(m.get(), tail.get())) {
        converged = true;
        break;
      }
    }
  }
  if (!converged) return std::nullopt;

  if (has_log_part(kind)) {
    BigFloat log_a(q), gamma(q);
    mpfr_log(log_a.get(), abs_x.get(), MPFR_RNDN);
    mpfr_const_euler(gamma.get(), MPFR_RNDN);
    BigFloat mag_log(q);
    mpfr_abs(mag_log.get(), log_a.get(), MPFR_RNDU);
    mpfr_add(mags.get(), mags.get(), mag_log.get(), MPFR_RNDU);
    mpfr_add_ui(mags.get(), mags.get(), 1, MPFR_RNDU);
    mpfr_add(s.get(), s.get(), gamma.get(), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), log_a.get(), MPFR_RNDN);
    BigFloat mag_s(q);
    mpfr_abs(mag_s.get(), s.get(), MPFR_RNDU);
    mpfr_add(mags.get(), mags.get(), mag_s.get(), MPFR_RNDU);
  }
  if (!is_finite(s) || !is_finite(mags)) return std::nullopt;

  // (4k + 16) roundings of size at most M·2^-Q cover every product, quotient
  // and sum above, the logarithm, Euler's constant and the truncated tail.
  BigFloat err(q);
  mpfr_mul_ui(err.get(), mags.get(), 4 * k + 16, MPFR_RNDU);
  mpfr_div_2ui(err.get(), err.get(), q, MPFR_RNDU);
  BigFloat value = ball::round_float(s, p);
  BigFloat gap(q);
  mpfr_sub(gap.get(), s.get(), value.get(), MPFR_RNDU);
  mpfr_abs(gap.get(), gap.get(), MPFR_RNDU);
  mpfr_add(err.get(), err.get(), gap.get(), MPFR_RNDU);
  return std::pair{std::move(value), ball::round_float(err, p, MPFR_RNDU)};
}

std::optional<std::pair<BigFloat, BigFloat>> ArbBall::li_point(const BigFloat& t,
                                                               std::uint32_t prec) {
  const std::uint32_t p = ball::checked_prec(prec);
  if (!is_finite(t) || mpfr_sgn(t.get()) < 0) return std::nullopt;
  if (mpfr_zero_p(t.get())) return std::pair{ball::zero_float(p), ball::zero_float(p)};
  const std::uint32_t g = guarded(p, 96);
  BigFloat l(g);
  mpfr_log(l.get(), t.get(), MPFR_RNDN);
  auto r = expint_series(ExpintKind::Ei, l, p);
  if (!r) return std::nullopt;
  // The rounding of ln t moves Ei(ln t) by at most Ei'(L)·|δL| = (t/L)·|L|·2^-g.
  BigFloat err(g);
  mpfr_abs(err.get(), t.get(), MPFR_RNDU);
  mpfr_div_2ui(err.get(), err.get(), g, MPFR_RNDU);
  mpfr_add(err.get(), err.get(), r->second.get(), MPFR_RNDU);
  return std::pair{std::move(r->first), ball::round_float(err, p, MPFR_RNDU)};
}

namespace {

// [v(a) - e(a), v(b) + e(b)] at p + 32 as a ball at p.
std::optional<ArbBall> between(const std::pair<BigFloat, BigFloat>& a,
                               const std::pair<BigFloat, BigFloat>& b, std::uint32_t p) {
  const std::uint32_t g = guarded(p, 32);
  BigFloat lo(g), hi(g);
  mpfr_sub(lo.get(), a.first.get(), a.second.get(), MPFR_RNDD);
  mpfr_add(hi.get(), b.first.get(), b.second.get(), MPFR_RNDU);
  return expint::ball_from_endpoints(lo, hi, p);
}

// A function monotone on the whole ball, evaluated at both endpoints.
template <class F>
std::optional<ArbBall> monotone(const BigFloat& l, const BigFloat& u, std::uint32_t p,
                                bool increasing, F&& point) {
  auto vl = point(l);
  if (!vl) return std::nullopt;
  auto vu = point(u);
  if (!vu) return std::nullopt;
  return increasing ? between(*vl, *vu, p) : between(*vu, *vl, p);
}

// The series at the midpoint, widened by lipschitz·rad; lipschitz null means 1.
std::optional<ArbBall> at_midpoint(Kind kind, const ArbBall& x, const BigFloat* lipschitz) {
  const std::uint32_t p = x.prec();
  auto r = ArbBall::expint_series(kind, x.mid(), p);
  if (!r) return std::nullopt;
  const std::uint32_t g = guarded(p, 32);
  BigFloat rad(g);
  if (lipschitz) {
    mpfr_mul(rad.get(), lipschitz->get(), x.rad().get(), MPFR_RNDU);
  } else {
    mpfr_set(rad.get(), x.rad().get(), MPFR_RNDU);
  }
  mpfr_add(rad.get(), rad.get(), r->second.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(r->first), ball::round_float(rad, p, MPFR_RNDU), p);
}

auto series_of(Kind kind, std::uint32_t p) {
  return [kind, p](const BigFloat& t) { return ArbBall::expint_series(kind, t, p); };
}

}  // namespace

std::optional<ArbBall> ArbBall::si(const ArbBall& x) {
  // |Si'(t)| = |sin t / t| <= 1.
  return at_midpoint(Kind::Si, x, nullptr);
}

std::optional<ArbBall> ArbBall::ci(const ArbBall& x) {
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u) || mpfr_sgn(l.get()) <= 0) return std::nullopt;
  // |Ci'(t)| = |cos t / t| <= 1/l on the ball.
  BigFloat inv(guarded(x.prec(), 32));
  mpfr_ui_div(inv.get(), 1, l.get(), MPFR_RNDU);
  return at_midpoint(Kind::Ci, x, &inv);
}

std::optional<ArbBall> ArbBall::shi(const ArbBall& x) {
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u)) return std::nullopt;
  return monotone(l, u, x.prec(), true, series_of(Kind::Shi, x.prec()));
}

std::optional<ArbBall> ArbBall::chi(const ArbBall& x) {
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u) || mpfr_sgn(l.get()) <= 0) return std::nullopt;
  return monotone(l, u, x.prec(), true, series_of(Kind::Chi, x.prec()));
}

std::optional<ArbBall> ArbBall::ei(const ArbBall& x) {
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u)) return std::nullopt;
  if (mpfr_sgn(l.get()) <= 0 && mpfr_sgn(u.get()) >= 0) return std::nullopt;
  // Ei decreases on (-∞, 0) and increases on (0, ∞).
  const bool increasing = mpfr_sgn(l.get()) > 0;
  return monotone(l, u, x.prec(), increasing, series_of(Kind::Ei, x.prec()));
}

std::optional<ArbBall> ArbBall::li(const ArbBall& x) {
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u) || mpfr_sgn(l.get()) < 0) return std::nullopt;
  if (mpfr_cmp_ui(l.get(), 1) <= 0 && mpfr_cmp_ui(u.get(), 1) >= 0) return std::nullopt;
  // li decreases on [0, 1) and increases on (1, ∞).
  const bool increasing = mpfr_cmp_ui(l.get(), 1) > 0;
  const std::uint32_t p = x.prec();
  return monotone(l, u, p, increasing, [p](const BigFloat& t) { return li_point(t, p); });
}

}  // namespace vantorel
