// Elementary functions on balls: Lipschitz bounds, monotone endpoints and the
// piecewise cases (cosh, tan, abs, floor, ceil).
#include "core/ball/arb_ball.hpp"
#include "core/ball/float_ops.hpp"

namespace vantorel {

using ball::guarded;
using ball::is_finite;

namespace {

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

enum class Dir { Increasing, Decreasing };

// f at both outward endpoints (exact at p + 32), evaluated at p + 32.
ArbBall through_endpoints(const ArbBall& x, MpfrFn f, Dir dir) {
  const std::uint32_t p = x.prec();
  const std::uint32_t g = guarded(p, 32);
  const BigFloat l = ball::round_float(x.lower(), g);
  const BigFloat u = ball::round_float(x.upper(), g);
  BigFloat fl(g), fu(g);
  const ball::UnderflowWatch watch;
  f(fl.get(), l.get(), MPFR_RNDN);
  f(fu.get(), u.get(), MPFR_RNDN);
  ArbBall b = dir == Dir::Increasing ? ArbBall::from_endpoints(fl, fu, p)
                                     : ArbBall::from_endpoints(fu, fl, p);
  return std::move(b).underflow_checked(watch.tripped());
}

// Domain tests on the outward endpoints.
bool lower_at_most(const ArbBall& x, long v) { return mpfr_cmp_si(x.lower().get(), v) <= 0; }
bool lower_below(const ArbBall& x, long v) { return mpfr_cmp_si(x.lower().get(), v) < 0; }
bool upper_at_least(const ArbBall& x, long v) { return mpfr_cmp_si(x.upper().get(), v) >= 0; }
bool upper_above(const ArbBall& x, long v) { return mpfr_cmp_si(x.upper().get(), v) > 0; }

// f(mid) correctly rounded at prec: evaluated at the larger of the midpoint's
// precision and prec, so a midpoint held at fewer bits loses nothing.
BigFloat at_midpoint(const ArbBall& x, MpfrFn f) {
  const std::uint32_t p = x.prec();
  const std::uint32_t q = ball::prec_of(x.mid()) > p ? ball::prec_of(x.mid()) : p;
  BigFloat v(q);
  f(v.get(), x.mid().get(), MPFR_RNDN);
  return ball::round_float(v, p);
}

}  // namespace

// ---- Lipschitz functions --------------------------------------------------------

ArbBall ArbBall::sin(const ArbBall& x) {
  const ball::UnderflowWatch watch;
  ArbBall r(at_midpoint(x, mpfr_sin), ball::clone_float(x.rad_), x.prec_);
  r.absorb_rounding();
  if (r.is_whole_line()) return whole_line(x.prec_);
  return std::move(r).underflow_checked(watch.tripped());
}

ArbBall ArbBall::cos(const ArbBall& x) {
  ArbBall r(at_midpoint(x, mpfr_cos), ball::clone_float(x.rad_), x.prec_);
  r.absorb_rounding();
  if (r.is_whole_line()) return whole_line(x.prec_);
  return r;
}

ArbBall ArbBall::bessel_j(const ArbBall& x, std::int32_t n) {
  // |J_n'| = |J_{n-1} - J_{n+1}|/2 <= 1. J_n is taken at the unrounded
  // midpoint: rounding a longer midpoint first would move it by more than
  // the widening covers.
  BigFloat m(x.prec_);
  const ball::UnderflowWatch watch;
  mpfr_jn(m.get(), n, x.mid_.get(), MPFR_RNDN);
  ArbBall r(std::move(m), ball::clone_float(x.rad_), x.prec_);
  r.absorb_rounding();
  if (r.is_whole_line()) return whole_line(x.prec_);
  return std::move(r).underflow_checked(watch.tripped());
}

BigFloat ArbBall::erf_lipschitz(std::uint32_t prec) {
  const std::uint32_t g = guarded(prec, 32);
  BigFloat t(g);
  mpfr_const_pi(t.get(), MPFR_RNDN);
  mpfr_sqrt(t.get(), t.get(), MPFR_RNDN);
  mpfr_ui_div(t.get(), 2, t.get(), MPFR_RNDN);
  BigFloat l = ball::round_float(t, prec);
  if (mpfr_less_p(l.get(), t.get())) mpfr_nextabove(l.get());
  return l;
}

namespace {

// Midpoint f(mid), radius rad·(2/sqrt(pi)), widened.
ArbBall erf_like(const ArbBall& x, MpfrFn f) {
  if (x.is_whole_line()) return ArbBall::whole_line(x.prec());
  BigFloat r(x.prec());
  mpfr_mul(r.get(), x.rad().get(), ArbBall::erf_lipschitz(x.prec()).get(), MPFR_RNDU);
  const ball::UnderflowWatch watch;
  ArbBall b = ArbBall::from_parts(at_midpoint(x, f), std::move(r), x.prec());
  b.absorb_rounding();
  return std::move(b).underflow_checked(watch.tripped());
}

}  // namespace

ArbBall ArbBall::erf(const ArbBall& x) { return erf_like(x, mpfr_erf); }
ArbBall ArbBall::erfc(const ArbBall& x) { return erf_like(x, mpfr_erfc); }

// ---- monotone functions through endpoints ---------------------------------------

ArbBall ArbBall::exp(const ArbBall& x) { return through_endpoints(x, mpfr_exp, Dir::Increasing); }
ArbBall ArbBall::sinh(const ArbBall& x) { return through_endpoints(x, mpfr_sinh, Dir::Increasing); }
ArbBall ArbBall::tanh(const ArbBall& x) { return through_endpoints(x, mpfr_tanh, Dir::Increasing); }
ArbBall ArbBall::atan(const ArbBall& x) { return through_endpoints(x, mpfr_atan, Dir::Increasing); }
ArbBall ArbBall::asinh(const ArbBall& x) {
  return through_endpoints(x, mpfr_asinh, Dir::Increasing);
}

std::optional<ArbBall> ArbBall::log(const ArbBall& x) {
  if (lower_at_most(x, 0)) return std::nullopt;
  return through_endpoints(x, mpfr_log, Dir::Increasing);
}

std::optional<ArbBall> ArbBall::sqrt(const ArbBall& x) {
  if (lower_below(x, 0)) return std::nullopt;
  return through_endpoints(x, mpfr_sqrt, Dir::Increasing);
}

std::optional<ArbBall> ArbBall::acosh(const ArbBall& x) {
  if (lower_below(x, 1)) return std::nullopt;
  return through_endpoints(x, mpfr_acosh, Dir::Increasing);
}

std::optional<ArbBall> ArbBall::asin(const ArbBall& x) {
  if (lower_below(x, -1) || upper_above(x, 1)) return std::nullopt;
  return through_endpoints(x, mpfr_asin, Dir::Increasing);
}

std::optional<ArbBall> ArbBall::acos(const ArbBall& x) {
  if (lower_below(x, -1) || upper_above(x, 1)) return std::nullopt;
  return through_endpoints(x, mpfr_acos, Dir::Decreasing);
}

std::optional<ArbBall> ArbBall::atanh(const ArbBall& x) {
  if (lower_at_most(x, -1) || upper_at_least(x, 1)) return std::nullopt;
  return through_endpoints(x, mpfr_atanh, Dir::Increasing);
}

// ---- non-monotone and piecewise functions -------------------------------------

ArbBall ArbBall::cosh(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  const std::uint32_t g = guarded(p, 32);
  const BigFloat l = x.lower(), u = x.upper();
  BigFloat cl(g), cu(g);
  mpfr_cosh(cl.get(), l.get(), MPFR_RNDN);
  mpfr_cosh(cu.get(), u.get(), MPFR_RNDN);
  const BigFloat& hi = mpfr_greaterequal_p(cl.get(), cu.get()) ? cl : cu;
  if (mpfr_sgn(l.get()) <= 0 && mpfr_sgn(u.get()) >= 0) {
    return from_endpoints(ball::float_from_si(1, g), hi, p);
  }
  const BigFloat& lo = mpfr_greaterequal_p(cl.get(), cu.get()) ? cu : cl;
  return from_endpoints(lo, hi, p);
}

std::optional<ArbBall> ArbBall::tan(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u)) return std::nullopt;
  // tan is continuous and increasing on [l, u] unless cos vanishes somewhere
  // on it. The test is on [l, u] itself, not on x: the outward endpoints can
  // lie whole units of the last place beyond the ball (a midpoint near 2^70
  // at 64 bits), and a pole between them and the ball is a pole all the same.
  const std::uint32_t g = guarded(p, 32);
  if (cos(from_endpoints(l, u, g)).contains_f64(0.0)) return whole_line(p);
  BigFloat tl(g), tu(g);
  mpfr_tan(tl.get(), l.get(), MPFR_RNDN);
  mpfr_tan(tu.get(), u.get(), MPFR_RNDN);
  return from_endpoints(tl, tu, p);
}

