// ArbBall: constructors, widening, endpoints, tests and magnitude bounds.
#include "core/ball/arb_ball.hpp"

#include "core/ball/float_ops.hpp"
#include "core/ball/scratch.hpp"

namespace vantorel {

using ball::checked_prec;
using ball::guarded;
using ball::is_finite;
using ball::zero_float;

namespace {

// |x - m| for a value x and its rounding m, rounded upward at prec. The
// difference is computed exactly (enough bits for both operands), so the
// upward rounding is the only rounding.
BigFloat rounding_gap(const BigFloat& x, const BigFloat& m, std::uint32_t prec) {
  // Both precisions are widened to 64 bits so that adding 2 below cannot wrap before checked_prec
  // sees the sum. For x at 64 bits and m at 24, d gets 66 bits.
  const std::uint64_t px = ball::prec_of(x);
  const std::uint64_t pm = ball::prec_of(m);
  // x - m is exact at max(px, pm) + 1 bits when m is a rounding of x.
  BigFloat d(checked_prec((px > pm ? px : pm) + 2));
  mpfr_sub(d.get(), x.get(), m.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  BigFloat r(checked_prec(prec));
  mpfr_set(r.get(), d.get(), MPFR_RNDU);
  return r;
}

}  // namespace

// ---- construction -----------------------------------------------------------

ArbBall ArbBall::whole_line(std::uint32_t prec) {
  // This is the form that every non-finite ball is reduced to, so callers may test for it with
  // is_whole_line alone.
  return ArbBall(zero_float(prec), ball::pos_inf_float(prec), prec);
}

// The radius is 0 and no gap is measured, so v must fit in prec bits. The value 5, for example,
// needs at least 3.
ArbBall ArbBall::exact_si(long v, std::uint32_t prec) {
  return ArbBall(ball::float_from_si(v, prec), zero_float(prec), prec);
}

// The midpoint is first held exactly at 64 bits and then rounded to prec, so that the gap between
// the two can be measured and added to the radius. No relative slack is added, so a midpoint that
// fits prec leaves the radius unwidened.
ArbBall ArbBall::new_(double mid, double rad, std::uint32_t prec) {
  checked_prec(prec);
  BigFloat exact = ball::float_from_d(mid, 64);  // a double is exact at 53 bits
  BigFloat m = ball::round_float(exact, prec);
  BigFloat r = ball::float_from_d(rad, prec, MPFR_RNDU);
  mpfr_abs(r.get(), r.get(), MPFR_RNDU);
  // A non-finite midpoint has no meaningful gap. It is passed on as it is, and from_parts turns it
  // into the whole line.
  if (ball::is_finite(m)) {
    BigFloat gap = rounding_gap(exact, m, prec);
    mpfr_add(r.get(), r.get(), gap.get(), MPFR_RNDU);
  }
  return from_parts(std::move(m), std::move(r), prec);
}

// The gap is the entire radius, so 0.5 gives radius 0 at any precision, while 0.1 at 24 bits gets
// a small positive one. NaN and infinities skip the gap and come out as the whole line.
ArbBall ArbBall::from_f64(double x, std::uint32_t prec) {
  checked_prec(prec);
  BigFloat exact = ball::float_from_d(x, 64);
  BigFloat m = ball::round_float(exact, prec);
  BigFloat r = is_finite(m) ? rounding_gap(exact, m, prec) : zero_float(prec);
  return from_parts(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::from_rational(const BigRat& q, std::uint32_t prec) {
  BigFloat m(checked_prec(prec));
  // Traced at 2 bits, q = 1/3 rounds to 0.375. The exact gap is 1/24, which rounds up to the
  // radius 3/64.
  mpfr_set_q(m.get(), q.get(), MPFR_RNDN);
  BigFloat r = zero_float(prec);
  // Only a finite m can be converted back to a rational. Otherwise from_parts discards both parts.
  if (is_finite(m)) {
    // The gap q - m is rational; take it exactly and round it up once.
    BigRat gap;
    mpfr_get_q(gap.get(), m.get());
    mpq_sub(gap.get(), q.get(), gap.get());
    mpq_abs(gap.get(), gap.get());
    mpfr_set_q(r.get(), gap.get(), MPFR_RNDU);
  }
  return from_parts(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::from_float(const BigFloat& x, std::uint32_t prec) {
  const std::uint32_t g = guarded(prec, 32);
  BigFloat m = ball::round_float(x, prec);
  BigFloat e(g);
  mpfr_sub(e.get(), x.get(), m.get(), MPFR_RNDU);
  mpfr_abs(e.get(), e.get(), MPFR_RNDU);
  BigFloat r = ball::round_float(e, prec, MPFR_RNDU);
  ArbBall b(std::move(m), std::move(r), prec);
  // This widening does two jobs: it covers the rounding of the subtraction above, and it turns a
  // NaN or infinite x into the whole line.
  b.absorb_rounding();
  return b;
}

ArbBall ArbBall::enclose_float(const BigFloat& x, std::uint32_t prec) {
  const std::uint32_t g = guarded(prec, 16);
  BigFloat m = ball::round_float(x, prec);
  // x is cut to the guarded precision before the subtraction, so bits of a longer x may be missing
  // from e. The slack relative to |mid| added at the end covers them.
  BigFloat e = ball::round_float(x, g);
  mpfr_sub(e.get(), e.get(), m.get(), MPFR_RNDN);
  mpfr_abs(e.get(), e.get(), MPFR_RNDN);
  BigFloat r = ball::round_float(e, prec, MPFR_RNDU);
  return ArbBall(std::move(m), std::move(r), prec).with_rounding_slack();
}

ArbBall ArbBall::from_parts(BigFloat mid, BigFloat rad, std::uint32_t prec) {
  checked_prec(prec);
  // Both parts are tested before anything else, so a NaN or infinity in either one yields the
  // canonical whole line. The radius must already cover the rounding of mid, because nothing is
  // added here.
  if (!is_finite(mid) || !is_finite(rad)) return whole_line(prec);
  mpfr_abs(rad.get(), rad.get(), MPFR_RNDU);
  return ArbBall(std::move(mid), std::move(rad), prec);
}

ArbBall ArbBall::from_endpoints(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  const std::uint32_t g = guarded(prec, 32);
  BigFloat t(g);
  mpfr_add(t.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  BigFloat m = ball::round_float(t, prec);
  // t is reused for the half width, so m must have been taken from it before this point.
  mpfr_sub(t.get(), hi.get(), lo.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  mpfr_abs(t.get(), t.get(), MPFR_RNDN);
  BigFloat r = ball::round_float(t, prec, MPFR_RNDU);
  ArbBall b(std::move(m), std::move(r), prec);
  b.absorb_rounding();
  // The widening can overflow the radius to infinity beside a finite midpoint. Passing the parts
  // through from_parts restores the canonical whole line.
  return from_parts(std::move(b.mid_), std::move(b.rad_), prec);
}

// Everything is computed at prec without guard bits. The radius is measured from the exact centre,
// not from the rounded m, so the final slack is what covers the midpoint's rounding.
ArbBall ArbBall::span(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  BigFloat m(checked_prec(prec));
  mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  BigFloat r(prec);
  mpfr_sub(r.get(), hi.get(), lo.get(), MPFR_RNDU);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDU);
  mpfr_abs(r.get(), r.get(), MPFR_RNDU);
  return ArbBall(std::move(m), std::move(r), prec).with_rounding_slack();
}

ArbBall ArbBall::hull(const ArbBall& a, const ArbBall& b) {
  BigFloat la = a.lower(), lb = b.lower();
  BigFloat ua = a.upper(), ub = b.upper();
  const BigFloat& lo = mpfr_lessequal_p(la.get(), lb.get()) ? la : lb;
  const BigFloat& hi = mpfr_greaterequal_p(ua.get(), ub.get()) ? ua : ub;
  // If either ball is the whole line, the endpoints are -inf and +inf. Their sum is NaN, and span
  // returns the whole line.
  return span(lo, hi, a.prec_ > b.prec_ ? a.prec_ : b.prec_);
}

ArbBall ArbBall::centered(const BigFloat& m, std::uint32_t prec) {
  BigFloat r = ball::round_float(m, prec, MPFR_RNDU);
  mpfr_abs(r.get(), r.get(), MPFR_RNDU);
  // With midpoint 0 the slack is relative to the radius alone, and it is needed for a negative m,
  // where rounding upward moves toward zero. At 2 bits, -5 becomes -4, the radius is 4, and the
  // slack raises it to 8.
  return ArbBall(zero_float(prec), std::move(r), prec).with_rounding_slack();
}

// ---- widening ----------------------------------------------------------------

void ArbBall::absorb_rounding() {
  if (!is_finite(mid_) || ball::is_nan(rad_)) {
    *this = whole_line(prec_);
    return;
  }
  // The slack is added rounding upward: a radius held at fewer bits than prec
  // must not round the slack away.
  ball::ScratchFloat t(guarded(prec_, 32));
  mpfr_abs(t.get(), mid_.get(), MPFR_RNDU);
  mpfr_add(t.get(), t.get(), rad_.get(), MPFR_RNDU);
  // prec_ - 2 is unsigned and would wrap to a huge shift at precision 1, so there t is added
  // undivided. At 53 bits, midpoint 1 and radius 0 give a new radius of 2^-51.
  if (prec_ >= 2) mpfr_div_2ui(t.get(), t.get(), prec_ - 2, MPFR_RNDU);
  mpfr_add(rad_.get(), rad_.get(), t.get(), MPFR_RNDU);
}

ArbBall ArbBall::with_rounding_slack() const {
  if (is_whole_line()) return whole_line(prec_);
  ball::ScratchFloat t(prec_);
  mpfr_abs(t.get(), mid_.get(), MPFR_RNDU);
  mpfr_add(t.get(), t.get(), rad_.get(), MPFR_RNDU);
  if (prec_ >= 2) mpfr_div_2ui(t.get(), t.get(), prec_ - 2, MPFR_RNDU);
  ArbBall out = *this;
  // An overflow here leaves an infinite radius beside the old midpoint. is_whole_line still
  // recognises that ball, though it is not in canonical form.
  mpfr_add(out.rad_.get(), out.rad_.get(), t.get(), MPFR_RNDU);
  return out;
}

ArbBall ArbBall::with_underflow_slack() const {
  if (is_whole_line()) return whole_line(prec_);
  ball::ScratchFloat tiny(2);
  // 2^(emin - 1) is the least positive float in MPFR's current exponent range. Adding it upward
  // turns radius 0 into that value and moves a larger radius to at least the next float.
  mpfr_set_ui_2exp(tiny.get(), 1, mpfr_get_emin() - 1, MPFR_RNDU);
  ArbBall out = *this;
  mpfr_add(out.rad_.get(), out.rad_.get(), tiny.get(), MPFR_RNDU);
  return out;
}

// This consumes the ball, so a named one must be passed through std::move.
ArbBall ArbBall::underflow_checked(bool underflowed) && {
  if (underflowed) return with_underflow_slack();
  return std::move(*this);
}

// ---- endpoints and conversions ---------------------------------------------

BigFloat ArbBall::upper() const {
  // The early return matters for a NaN part, which would otherwise make the endpoint NaN and every
  // later comparison false.
  if (is_whole_line()) return ball::pos_inf_float(prec_);
  BigFloat u(prec_);
  mpfr_add(u.get(), mid_.get(), rad_.get(), MPFR_RNDU);
  return u;
}

// Together with upper this rounds outward: at 3 bits, midpoint 1 and radius 1/16 give 0.875 and
// 1.25 instead of 15/16 and 17/16.
BigFloat ArbBall::lower() const {
  if (is_whole_line()) return ball::neg_inf_float(prec_);
  BigFloat l(prec_);
  mpfr_sub(l.get(), mid_.get(), rad_.get(), MPFR_RNDD);
  return l;
}

BigFloat ArbBall::slack_upper() const { return with_rounding_slack().upper(); }
BigFloat ArbBall::slack_lower() const { return with_rounding_slack().lower(); }
// Both roundings, to prec and then to double, go upward, so the result remains an upper bound.
double ArbBall::upper_f64() const { return mpfr_get_d(upper().get(), MPFR_RNDU); }
double ArbBall::lower_f64() const { return mpfr_get_d(lower().get(), MPFR_RNDD); }
double ArbBall::mid_f64() const { return mpfr_get_d(mid_.get(), MPFR_RNDN); }
double ArbBall::rad_f64() const { return mpfr_get_d(rad_.get(), MPFR_RNDN); }

// ---- tests and magnitudes ----------------------------------------------------

bool ArbBall::is_whole_line() const { return !is_finite(mid_) || !is_finite(rad_); }

bool ArbBall::contains_f64(double v) const {
  if (is_whole_line()) return true;
  // This is true only for NaN. It comes after the whole-line test, so the whole line reports even
  // NaN as contained.
  if (v != v) return false;
  ball::ScratchFloat x(prec_), lo(prec_), hi(prec_);
  mpfr_set_d(x.get(), v, MPFR_RNDN);
  // Nearest rounding never changes a sign, so the test is exact for v = 0.
  mpfr_sub(lo.get(), mid_.get(), rad_.get(), MPFR_RNDN);
  mpfr_add(hi.get(), mid_.get(), rad_.get(), MPFR_RNDN);
  return mpfr_lessequal_p(lo.get(), x.get()) && mpfr_lessequal_p(x.get(), hi.get());
}

// The endpoints are rounded outward, so rounding can only turn the answer toward true.
bool ArbBall::contains_zero() const {
  if (is_whole_line()) return true;
  ball::ScratchFloat lo(prec_), hi(prec_);
  mpfr_sub(lo.get(), mid_.get(), rad_.get(), MPFR_RNDD);
  mpfr_add(hi.get(), mid_.get(), rad_.get(), MPFR_RNDU);
  return mpfr_sgn(lo.get()) <= 0 && mpfr_sgn(hi.get()) >= 0;
}

bool ArbBall::is_exact() const {
  return is_finite(mid_) && !ball::is_nan(rad_) && mpfr_zero_p(rad_.get());
}

// Midpoint -3 and radius 1 at 53 bits give u = 4 and s = 2^-49, hence 4 + 2^-49.
BigFloat ArbBall::mag_upper() const {
  BigFloat u(prec_);
  mpfr_abs(u.get(), mid_.get(), MPFR_RNDU);
  mpfr_add(u.get(), u.get(), rad_.get(), MPFR_RNDU);
  ball::ScratchFloat s(prec_);
  mpfr_set(s.get(), u.get(), MPFR_RNDN);
  if (prec_ >= 2) mpfr_div_2ui(s.get(), s.get(), prec_ - 2, MPFR_RNDU);
  mpfr_add(u.get(), u.get(), s.get(), MPFR_RNDU);
  return u;
}

BigFloat ArbBall::mag_lower() const {
  BigFloat lo = lower(), hi = upper();
  // The whole line also ends here, since its endpoints are -inf and +inf. Past this test both
  // endpoints have the same sign, so the smaller absolute value belongs to the one nearer zero.
  if (mpfr_sgn(lo.get()) <= 0 && mpfr_sgn(hi.get()) >= 0) return zero_float(prec_);
  mpfr_abs(lo.get(), lo.get(), MPFR_RNDD);
  mpfr_abs(hi.get(), hi.get(), MPFR_RNDD);
  BigFloat m = mpfr_lessequal_p(lo.get(), hi.get()) ? lo : hi;
  BigFloat s = m;
  if (prec_ >= 2) mpfr_div_2ui(s.get(), s.get(), prec_ - 2, MPFR_RNDU);
  // The slack is subtracted and rounded downward to keep a lower bound. For [2, 4] at 53 bits, m =
  // 2 and s = 2^-50, which gives 2 - 2^-50.
  mpfr_sub(m.get(), m.get(), s.get(), MPFR_RNDD);
  if (mpfr_sgn(m.get()) < 0) mpfr_set_zero(m.get(), 1);
  return m;
}

BigFloat ArbBall::width_upper() const {
  BigFloat w(prec_);
  // Doubling only shifts the exponent, and the slack is relative, so a radius of 0 gives a width
  // of exactly 0.
  mpfr_mul_2ui(w.get(), rad_.get(), 1, MPFR_RNDU);
  BigFloat s = w;
  if (prec_ >= 2) mpfr_div_2ui(s.get(), s.get(), prec_ - 2, MPFR_RNDU);
  mpfr_add(w.get(), w.get(), s.get(), MPFR_RNDU);
  return w;
}

namespace ball {

BigFloat clone_float(const BigFloat& x) { return x; }

}  // namespace ball

}  // namespace vantorel
