// Special functions on balls: gamma and its derivatives, Fresnel integrals
// and the dilogarithm.
#include <algorithm>
#include <cmath>

#include "core/ball/arb_ball.hpp"
#include "core/ball/float_ops.hpp"
#include "core/ball/fresnel.hpp"
#include "core/ball/polylog.hpp"

namespace vantorel {

using ball::guarded;
using ball::is_finite;

namespace {

// Returns a reference to one of its arguments, so these must outlive the result; a tie gives a.
// The comparison is false when either value is NaN, and then b is returned.
const BigFloat& min_of(const BigFloat& a, const BigFloat& b) {
  return mpfr_lessequal_p(a.get(), b.get()) ? a : b;
}
const BigFloat& max_of(const BigFloat& a, const BigFloat& b) {
  return mpfr_greaterequal_p(a.get(), b.get()) ? a : b;
}

// Ball from two values a <= b (or b <= a): midpoint (a + b)/2 and radius
// |b - a|/2 at prec, widened.
ArbBall ball_between(const BigFloat& a, const BigFloat& b, std::uint32_t prec) {
  BigFloat m(prec), r(prec);
  mpfr_add(m.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  // Either order is accepted: the smaller value is subtracted from the larger, so the radius is
  // never negative. It is rounded up at both steps, but it leaves out the rounding of the midpoint
  // sum, so the widening below must stay.
  if (mpfr_greaterequal_p(b.get(), a.get())) {
    mpfr_sub(r.get(), b.get(), a.get(), MPFR_RNDU);
  } else {
    mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDU);
  }
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDU);
  ArbBall x = ArbBall::from_parts(std::move(m), std::move(r), prec);
  x.absorb_rounding();
  if (x.is_whole_line()) return ArbBall::whole_line(prec);
  return x;
}

// B_2 .. B_30 as exact fractions.
struct Fraction {
  long num;
  // Positive in every entry: trigamma_float reads the sign of a coefficient from num alone.
  long den;
};
// The last numerators need a 64-bit long. The table's length is tied to the shift limit in
// trigamma_float, so the two must change together.
constexpr Fraction kBernoulli[15] = {
    {1, 6},          {-1, 30},           {1, 42},           {-1, 30},
    {5, 66},         {-691, 2730},       {7, 6},            {-3617, 510},
    {43867, 798},    {-174611, 330},     {854513, 138},     {-236364091, 2730},
    {8553103, 6},    {-23749461029, 870}, {8615841276005, 14322},
};

constexpr long kMaxShifts = 1'000'000;

}  // namespace

// ---- gamma and its derivatives ----------------------------------------------

std::optional<ArbBall> ArbBall::gamma(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  const BigFloat l = x.lower(), u = x.upper();
  // The tangent argument below holds only right of the pole at 0, so a ball that touches or
  // crosses 0 is declined.
  if (!is_finite(l) || !is_finite(u) || mpfr_sgn(l.get()) <= 0) return std::nullopt;
  const std::uint32_t g = guarded(p, 32);
  BigFloat gl(g), gu(g), pl(g), pu(g), w(g);
  mpfr_gamma(gl.get(), l.get(), MPFR_RNDN);
  mpfr_gamma(gu.get(), u.get(), MPFR_RNDN);
  mpfr_digamma(pl.get(), l.get(), MPFR_RNDN);
  mpfr_digamma(pu.get(), u.get(), MPFR_RNDN);
  mpfr_sub(w.get(), u.get(), l.get(), MPFR_RNDN);
  const ArbBall Gl = from_float(gl, p), Gu = from_float(gu, p), W = from_float(w, p);
  // Γ is convex on (0, ∞): it lies above both endpoint tangents, so the
  // least value of each tangent over the ball bounds Γ from below.
  BigFloat hi = Gl.upper();
  {
    BigFloat t = Gu.upper();
    if (mpfr_greater_p(t.get(), hi.get())) hi = t;
  }
  // Γ′ = Γ·ψ, so t1 is the tangent at l evaluated at u, and t2 the tangent at u evaluated at l.
  const ArbBall t1 = add(Gl, mul(mul(Gl, from_float(pl, p)), W));
  const ArbBall t2 = sub(Gu, mul(mul(Gu, from_float(pu, p)), W));
  const BigFloat lgl = Gl.lower(), lt1 = t1.lower(), lgu = Gu.lower(), lt2 = t2.lower();
  // A line is least at one of its ends, hence the inner minima; both are valid lower bounds, so
  // the larger is kept. Over [1, 2], t1 is about 1 − 0.577 = 0.423 and t2 about 1 − 0.423 = 0.577,
  // so lo is about 0.577, below the true minimum of about 0.886.
  BigFloat lo = max_of(min_of(lgl, lt1), min_of(lgu, lt2));
  // Over a wide ball both tangents can fall below 0, while Γ is positive here, so 0 is still a
  // lower bound.
  if (mpfr_sgn(lo.get()) < 0) mpfr_set_zero(lo.get(), 1);
  return from_endpoints(lo, hi, p);
}