ArbBall ArbBall::abs(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  const BigFloat l = x.lower(), u = x.upper();
  if (mpfr_sgn(l.get()) <= 0 && mpfr_sgn(u.get()) >= 0) {
    BigFloat al(p), au(p), m(p);
    mpfr_abs(al.get(), l.get(), MPFR_RNDU);
    mpfr_abs(au.get(), u.get(), MPFR_RNDU);
    mpfr_max(m.get(), al.get(), au.get(), MPFR_RNDU);
    // Exactly [0, m]: halving is exact, and both endpoints were outward.
    mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
    BigFloat r = m;
    return from_parts(std::move(m), std::move(r), p);
  }
  BigFloat m(p);
  mpfr_abs(m.get(), x.mid_.get(), MPFR_RNDN);
  ArbBall r(std::move(m), ball::clone_float(x.rad_), p);
  r.absorb_rounding();
  if (r.is_whole_line()) return whole_line(p);
  return r;
}

namespace {

ArbBall integer_steps(const ArbBall& x, int (*rint)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
  const std::uint32_t p = x.prec();
  BigFloat fl(p), fu(p);
  rint(fl.get(), x.lower().get(), MPFR_RNDN);
  rint(fu.get(), x.upper().get(), MPFR_RNDN);
  if (!is_finite(fl) || !is_finite(fu)) return ArbBall::whole_line(p);
  BigFloat m(p), r(p);
  mpfr_add(m.get(), fl.get(), fu.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  mpfr_sub(r.get(), fu.get(), fl.get(), MPFR_RNDU);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDU);
  ArbBall b = ArbBall::from_parts(std::move(m), std::move(r), p);
  b.absorb_rounding();
  if (b.is_whole_line()) return ArbBall::whole_line(p);
  return b;
}

}  // namespace

ArbBall ArbBall::floor(const ArbBall& x) { return integer_steps(x, mpfr_rint_floor); }
ArbBall ArbBall::ceil(const ArbBall& x) { return integer_steps(x, mpfr_rint_ceil); }

ArbBall ArbBall::pi(std::uint32_t prec) {
  BigFloat m(ball::checked_prec(prec));
  mpfr_const_pi(m.get(), MPFR_RNDN);
  ArbBall r(std::move(m), ball::zero_float(prec), prec);
  r.absorb_rounding();
  return r;
}

}  // namespace vantorel
