// ArbBall arithmetic: sum, difference, product, quotient, negation, powers.
#include <array>
#include <cstdint>

#include "core/ball/arb_ball.hpp"
#include "core/ball/float_ops.hpp"
#include "core/ball/scratch.hpp"

namespace vantorel {

using ball::guarded;
using ball::is_finite;

namespace {

// Results take the larger operand precision, so an operand stored at its own precision loses no
// bits to the less precise one.
std::uint32_t max_prec(const ArbBall& a, const ArbBall& b) {
  return a.prec() > b.prec() ? a.prec() : b.prec();
}

// Least and greatest of a few floats (none of them NaN).
const BigFloat& least(const BigFloat* v, std::size_t n) {
  // A comparison with NaN is false, so a NaN in first place would never be replaced. Callers
  // therefore rule NaN out first.
  const BigFloat* best = &v[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (mpfr_less_p(v[i].get(), best->get())) best = &v[i];
  }
  return *best;
}

const BigFloat& greatest(const BigFloat* v, std::size_t n) {
  const BigFloat* best = &v[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (mpfr_greater_p(v[i].get(), best->get())) best = &v[i];
  }
  return *best;
}

// op(x, y) to nearest at `prec` bits at the four corners of [xl, xu] × [yl, yu].
std::array<BigFloat, 4> at_corners(const BigFloat& xl, const BigFloat& xu, const BigFloat& yl, const BigFloat& yu,
                                   std::uint32_t prec, int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)) {
  // The corners are stored as (xl, yl), (xl, yu), (xu, yl), (xu, yu). These hold the extremes only
  // if op is monotone in each argument over the box, which callers must ensure.
  std::array<BigFloat, 4> v{BigFloat(prec), BigFloat(prec), BigFloat(prec), BigFloat(prec)};
  op(v[0].get(), xl.get(), yl.get(), MPFR_RNDN);
  op(v[1].get(), xl.get(), yu.get(), MPFR_RNDN);
  op(v[2].get(), xu.get(), yl.get(), MPFR_RNDN);
  op(v[3].get(), xu.get(), yu.get(), MPFR_RNDN);
  return v;
}

// Radius of a sum or difference: ra + rb with 32 guard bits, rounded up to p.
BigFloat radius_sum(const ArbBall& a, const ArbBall& b, std::uint32_t p) {
  ball::ScratchFloat t(guarded(p, 32));
  mpfr_add(t.get(), a.rad().get(), b.rad().get(), MPFR_RNDU);
  return ball::rounded_float(t, p, MPFR_RNDU);
}

// rad needs to cover only the spread of the operands and not the rounding of mid, which
// absorb_rounding adds afterwards.
ArbBall finish(BigFloat mid, BigFloat rad, std::uint32_t p) {
  ArbBall b = ArbBall::from_parts(std::move(mid), std::move(rad), p);
  b.absorb_rounding();
  // The widening may overflow the radius: keep the whole line canonical.
  // (Two returns: a conditional expression would copy b.)
  if (b.is_whole_line()) return ArbBall::whole_line(p);
  return b;
}

// A sum or difference: the midpoints combined by `mid_op` to nearest, the
// radii added.
ArbBall sum_or_difference(const ArbBall& a, const ArbBall& b, void (*mid_op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr)) {
  const std::uint32_t p = max_prec(a, b);
  // Testing the operands first means mid_op sees only finite midpoints.
  if (a.is_whole_line() || b.is_whole_line()) return ArbBall::whole_line(p);
  BigFloat m(p);
  // The watch must exist before the midpoint is computed, because it reports an underflow there.
  // It is read only after finish has returned.
  const ball::UnderflowWatch watch;
  mid_op(m.get(), a.mid().get(), b.mid().get());
  return finish(std::move(m), radius_sum(a, b, p), p).underflow_checked(watch.tripped());
}

}  // namespace

