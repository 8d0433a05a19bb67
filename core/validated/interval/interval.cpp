// Interval operations. Each endpoint is one MPFR call with the rounding
// direction of its side, so the result holds every true value.
#include "core/validated/interval/interval.hpp"

#include <utility>

#include "core/ball/float_ops.hpp"

namespace vantorel {
namespace {

using Fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Dir = Interval::Direction;

mpfr_rnd_t rnd(Dir d) { return d == Dir::Down ? MPFR_RNDD : MPFR_RNDU; }

// x is read at its full precision; the one rounding is that of the result to prec.
BigFloat apply(Fn f, const BigFloat& x, mpfr_rnd_t r, std::uint32_t prec) {
  BigFloat y(prec);
  f(y.get(), x.get(), r);
  return y;
}

// [f(lo)↓, f(hi)↑] for an increasing f, [f(hi)↓, f(lo)↑] for a decreasing one.
std::optional<Interval> monotone(const Interval& x, Fn f, bool increasing = true) {
  // Looks at the two ends and nowhere between, so the caller must know that f is monotone on the
  // whole of x.
  const BigFloat& a = increasing ? x.lo : x.hi;
  const BigFloat& b = increasing ? x.hi : x.lo;
  return Interval::make(apply(f, a, MPFR_RNDD, x.prec), apply(f, b, MPFR_RNDU, x.prec), x.prec);
}

// Strict, as is above, so that an end exactly on a domain limit such as ±1 is still accepted.
bool below(const BigFloat& x, long v) { return mpfr_cmp_si(x.get(), v) < 0; }
bool above(const BigFloat& x, long v) { return mpfr_cmp_si(x.get(), v) > 0; }

BigFloat negated(const BigFloat& x, std::uint32_t prec) {
  BigFloat y(prec);
  mpfr_neg(y.get(), x.get(), MPFR_RNDN);  // exact at the interval's own precision
  return y;
}

BigFloat power(const BigFloat& x, unsigned long n, mpfr_rnd_t r, std::uint32_t prec) {
  BigFloat y(prec);
  mpfr_pow_ui(y.get(), x.get(), n, r);
  return y;
}

int sin_fn(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t r) { return mpfr_sin(y, x, r); }
int cos_fn(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t r) { return mpfr_cos(y, x, r); }

}  // namespace

std::optional<Interval> Interval::make(BigFloat lo, BigFloat hi, std::uint32_t prec) {
  // The result is dropped: the call is made for its check of prec.
  ball::guarded(prec, 32);
  // NaN needs its own test, since MPFR's ordered comparisons are false for NaN and the order test
  // would let it through. Equal ends pass, and so do infinite ones.
  if (lo.is_nan() || hi.is_nan() || mpfr_greater_p(lo.get(), hi.get())) return std::nullopt;
  return Interval{std::move(lo), std::move(hi), prec};
}

std::optional<Interval> Interval::from_f64(std::uint32_t prec, double x) {
  ball::guarded(prec, 32);
  // Both ends are the same nearest float, so the interval holds x itself only if x fits in prec
  // bits, as the constants 0 and 1 do.
  return make(ball::float_from_d(x, prec), ball::float_from_d(x, prec), prec);
}

std::optional<Interval> Interval::outward(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  ball::guarded(prec, 32);
  return make(ball::round_float(lo, prec, MPFR_RNDD), ball::round_float(hi, prec, MPFR_RNDU), prec);
}

std::optional<BigFloat> Interval::endpoint_product(const BigFloat& x, const BigFloat& y, Direction d,
                                                   std::uint32_t prec) {
  BigFloat p(prec);
  // MPFR gives NaN for 0·∞. An infinite end stands for finite values without bound, and 0 times
  // any of them is 0, so 0 is the right end for the product set.
  if ((mpfr_zero_p(x.get()) && mpfr_inf_p(y.get())) || (mpfr_inf_p(x.get()) && mpfr_zero_p(y.get()))) {
    mpfr_set_zero(p.get(), 1);
    return p;
  }
  mpfr_mul(p.get(), x.get(), y.get(), rnd(d));
  if (p.is_nan()) return std::nullopt;
  return p;
}

std::optional<Interval> Interval::add(const Interval& a, const Interval& b) {
  // b may have another precision: its ends enter the sum exactly and the result is rounded at
  // a.prec. Ends that meet as ∞ − ∞ become NaN, which make turns into none.
  BigFloat lo(a.prec), hi(a.prec);
  mpfr_add(lo.get(), a.lo.get(), b.lo.get(), MPFR_RNDD);
  mpfr_add(hi.get(), a.hi.get(), b.hi.get(), MPFR_RNDU);
  return make(std::move(lo), std::move(hi), a.prec);
}

std::optional<Interval> Interval::mul(const Interval& a, const Interval& b) {
  // The extremes of x·y lie at corners, and the signs decide which, so all four are tried. Each
  // corner is rounded both ways, since it may become either end: [−2, 3]·[−5, 4] has corners 10,
  // −8, −15, 12 and gives [−15, 12].
  std::optional<BigFloat> lo, hi;
  for (const BigFloat* x : {&a.lo, &a.hi})
    for (const BigFloat* y : {&b.lo, &b.hi}) {
      auto down = endpoint_product(*x, *y, Dir::Down, a.prec);
      auto up = endpoint_product(*x, *y, Dir::Up, a.prec);
      if (!down || !up) return std::nullopt;
      if (!lo || mpfr_less_p(down->get(), lo->get())) lo = std::move(down);
      if (!hi || mpfr_greater_p(up->get(), hi->get())) hi = std::move(up);
    }
  return make(std::move(*lo), std::move(*hi), a.prec);
}

std::optional<Interval> Interval::recip(const Interval& x) {
  const bool lo0 = mpfr_zero_p(x.lo.get()), hi0 = mpfr_zero_p(x.hi.get());
  auto inv = [&](const BigFloat& v, mpfr_rnd_t r) {
    BigFloat y(x.prec);
    mpfr_ui_div(y.get(), 1, v.get(), r);
    return y;
  };
  if (lo0 && hi0) return std::nullopt;
  // With 0 strictly inside, 1/x is unbounded on both sides, so the enclosure is the whole line.
  if (mpfr_sgn(x.lo.get()) < 0 && mpfr_sgn(x.hi.get()) > 0)
    return make(ball::neg_inf_float(x.prec), ball::pos_inf_float(x.prec), x.prec);
  // With 0 at one end, the infinity is written directly, because dividing by an MPFR zero would
  // take its sign from the sign of the zero.
  if (lo0) return make(inv(x.hi, MPFR_RNDD), ball::pos_inf_float(x.prec), x.prec);
  if (hi0) return make(ball::neg_inf_float(x.prec), inv(x.lo, MPFR_RNDU), x.prec);
  // On one side of 0 the reciprocal decreases, so the ends swap: [2, 4] gives [0.25, 0.5].
  return make(inv(x.hi, MPFR_RNDD), inv(x.lo, MPFR_RNDU), x.prec);
}

std::optional<Interval> Interval::powi(const Interval& x, std::int64_t n) {
  if (n == 0) return from_f64(x.prec, 1.0);
  if (n < 0) {
    // −n would overflow for this value.
    if (n == INT64_MIN) return std::nullopt;
    auto p = powi(x, -n);
    if (!p) return std::nullopt;
    // recip deals with a power that reaches 0: [−2, 3] to the −2 goes through [0, 9] to [1/9, +∞].
    return recip(*p);
  }
  // Keeps the cast below lossless even where unsigned long has 32 bits.
  if (n >= (std::int64_t{1} << 32)) return std::nullopt;
  const auto u = static_cast<unsigned long>(n);
  // Odd powers increase on the whole line, even ones from 0 upward.
  if (u % 2 == 1 || mpfr_sgn(x.lo.get()) >= 0)
    return make(power(x.lo, u, MPFR_RNDD, x.prec), power(x.hi, u, MPFR_RNDU, x.prec), x.prec);
  // Even powers decrease up to 0, so the ends swap: [−3, −2] squared is [4, 9].
  if (mpfr_sgn(x.hi.get()) <= 0)
    return make(power(x.hi, u, MPFR_RNDD, x.prec), power(x.lo, u, MPFR_RNDU, x.prec), x.prec);
  // An even power across 0 has its minimum 0 inside and its maximum at the end farther from 0:
  // [−2, 3] squared is [0, 9]. Both candidates are rounded up, as either may become the upper end.
  BigFloat a = power(x.lo, u, MPFR_RNDU, x.prec), b = power(x.hi, u, MPFR_RNDU, x.prec);
  return make(ball::zero_float(x.prec), mpfr_less_p(a.get(), b.get()) ? std::move(b) : std::move(a), x.prec);
}

std::optional<Interval> Interval::abs(const Interval& x) {
  if (mpfr_sgn(x.lo.get()) >= 0) return x;
  if (mpfr_sgn(x.hi.get()) <= 0) return make(negated(x.hi, x.prec), negated(x.lo, x.prec), x.prec);
  BigFloat a = negated(x.lo, x.prec);
  // Across 0 the minimum is 0 and the maximum the larger magnitude: [−5, 3] gives [0, 5].
  return make(ball::zero_float(x.prec), mpfr_less_p(a.get(), x.hi.get()) ? x.hi : std::move(a), x.prec);
}

std::optional<Interval> Interval::exp(const Interval& x) { return monotone(x, mpfr_exp); }
std::optional<Interval> Interval::erf(const Interval& x) { return monotone(x, mpfr_erf); }
std::optional<Interval> Interval::erfc(const Interval& x) { return monotone(x, mpfr_erfc, false); }
std::optional<Interval> Interval::atan(const Interval& x) { return monotone(x, mpfr_atan); }
std::optional<Interval> Interval::sinh(const Interval& x) { return monotone(x, mpfr_sinh); }
std::optional<Interval> Interval::tanh(const Interval& x) { return monotone(x, mpfr_tanh); }
std::optional<Interval> Interval::asinh(const Interval& x) { return monotone(x, mpfr_asinh); }

std::optional<Interval> Interval::sqrt(const Interval& x) {
  if (mpfr_sgn(x.lo.get()) < 0) return std::nullopt;
  return monotone(x, mpfr_sqrt);
}

std::optional<Interval> Interval::acosh(const Interval& x) {
  if (below(x.lo, 1)) return std::nullopt;
  return monotone(x, mpfr_acosh);
}

std::optional<Interval> Interval::asin(const Interval& x) {
  // An interval partly outside the domain is refused whole, not cut back to it: [0.5, 1.5] gives
  // none.
  if (below(x.lo, -1) || above(x.hi, 1)) return std::nullopt;
  return monotone(x, mpfr_asin);
}

std::optional<Interval> Interval::acos(const Interval& x) {
  if (below(x.lo, -1) || above(x.hi, 1)) return std::nullopt;
  return monotone(x, mpfr_acos, false);
}

std::optional<Interval> Interval::atanh(const Interval& x) {
  if (below(x.lo, -1) || above(x.hi, 1)) return std::nullopt;
  return monotone(x, mpfr_atanh);  // ±1 gives ±∞
}

std::optional<Interval> Interval::log(const Interval& x) {
  if (mpfr_sgn(x.lo.get()) < 0) return std::nullopt;
  if (mpfr_zero_p(x.lo.get())) {
    // Both ends at −∞ still work in a power: exp takes them back to 0, so 0^(1/2) evaluates to [0,
    // 0].
    if (mpfr_zero_p(x.hi.get())) return make(ball::neg_inf_float(x.prec), ball::neg_inf_float(x.prec), x.prec);
    return make(ball::neg_inf_float(x.prec), apply(mpfr_log, x.hi, MPFR_RNDU, x.prec), x.prec);
  }
  return monotone(x, mpfr_log);
}

std::optional<Interval> Interval::cosh(const Interval& x) {
  if (mpfr_sgn(x.lo.get()) >= 0) return monotone(x, mpfr_cosh);
  if (mpfr_sgn(x.hi.get()) <= 0) return monotone(x, mpfr_cosh, false);
  // cosh has its minimum 1 at 0, inside x, and its maximum at one of the ends: [−1, 2] gives [1,
  // cosh 2] with the upper end rounded up.
  BigFloat a = apply(mpfr_cosh, x.lo, MPFR_RNDU, x.prec), b = apply(mpfr_cosh, x.hi, MPFR_RNDU, x.prec);
  return make(ball::float_from_si(1, x.prec), mpfr_less_p(a.get(), b.get()) ? std::move(b) : std::move(a), x.prec);
}

std::optional<Interval> Interval::sin_cos(const Interval& x, Trig which) {
  // An infinite end leaves no usable midpoint or half-width.
  if (mpfr_inf_p(x.lo.get()) || mpfr_inf_p(x.hi.get())) return std::nullopt;
  const std::uint32_t w = ball::guarded(x.prec, 32);
  BigFloat m(w);
  mpfr_add(m.get(), x.lo.get(), x.hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  // m need not be the exact centre: the distances below are measured from this rounded value, so
  // its error goes into r.
  m = ball::round_float(m, x.prec);
  // r bounds the distance from m to every point of x.
  BigFloat r(x.prec), s(x.prec);
  mpfr_sub(r.get(), m.get(), x.lo.get(), MPFR_RNDU);
  mpfr_sub(s.get(), x.hi.get(), m.get(), MPFR_RNDU);
  // The larger distance is kept, because rounding m can leave it nearer to one end.
  if (mpfr_less_p(r.get(), s.get())) r = std::move(s);
  const Fn f = which == Trig::Sin ? sin_fn : cos_fn;
  BigFloat lo = apply(f, m, MPFR_RNDD, x.prec), hi = apply(f, m, MPFR_RNDU, x.prec);
  // Neither sin nor cos moves by more than its argument does, so widening the value at m by r
  // covers all of x. For sin over [0, 0.2], m and r are about 0.1 and the result is about
  // [−0.0002, 0.1998], against a true range of about [0, 0.1987].
  mpfr_sub(lo.get(), lo.get(), r.get(), MPFR_RNDD);
  mpfr_add(hi.get(), hi.get(), r.get(), MPFR_RNDU);
  // A wide x pushes the ends far outside the range of sin and cos; over [0, 10], r is 5 and the
  // clamps give [−1, 1].
  if (below(lo, -1)) mpfr_set_si(lo.get(), -1, MPFR_RNDN);
  if (above(hi, 1)) mpfr_set_si(hi.get(), 1, MPFR_RNDN);
  return make(std::move(lo), std::move(hi), x.prec);
}

}  // namespace vantorel