std::optional<ArbBall> ArbBall::digamma(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  const BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u)) return std::nullopt;
  BigFloat c(p);
  mpfr_rint_ceil(c.get(), l.get(), MPFR_RNDN);
  // The smallest integer >= l is a pole when it is <= 0 and inside the ball.
  if (mpfr_lessequal_p(c.get(), u.get()) && mpfr_sgn(c.get()) <= 0) return std::nullopt;
  const std::uint32_t g = guarded(p, 32);
  BigFloat pl(g), pu(g);
  mpfr_digamma(pl.get(), l.get(), MPFR_RNDN);
  mpfr_digamma(pu.get(), u.get(), MPFR_RNDN);
  return from_endpoints(pl, pu, p);
}

std::optional<ArbBall> ArbBall::trigamma(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  const BigFloat l = x.lower(), u = x.upper();
  const double dl = mpfr_get_d(l.get(), MPFR_RNDN), du = mpfr_get_d(u.get(), MPFR_RNDN);
  // ψ₁ is monotone on (0, ∞) but not between its negative poles, so only positive balls are taken.
  // The test uses doubles: an l that rounds to 0 or a u that rounds to infinity is declined too.
  if (!std::isfinite(dl) || !(dl > 0.0) || !std::isfinite(du)) return std::nullopt;
  const std::uint32_t g = guarded(p, 32);
  // trigamma_float takes its working precision from its argument, so the endpoint is first brought
  // to g bits.
  std::optional<BigFloat> tl = ball::trigamma_float(ball::round_float(l, g));
  if (!tl) return std::nullopt;
  std::optional<BigFloat> tu = ball::trigamma_float(ball::round_float(u, g));
  if (!tu) return std::nullopt;
  // ψ₁ decreases, so the value at u is the smaller one.
  return ball_between(*tu, *tl, p);
}