ArbBall ArbBall::add(const ArbBall& a, const ArbBall& b) {
  // The lambda fixes the rounding mode and drops mpfr_add's return value, to match the function
  // pointer type. It cannot capture anything.
  return sum_or_difference(a, b, [](mpfr_ptr m, mpfr_srcptr x, mpfr_srcptr y) { mpfr_add(m, x, y, MPFR_RNDN); });
}

ArbBall ArbBall::sub(const ArbBall& a, const ArbBall& b) {
  return sum_or_difference(a, b, [](mpfr_ptr m, mpfr_srcptr x, mpfr_srcptr y) { mpfr_sub(m, x, y, MPFR_RNDN); });
}

// The radius is |ma|·rb + |mb|·ra + ra·rb, each step rounded upward. For 3 ± 1 times 2 ± 0.5 it is
// 1.5 + 2 + 0.5 = 4 around 6, so [2, 10] encloses the true range [3, 10].
ArbBall ArbBall::mul(const ArbBall& a, const ArbBall& b) {
  const std::uint32_t p = max_prec(a, b);
  // A NaN or infinite part anywhere (0·inf included) gives the whole line.
  if (a.is_whole_line() || b.is_whole_line()) return whole_line(p);
  BigFloat m(p);
  const ball::UnderflowWatch watch;
  mpfr_mul(m.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
  // The flag is read before the radius products. One of those that underflows is rounded up to a
  // positive float and stays a valid bound, so it needs no extra slack.
  const bool underflowed = watch.tripped();
  const std::uint32_t g = guarded(p, 32);
  ball::ScratchFloat t(g), u(g);
  mpfr_abs(t.get(), a.mid_.get(), MPFR_RNDU);
  mpfr_mul(t.get(), t.get(), b.rad_.get(), MPFR_RNDU);
  mpfr_abs(u.get(), b.mid_.get(), MPFR_RNDU);
  mpfr_mul(u.get(), u.get(), a.rad_.get(), MPFR_RNDU);
  mpfr_add(t.get(), t.get(), u.get(), MPFR_RNDU);
  mpfr_mul(u.get(), a.rad_.get(), b.rad_.get(), MPFR_RNDU);
  mpfr_add(t.get(), t.get(), u.get(), MPFR_RNDU);
  return finish(std::move(m), ball::rounded_float(t, p, MPFR_RNDU), p).underflow_checked(underflowed);
}

ArbBall ArbBall::neg(ArbBall x) {
  mpfr_neg(x.mid_.get(), x.mid_.get(), MPFR_RNDN);
  // Flipping the sign is exact, so no widening follows. from_parts is used to bring non-finite
  // input into canonical form.
  return from_parts(std::move(x.mid_), std::move(x.rad_), x.prec_);
}

std::optional<ArbBall> ArbBall::div(const ArbBall& a, const ArbBall& b) {
  // A whole-line divisor also counts as containing zero and gives none. A whole-line dividend goes
  // on, and its infinite quotients make the result the whole line.
  if (b.contains_f64(0.0)) return std::nullopt;
  const std::uint32_t p = max_prec(a, b);
  const std::uint32_t q = guarded(p, 32);
  const BigFloat al = ball::round_float(a.lower(), q), au = ball::round_float(a.upper(), q);
  const BigFloat bl = ball::round_float(b.lower(), q), bu = ball::round_float(b.upper(), q);
  const ball::UnderflowWatch watch;
  const std::array<BigFloat, 4> quot = at_corners(al, au, bl, bu, q, mpfr_div);
  for (const BigFloat& v : quot) {
    if (ball::is_nan(v)) return std::nullopt;
  }
  // With zero excluded from b, the quotient is monotone in each argument, so the corners hold its
  // extremes. [1, 2] / [4, 8] gives 1/4, 1/8, 1/2 and 1/4, hence [1/8, 1/2].
  return from_endpoints(least(quot.data(), 4), greatest(quot.data(), 4), p).underflow_checked(watch.tripped());
}

ArbBall ArbBall::powi(const ArbBall& x, std::int64_t n) {
  const std::uint32_t p = x.prec_;
  if (n == 0) return exact_si(1, p);
  if (n < 0) {
    // -n overflows for INT64_MIN; every n <= -2^32 is the whole line anyway.
    if (n <= -(std::int64_t{1} << 32)) return whole_line(p);
    // The recursion is one level deep, since -n is positive. If the positive power may contain
    // zero, div gives none and the result is the whole line.
    std::optional<ArbBall> q = div(exact_si(1, p), powi(x, -n));
    return q ? std::move(*q) : whole_line(p);
  }
  // Below 2^32 the exponent fits an unsigned long even where that type has 32 bits, so the cast
  // further down loses nothing.
  if (n >= (std::int64_t{1} << 32)) return whole_line(p);
  BigFloat l = x.lower(), u = x.upper();
  if (!is_finite(l) || !is_finite(u)) return whole_line(p);
  const std::uint32_t g = guarded(p, 32);
  BigFloat pl(g), pu(g);
  const auto un = static_cast<unsigned long>(n);
  const ball::UnderflowWatch watch;
  mpfr_pow_ui(pl.get(), l.get(), un, MPFR_RNDN);
  mpfr_pow_ui(pu.get(), u.get(), un, MPFR_RNDN);
  const bool underflowed = watch.tripped();
  // The powers may come out in reverse order: [-3, -2] squared gives pl = 9 and pu = 4. lo is a
  // copy because the next step may overwrite it, while hi can stay a reference.
  BigFloat lo = mpfr_lessequal_p(pl.get(), pu.get()) ? pl : pu;
  const BigFloat& hi = mpfr_lessequal_p(pl.get(), pu.get()) ? pu : pl;
  // An even power has its minimum inside an interval that crosses zero. For [-2, 3] squared the
  // endpoints give 4 and 9, and without this step the values from 0 to 4 would be lost.
  if (n % 2 == 0 && mpfr_sgn(l.get()) <= 0 && mpfr_sgn(u.get()) >= 0) mpfr_set_zero(lo.get(), 1);
  return from_endpoints(lo, hi, p).underflow_checked(underflowed);
}

ArbBall ArbBall::pow(const ArbBall& base, const ArbBall& exponent) {
  const std::uint32_t p = base.prec_;
  const BigFloat bl = base.lower(), bu = base.upper();
  const BigFloat el = exponent.lower(), eu = exponent.upper();
  if (!is_finite(bl) || !is_finite(bu) || !is_finite(el) || !is_finite(eu)) return whole_line(p);
  const int sbl = mpfr_sgn(bl.get());
  // A base touching zero is accepted only with exponents of at least 0, because 0 to a negative
  // power is infinite.
  if (sbl > 0 || (sbl == 0 && mpfr_sgn(el.get()) >= 0)) {
    // x^y is monotone in each argument for x > 0: the extremes are at corners.
    const std::uint32_t g = guarded(p, 32);
    const ball::UnderflowWatch watch;
    const std::array<BigFloat, 4> v = at_corners(bl, bu, el, eu, g, mpfr_pow);
    for (const BigFloat& f : v) {
      if (!is_finite(f)) return whole_line(p);
    }
    // For base [2, 3] and exponent [-1, 2] the corners are 1/2, 4, 1/3 and 9, so the result
    // encloses [1/3, 9].
    return from_endpoints(least(v.data(), 4), greatest(v.data(), 4), p).underflow_checked(watch.tripped());
  }
  // A base that reaches below zero has real powers throughout only for integer exponents. So the
  // exponent must be a single integer that fits a long, and any other case falls through to the
  // whole line.
  if (is_finite(exponent.mid_) && mpfr_zero_p(exponent.rad_.get()) && mpfr_integer_p(el.get()) &&
      mpfr_fits_slong_p(el.get(), MPFR_RNDN)) {
    return powi(base, mpfr_get_si(el.get(), MPFR_RNDN));
  }
  return whole_line(p);
}

}  // namespace vantorel