namespace ball {

std::optional<BigFloat> trigamma_float(const BigFloat& x) {
  if (!is_finite(x)) return std::nullopt;
  const std::uint32_t gp = prec_of(x);
  const std::uint32_t m = guarded(gp, 32);
  if (mpfr_sgn(x.get()) > 0) {
    // The first term beyond the table is B_32/y^33, with |B_32| near 2^34. At y = 2^((gp+66)/33)
    // that is about 2^-(gp+32), below the precision asked for. For gp = 96 the limit is about
    // 30.05, so x = 1 is shifted 30 times, to 31.
    const double limit = std::max(std::exp2((gp + 66) / 33.0), 20.0);
    BigFloat y = round_float(x, m), acc = zero_float(m), inv(m);
    // Each shift adds exactly 1: decline at once when a million cannot reach.
    if (mpfr_get_d(y.get(), MPFR_RNDN) + static_cast<double>(kMaxShifts + 2) < limit) {
      return std::nullopt;
    }
    long shifts = 0;
    while (mpfr_get_d(y.get(), MPFR_RNDN) < limit) {
      if (shifts == kMaxShifts) return std::nullopt;
      // ψ₁(y) = ψ₁(y + 1) + 1/y²: the square reciprocal is collected before y moves on.
      mpfr_ui_div(inv.get(), 1, y.get(), MPFR_RNDN);
      mpfr_sqr(inv.get(), inv.get(), MPFR_RNDN);
      mpfr_add(acc.get(), acc.get(), inv.get(), MPFR_RNDN);
      mpfr_add_ui(y.get(), y.get(), 1, MPFR_RNDN);
      ++shifts;
    }
    // ψ₁(y) ~ 1/y + 1/(2y²) + Σ B_2k / y^(2k+1).
    BigFloat d(m), z(m), t(m), v(m), term(m), b(m), den(m);
    mpfr_ui_div(d.get(), 1, y.get(), MPFR_RNDN);
    mpfr_sqr(z.get(), d.get(), MPFR_RNDN);
    mpfr_div_2ui(t.get(), z.get(), 1, MPFR_RNDN);
    mpfr_add(t.get(), t.get(), d.get(), MPFR_RNDN);
    mpfr_mul(v.get(), z.get(), d.get(), MPFR_RNDN);
    // Infinity lets the first term through the comparison below.
    BigFloat prev = pos_inf_float(m);
    for (const Fraction& bk : kBernoulli) {
      mpfr_set_si(b.get(), bk.num, MPFR_RNDN);
      mpfr_set_si(den.get(), bk.den, MPFR_RNDN);
      mpfr_div(b.get(), b.get(), den.get(), MPFR_RNDN);
      mpfr_mul(term.get(), b.get(), v.get(), MPFR_RNDN);
      mpfr_abs(term.get(), term.get(), MPFR_RNDN);
      // The series is asymptotic and its terms eventually grow, so the sum stops before the first
      // one that does not shrink. Magnitudes are compared, so the sign is put back only after prev
      // is stored.
      if (mpfr_greaterequal_p(term.get(), prev.get())) break;
      prev = term;
      if (bk.num < 0) mpfr_neg(term.get(), term.get(), MPFR_RNDN);
      mpfr_add(t.get(), t.get(), term.get(), MPFR_RNDN);
      mpfr_mul(v.get(), v.get(), z.get(), MPFR_RNDN);
    }
    mpfr_add(acc.get(), acc.get(), t.get(), MPFR_RNDN);
    return round_float(acc, gp);
  }
  if (mpfr_integer_p(x.get())) return std::nullopt;  // a pole
  // Reflection: ψ₁(1 - x) + ψ₁(x) = π²/sin²(πx).
  BigFloat pi(m), s(m), q(m);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_mul(s.get(), pi.get(), x.get(), MPFR_RNDN);
  mpfr_sin(s.get(), s.get(), MPFR_RNDN);
  if (mpfr_zero_p(s.get())) return std::nullopt;
  mpfr_div(q.get(), pi.get(), s.get(), MPFR_RNDN);
  mpfr_sqr(q.get(), q.get(), MPFR_RNDN);
  BigFloat one_minus(m);
  mpfr_ui_sub(one_minus.get(), 1, x.get(), MPFR_RNDN);
  // Here x < 0, so 1 − x is positive and the recursion goes one level deep, at m bits rather than
  // gp. For x = −0.5 the result is π² − ψ₁(1.5), about 9.870 − 0.935 = 8.935.
  std::optional<BigFloat> r = trigamma_float(one_minus);
  if (!r) return std::nullopt;
  mpfr_sub(q.get(), q.get(), r->get(), MPFR_RNDN);
  return round_float(q, gp);
}

std::optional<double> trigamma_f64(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  std::optional<BigFloat> r = trigamma_float(float_from_d(v, 96));
  if (!r) return std::nullopt;
  // A finite v can still give infinity: at 1e-200 the value is about 1e400, beyond the range of a
  // double.
  return mpfr_get_d(r->get(), MPFR_RNDN);
}

}  // namespace ball

// ---- Fresnel integrals and the dilogarithm -------------------------------------

std::optional<ArbBall> ArbBall::fresnel(const ArbBall& x, bool selector) {
  const std::uint32_t p = x.prec_;
  auto pair = fresnel::fresnel_mpfr(x.mid_, p);
  if (!pair) return std::nullopt;
  const ArbBall& v = selector ? pair->first : pair->second;
  // |S'| and |C'| are at most 1: the argument's radius carries over.
  BigFloat r(p);
  // Only the midpoint was evaluated, so the radius must cover both the evaluation error and the
  // spread of x; the sum is rounded up.
  mpfr_add(r.get(), x.rad_.get(), v.rad_.get(), MPFR_RNDU);
  ArbBall out = from_parts(ball::clone_float(v.mid_), std::move(r), p);
  out.absorb_rounding();
  if (out.is_whole_line()) return whole_line(p);
  return out;
}

std::optional<ArbBall> ArbBall::dilog(const ArbBall& x) {
  const std::uint32_t p = x.prec_;
  // Li₂ increases on (-∞, 1]: the endpoint balls bound the range.
  std::optional<ArbBall> bl = polylog::dilog_mpfr(x.lower(), p);
  if (!bl) return std::nullopt;
  std::optional<ArbBall> bu = polylog::dilog_mpfr(x.upper(), p);
  if (!bu) return std::nullopt;
  // The outer bound of each endpoint ball is used, so their own evaluation errors stay inside the
  // result.
  return ball_between(bl->lower(), bu->upper(), p);
}

}  // namespace vantorel
