// Ball arithmetic: corner cases, and a property test that the
// exact result of random operations on exact points of random balls lies in
// the result ball.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "core/ball/arb_ball.hpp"
#include "core/ball/float_ops.hpp"
#include "core/common/panic.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::exact;
using testing::interval;
using testing::kInf;
using testing::kNaN;

BigRat rat(long n, long d) { return BigRat(BigInt(n), BigInt(d)); }

// The conversion is exact because a finite float is a dyadic rational. The argument must be
// finite: MPFR yields 0 for NaN and infinity.
BigRat rat_of(const BigFloat& f) {
  BigRat q;
  mpfr_get_q(q.get(), f.get());
  return q;
}

// mpfr_cmp_q compares without rounding, so the test needs no tolerance. A point equal to an
// endpoint counts as inside.
bool contains(const ArbBall& b, const BigRat& q) {
  return mpfr_cmp_q(b.lower().get(), q.get()) <= 0 && mpfr_cmp_q(b.upper().get(), q.get()) >= 0;
}

// There is one accepted form of the whole line: midpoint +0 and radius +infinity. mpfr_zero_p is
// also true for -0, hence the separate sign test.
bool is_canonical_whole_line(const ArbBall& b) {
  return b.is_whole_line() && mpfr_zero_p(b.mid().get()) && !mpfr_signbit(b.mid().get()) &&
         mpfr_inf_p(b.rad().get()) && mpfr_sgn(b.rad().get()) > 0;
}

// ---- construction (with the mend: exact inputs are always enclosed) ---------

TEST(BallArith, ConstructorsEncloseTheirExactInput) {
  // A double at 53 bits or more is exact.
  EXPECT_TRUE(ArbBall::from_f64(0.1, 53).is_exact());
  // At 24 bits the midpoint is rounded; the radius covers the rounding.
  const ArbBall low = ArbBall::from_f64(0.1, 24);
  EXPECT_FALSE(low.is_exact());
  EXPECT_TRUE(contains(low, rat_of(BigFloat::from_double(0.1, 53))));
  // 0.1 lies in [2^-4, 2^-3), where 24-bit floats are 2^-27 apart, so rounding loses at most
  // 2^-28, about 3.7e-9. The limit is about 6.0e-9 and leaves little room for a needlessly wide
  // radius.
  EXPECT_LT(low.rad_f64(), 0.1 * 0x1p-24);

  // 1/3 at 53 bits: the radius is |1/3 - mid| rounded up, about 2^-55.
  const ArbBall third = ArbBall::from_rational(rat(1, 3), 53);
  EXPECT_TRUE(contains(third, rat(1, 3)));
  // The lower limit shows that the rounding error is really recorded, the upper one that it is not
  // inflated.
  EXPECT_GT(third.rad_f64(), 0x1p-57);
  EXPECT_LT(third.rad_f64(), 0x1p-54);
  EXPECT_TRUE(ArbBall::from_rational(rat(3, 4), 2).is_exact());
  // Three bits space floats 0.5 apart near 3, so -22/7 rounds to -3 and the radius must cover the
  // remaining 1/7.
  EXPECT_TRUE(contains(ArbBall::from_rational(rat(-22, 7), 3), rat(-22, 7)));

  // new: the midpoint's rounding is added to |rad|, which is rounded up.
  const ArbBall n = ArbBall::new_(0.1, -1e-30, 20);
  // The expected ends are computed as rationals from the doubles actually passed, since neither
  // 0.1 nor 1e-30 is exactly the decimal written.
  const BigRat tenth = rat_of(BigFloat::from_double(0.1, 53));
  const BigRat eps = rat_of(BigFloat::from_double(1e-30, 53));
  BigRat lo, hi;
  mpq_sub(lo.get(), tenth.get(), eps.get());
  mpq_add(hi.get(), tenth.get(), eps.get());
  EXPECT_TRUE(contains(n, lo));
  EXPECT_TRUE(contains(n, hi));
  EXPECT_EQ(ArbBall::new_(1.5, 0.25, 53).rad_f64(), 0.25);
  // A NaN midpoint, an infinite radius and an infinite midpoint all lead to the same canonical
  // form.
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::new_(kNaN, 0.0, 53)));
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::new_(1.0, kInf, 53)));
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::from_f64(-kInf, 53)));
}

TEST(BallArith, FloatsEndpointsAndHulls) {
  // The value needs more than 100 bits, so each precision in the loop has to round it and the
  // radius must make up for the loss.
  BigFloat x(200);
  mpfr_set_str(x.get(), "2.718281828459045235360287471352662497757", 10, MPFR_RNDN);
  for (std::uint32_t p : {8u, 53u, 100u}) {
    for (const ArbBall& b : {ArbBall::from_float(x, p), ArbBall::enclose_float(x, p)}) {
      EXPECT_LE(mpfr_cmp(b.lower().get(), x.get()), 0) << p;
      EXPECT_GE(mpfr_cmp(b.upper().get(), x.get()), 0) << p;
    }
  }
  const ArbBall s = ArbBall::span(BigFloat::from_double(-1.0, 53), BigFloat::from_double(3.0, 53), 53);
  EXPECT_LE(s.lower_f64(), -1.0);
  EXPECT_GE(s.upper_f64(), 3.0);
  const ArbBall h = ArbBall::hull(exact(-5.0), interval(1.0, 2.0, 80));
  // The hull carries the 80 bits of its second operand.
  EXPECT_EQ(h.prec(), 80u);
  EXPECT_LE(h.lower_f64(), -5.0);
  EXPECT_GE(h.upper_f64(), 2.0);
  EXPECT_TRUE(ArbBall::hull(exact(1.0), ArbBall::whole_line(53)).is_whole_line());
  // The ball is centred on 0 and covers both signs: -2.5 gives at least [-2.5, 2.5].
  const ArbBall c = ArbBall::centered(BigFloat::from_double(-2.5, 53), 53);
  EXPECT_TRUE(mpfr_zero_p(c.mid().get()));
  EXPECT_LE(c.lower_f64(), -2.5);
  EXPECT_GE(c.upper_f64(), 2.5);
  // The double views round outward, the display views to nearest.
  const ArbBall third = ArbBall::from_rational(rat(1, 3), 100);
  // Compared as rationals, because the double nearest to 1/3 lies below it: an upper view rounded
  // to nearest would end short of 1/3, and a comparison with 1.0 / 3 would not notice.
  EXPECT_LE(mpq_cmp(rat_of(BigFloat::from_double(third.lower_f64(), 53)).get(), rat(1, 3).get()), 0);
  EXPECT_GE(mpq_cmp(rat_of(BigFloat::from_double(third.upper_f64(), 53)).get(), rat(1, 3).get()), 0);
  EXPECT_EQ(third.mid_f64(), 1.0 / 3);
}

TEST(BallArith, WholeLineTestsAndMagnitudes) {
  const ArbBall w = ArbBall::whole_line(53);
  EXPECT_TRUE(mpfr_inf_p(w.upper().get()) && mpfr_sgn(w.upper().get()) > 0);
  EXPECT_TRUE(mpfr_inf_p(w.lower().get()) && mpfr_sgn(w.lower().get()) < 0);
  EXPECT_TRUE(w.contains_f64(1e308));
  // The whole line accepts even NaN, while a finite ball rejects it.
  EXPECT_TRUE(w.contains_f64(kNaN));
  EXPECT_FALSE(w.is_exact());
  EXPECT_FALSE(exact(1.0).contains_f64(kNaN));
  EXPECT_TRUE(exact(1.0).is_exact());
  EXPECT_TRUE(interval(-1.0, 1.0).contains_zero());
  EXPECT_FALSE(interval(0.5, 1.0).contains_zero());

  // [-1, 2] holds 0, so the least absolute value is 0 although neither end is.
  EXPECT_TRUE(mpfr_zero_p(interval(-1.0, 2.0).mag_lower().get()));
  const ArbBall two_three = ArbBall::from_parts(BigFloat::from_double(2.5, 53),
                                                BigFloat::from_double(0.5, 53), 53);
  // The ball is [2, 3]. The lower bound of the magnitude is reduced by the relative amount 2^-51,
  // so it stays below the true 2; the upper bounds may only err upwards.
  EXPECT_EQ(mpfr_get_d(two_three.mag_lower().get(), MPFR_RNDN), 2.0 * (1 - 0x1p-51));
  EXPECT_GE(mpfr_get_d(two_three.mag_upper().get(), MPFR_RNDN), 3.0);
  EXPECT_GE(mpfr_get_d(two_three.width_upper().get(), MPFR_RNDN), 1.0);
  // Negation gives [-3, -2]. Magnitude ignores the sign, and 1.99 leaves room for the slack.
  EXPECT_GE(mpfr_get_d(ArbBall::neg(two_three.clone()).mag_lower().get(), MPFR_RNDN), 1.99);
}

// ---- arithmetic corner cases ------------------------------------------------

TEST(BallArith, SumProductAndNegation) {
  const ArbBall three = ArbBall::add(exact(1.0), exact(2.0));
  EXPECT_EQ(three.mid_f64(), 3.0);
  // At 53 bits a sum is widened by 2^-51 of its midpoint, even when it is exact: 1 + 2 gets radius
  // 3 * 2^-51. The widening is relative, so 0 + 0 gets none and remains exact.
  EXPECT_EQ(three.rad_f64(), 3 * 0x1p-51);
  EXPECT_TRUE(ArbBall::add(exact(0.0), exact(0.0)).is_exact());
  EXPECT_EQ(ArbBall::sub(exact(1.0), exact(2.0)).mid_f64(), -1.0);
  // With mixed precisions the result takes the larger, here 90.
  EXPECT_EQ(ArbBall::add(exact(1.0, 24), exact(1.0, 90)).prec(), 90u);

  // In floating point 0 times infinity is NaN; the product must be the whole line instead.
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::mul(exact(0.0), ArbBall::whole_line(53))));
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::neg(ArbBall::whole_line(53))));
  // A product of exact balls is widened like a sum.
  EXPECT_EQ(ArbBall::mul(exact(1.0), exact(2.0)).rad_f64(), 2 * 0x1p-51);
  // Overflow gives the whole line, never a NaN endpoint.
  BigFloat big(53);
  // A float below 2^emax is the most MPFR can hold, so 2^(emax - 1) is its largest power of two
  // and squaring it must overflow.
  mpfr_set_ui_2exp(big.get(), 1, mpfr_get_emax() - 1, MPFR_RNDN);
  const ArbBall b = ArbBall::from_parts(big, BigFloat::from_double(0.0, 53), 53);
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::mul(b.clone(), b.clone())));
}

TEST(BallArith, Quotient) {
  // A divisor that holds 0 has no bounded quotient, and div then returns an empty optional. This
  // covers 0 inside the ball, as the only point, and in the whole line.
  EXPECT_FALSE(ArbBall::div(exact(1.0), interval(-1.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::div(exact(1.0), exact(0.0)).has_value());
  EXPECT_FALSE(ArbBall::div(exact(1.0), ArbBall::whole_line(53)).has_value());
  // A ball whose lower end is exactly 0.
  EXPECT_FALSE(ArbBall::div(exact(1.0), interval(0.0, 1.0)).has_value());
  // An unbounded dividend is not a refusal: the optional is filled and holds the whole line.
  const auto w = ArbBall::div(ArbBall::whole_line(53), exact(2.0));
  ASSERT_TRUE(w.has_value());
  EXPECT_TRUE(is_canonical_whole_line(*w));
  const auto q = ArbBall::div(exact(1.0), exact(3.0));
  ASSERT_TRUE(q.has_value());
  EXPECT_TRUE(contains(*q, rat(1, 3)));
  const auto r = ArbBall::div(interval(1.0, 2.0), interval(-4.0, -2.0));
  ASSERT_TRUE(r.has_value());
  // The extremes are 2 / -2 = -1 and 1 / -4 = -0.25, so the ends come from different corners.
  EXPECT_LE(r->lower_f64(), -1.0);
  EXPECT_GE(r->upper_f64(), -0.25);
}

TEST(BallArith, Powers) {
  const ArbBall w = ArbBall::whole_line(53);
  // x^0 is 1 for each real x, so even the whole line gives an exact 1.
  EXPECT_TRUE(ArbBall::powi(w, 0).is_exact());
  EXPECT_EQ(ArbBall::powi(w, 0).mid_f64(), 1.0);
  // The even power has its minimum inside the ball: the square of [-1, 2] is [0, 4]. Squaring only
  // the ends would give [1, 4] and lose 0. The limits of 1e-14 keep the enclosure tight.
  const ArbBall sq = ArbBall::powi(interval(-1.0, 2.0), 2);
  EXPECT_LT(sq.lower_f64(), 0.0);
  EXPECT_GT(sq.lower_f64(), -1e-14);  // exactly 0 before the widening
  EXPECT_GE(sq.upper_f64(), 4.0);
  EXPECT_LT(sq.upper_f64(), 4.0 + 1e-14);
  // An odd power is monotone, so the ends alone decide: (-1)^3 = -1 and 2^3 = 8.
  const ArbBall cube = ArbBall::powi(interval(-1.0, 2.0), 3);
  EXPECT_LE(cube.lower_f64(), -1.0);
  EXPECT_GE(cube.upper_f64(), 8.0);
  // Exponents of this size give the whole line even for base 1, whose power is plainly 1. The
  // smallest int64 is included because its negation does not fit the type.
  for (std::int64_t n : {std::int64_t{1} << 32, -(std::int64_t{1} << 32),
                         std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_TRUE(is_canonical_whole_line(ArbBall::powi(exact(1.0), n))) << n;
  }
  // The base holds 0, near which a negative power is unbounded.
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::powi(interval(-1.0, 1.0), -2)));
  EXPECT_TRUE(contains(ArbBall::powi(exact(3.0), -2), rat(1, 9)));

  // Unlike powi with exponent 0, the result only has to contain 1 and is not exact.
  const ArbBall p0 = ArbBall::pow(interval(0.0, 1.0), exact(0.0));
  EXPECT_TRUE(p0.contains_f64(1.0));
  EXPECT_FALSE(p0.is_exact());
  // An exact integer exponent permits a base that reaches below 0; with 0.5 the same base has no
  // real power on its negative part.
  const ArbBall p3 = ArbBall::pow(interval(-1.0, 1.0), exact(3.0));
  EXPECT_EQ(p3.lower_f64() <= -1.0 && p3.upper_f64() >= 1.0, true);
  EXPECT_FALSE(p3.is_whole_line());
  EXPECT_TRUE(is_canonical_whole_line(ArbBall::pow(interval(-1.0, 1.0), exact(0.5))));
  // The extremes lie at corners of the two balls: 2^-1 = 0.5 and 2^1 = 2, while base 1 gives 1
  // throughout.
  const ArbBall span = ArbBall::pow(interval(1.0, 2.0), interval(-1.0, 1.0));
  EXPECT_LE(span.lower_f64(), 0.5);
  EXPECT_GT(span.lower_f64(), 0.5 - 1e-14);
  EXPECT_GE(span.upper_f64(), 2.0);
  EXPECT_LT(span.upper_f64(), 2.0 + 1e-14);
  EXPECT_TRUE(ArbBall::pow(w, exact(2.0)).is_whole_line());
  // 2^2000000000 is beyond MPFR's default exponent range, which ends near 2^30.
  EXPECT_TRUE(ArbBall::pow(exact(2.0), interval(2000000000.0, 2000000001.0)).is_whole_line());
}

// Results below MPFR's least positive float round to 0; the ball must still
// reach the true (nonzero) value, whose sign is known in each case.
TEST(BallArith, ResultsBelowTheFloatRangeAreNotExactZeros) {
  // t = 2^(emin/2 + 8): representable, while t·t, t/2^(-emin/2) and
  // (1/2)^(2^31) are not.
  const long half = mpfr_get_emin() / 2;
  BigFloat t(53), big(53);
  mpfr_set_ui_2exp(t.get(), 1, half + 8, MPFR_RNDN);
  mpfr_set_ui_2exp(big.get(), 1, -half, MPFR_RNDN);
  const ArbBall tb = ArbBall::from_parts(ball::clone_float(t), ball::zero_float(53), 53);
  const ArbBall bb = ArbBall::from_parts(ball::clone_float(big), ball::zero_float(53), 53);
  const ArbBall minus_one = exact(-1.0);
  const ArbBall cases[] = {
      ArbBall::mul(tb, tb),
      *ArbBall::div(tb, bb),
      ArbBall::powi(exact(0.5), std::int64_t{1} << 31),
      ArbBall::pow(exact(0.5), exact(2147483648.5)),
      ArbBall::exp(exact(-2e9)),
      ArbBall::erfc(exact(1e5)),
  };
  // The true values are strictly positive, so an upper end of 0 would already exclude them.
  // Multiplying by -1 checks that the positive reach survives a further operation and appears as a
  // negative lower end.
  for (const ArbBall& b : cases) {
    EXPECT_FALSE(b.is_exact());
    EXPECT_GT(mpfr_sgn(b.upper().get()), 0);
    EXPECT_LT(mpfr_sgn(ArbBall::mul(b, minus_one).lower().get()), 0);
  }
  // The watch restores a flag raised before it, so an enclosing watch still sees it.
  mpfr_clear_underflow();
  {
    // The inner watch opens and closes after the product has raised the flag. If closing it left
    // the flag cleared, the outer watch would report nothing.
    const ball::UnderflowWatch outer;
    (void)ArbBall::mul(tb, tb);
    { const ball::UnderflowWatch inner; }
    EXPECT_TRUE(outer.tripped());
  }
  // The underflow flag is MPFR state that outlives this test, so it is lowered again for whatever
  // runs next.
  mpfr_clear_underflow();
}

TEST(BallArith, PrecisionOutOfRangePanics) {
  EXPECT_THROW(ArbBall::from_f64(1.0, 0), Panic);
  EXPECT_THROW(ArbBall::new_(1.0, 0.0, 0), Panic);
  EXPECT_THROW(ArbBall::from_rational(rat(1, 2), 0), Panic);
  EXPECT_THROW(ArbBall::pi(0), Panic);
  // The guard bits would no longer fit 32 bits.
  const std::uint32_t top = std::numeric_limits<std::uint32_t>::max() - 8;
  EXPECT_THROW(ArbBall::from_endpoints(BigFloat::from_double(1.0, 53), BigFloat::from_double(1.0, 53), top),
               Panic);
  EXPECT_THROW(ArbBall::from_float(BigFloat::from_double(1.0, 53), top), Panic);
  // The first assertion already demands that this call throws, so only the message is checked
  // here.
  try {
    ArbBall::from_f64(1.0, 0);
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "precision out of range");
  }
}

// ---- property: exact results lie in the result balls --------------------------

struct Sample {
  // The enclosure handed to the ball operations.
  ArbBall ball;
  BigRat point;  // an exact point of the ball
  bool dyadic;   // the point is a dyadic rational (exact in MPFR)
};

class RandomBalls {
 public:
  // The seed fixes the engine's number stream. The mapping by uniform_int_distribution is left to
  // the standard library, so a failing case repeats on the same toolchain but may differ on
  // another.
  explicit RandomBalls(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t precision() {
    static constexpr std::uint32_t kPrecs[] = {8, 24, 53, 64, 128, 300};
    return kPrecs[pick(0, 5)];
  }

  // The branches cover different constructors, so errors in how a ball is built are exercised
  // together with errors in the arithmetic.
  Sample next() {
    const std::uint32_t p = precision();
    switch (pick(0, 3)) {
      case 0: {  // a rational ball
        BigRat q = rat(pick(-(1L << 40), 1L << 40), pick(1, 1L << 20));
        // The point is the rational itself, usually not representable in binary, so it is marked
        // as not dyadic and the real power case skips it.
        return {ArbBall::from_rational(q, p), q, false};
      }
      case 1: {  // dyadic midpoint and radius, a point anywhere inside
        const double mid = std::ldexp(static_cast<double>(pick(-(1L << 40), 1L << 40)), pick(-50, 0));
        // About one ball in four has radius 0; the others have radii from 2^-60 up to 4.
        const double rad = pick(0, 3) == 0 ? 0.0 : std::ldexp(static_cast<double>(pick(1, 1L << 20)), pick(-60, -18));
        // The midpoint is stored with at least 53 bits even when p is 8 or 24, so the double is
        // held exactly and agrees with the value point_in starts from.
        ArbBall b = ArbBall::from_parts(BigFloat::from_double(mid, p < 53 ? 53 : p),
                                        BigFloat::from_double(rad, 53), p);
        return {std::move(b), point_in(mid, rad), true};
      }
      case 2: {  // a double at low precision
        // Integers up to 2^52 are exact in a double and scaling by a power of two keeps them so.
        // Most need more than 8 or 24 bits, which forces the constructor to round.
        const double x = std::ldexp(static_cast<double>(pick(-(1L << 52), 1L << 52)), pick(-60, 0));
        return {ArbBall::from_f64(x, pick(0, 1) ? 8 : 24), point_in(x, 0.0), true};
      }
      default: {  // the Python constructor
        const double mid = std::ldexp(static_cast<double>(pick(-(1L << 52), 1L << 52)), pick(-52, 0));
        const double rad = std::ldexp(static_cast<double>(pick(0, 1L << 20)), pick(-70, -10));
        return {ArbBall::new_(mid, rad, p), point_in(mid, rad), true};
      }
    }
  }

  long pick(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }

 private:
  // mid + t·rad for t = k/1024 in [-1, 1], exact.
  BigRat point_in(double mid, double rad) {
    BigRat m = rat_of(BigFloat::from_double(mid, 53));
    BigRat r = rat_of(BigFloat::from_double(rad, 53));
    // One draw in three takes an end of the ball, k = 1024 or -1024, where a missing outward
    // rounding shows first. Otherwise, with mid 1, rad 0.5 and k = -512, t is -1/2 and the point
    // is 0.75.
    const long k = pick(0, 2) == 0 ? (pick(0, 1) ? 1024 : -1024) : pick(-1024, 1024);
    BigRat t = rat(k, 1024);
    mpq_mul(r.get(), r.get(), t.get());
    mpq_add(m.get(), m.get(), r.get());
    return m;
  }

  std::mt19937_64 rng_;
};

TEST(BallArith, RandomOperationsEncloseExactResults) {
  RandomBalls gen(12345);
  // done counts the rounds that were actually judged and whole those that ended in the whole line;
  // rounds skipped by a precondition enter neither.
  int whole = 0, done = 0;
  for (int i = 0; i < 10000; ++i) {
    Sample a = gen.next(), b = gen.next();
    BigRat exact_result;
    std::optional<ArbBall> result;
    const int op = static_cast<int>(gen.pick(0, 6));
    switch (op) {
      case 0:
        mpq_add(exact_result.get(), a.point.get(), b.point.get());
        result = ArbBall::add(a.ball, b.ball);
        break;
      case 1:
        mpq_sub(exact_result.get(), a.point.get(), b.point.get());
        result = ArbBall::sub(a.ball, b.ball);
        break;
      case 2:
        mpq_mul(exact_result.get(), a.point.get(), b.point.get());
        result = ArbBall::mul(a.ball, b.ball);
        break;
      case 3:
        // The quotient is formed before the exact one. If div succeeds, the divisor ball excludes
        // 0, so b.point is not 0 and mpq_div is defined. If it refuses, the ball must really
        // contain 0.
        result = ArbBall::div(a.ball, b.ball.clone());
        if (!result) {
          EXPECT_TRUE(b.ball.contains_zero()) << "quotient refused for a divisor away from 0";
          continue;
        }
        mpq_div(exact_result.get(), a.point.get(), b.point.get());
        break;
      case 4:
        mpq_neg(exact_result.get(), a.point.get());
        result = ArbBall::neg(a.ball);
        break;
      case 5: {  // integer power, also through pow with an exact exponent
        const long n = gen.pick(-7, 7);
        // A negative power of 0 does not exist, so the round is skipped. With n = 0 the code below
        // gives 1/1 for any point, including 0.
        if (n < 0 && mpq_sgn(a.point.get()) == 0) continue;
        mpz_t num, den;
        mpz_inits(num, den, nullptr);
        mpz_pow_ui(num, mpq_numref(a.point.get()), static_cast<unsigned long>(n < 0 ? -n : n));
        mpz_pow_ui(den, mpq_denref(a.point.get()), static_cast<unsigned long>(n < 0 ? -n : n));
        // A negative exponent swaps numerator and denominator. For (-2/3)^-3 the powers are -8 and
        // 27, the swap gives 27/-8, and canonicalizing moves the sign to give -27/8.
        mpq_set_num(exact_result.get(), n < 0 ? den : num);
        mpq_set_den(exact_result.get(), n < 0 ? num : den);
        mpq_canonicalize(exact_result.get());
        mpz_clears(num, den, nullptr);
        result = gen.pick(0, 1) ? ArbBall::powi(a.ball, n)
                                : ArbBall::pow(a.ball, ArbBall::from_f64(static_cast<double>(n), 53));
        break;
      }
      default: {  // real power of a positive dyadic point: a certified bracket
        // The base must be positive for a real power with an arbitrary exponent, and both points
        // must be dyadic so that they convert to floats without rounding.
        if (!a.dyadic || !b.dyadic || mpq_sgn(a.point.get()) <= 0) continue;
        // Keep the exponent moderate so the power stays in range.
        BigRat e = b.point;
        if (mpq_cmp_si(e.get(), 8, 1) > 0 || mpq_cmp_si(e.get(), -8, 1) < 0) continue;
        const ArbBall r = ArbBall::pow(a.ball, b.ball);
        // This branch does its own counting and checking and then continues, because the power is
        // generally irrational and leaves exact_result unset for the common check.
        ++done;
        if (r.is_whole_line()) {
          ++whole;
          continue;
        }
        // The generated dyadic points have steps no finer than 2^-80 and sizes near 2^52, so 4000
        // bits hold them exactly.
        BigFloat x(4000), y(4000), lo(3000), hi(3000);
        mpfr_set_q(x.get(), a.point.get(), MPFR_RNDN);  // dyadic: exact
        mpfr_set_q(y.get(), e.get(), MPFR_RNDN);
        // Rounding once down and once up brackets the true power. A result ball that covers both
        // ends covers the power itself; at 3000 bits the bracket is negligible beside results of
        // at most 300 bits.
        mpfr_pow(lo.get(), x.get(), y.get(), MPFR_RNDD);
        mpfr_pow(hi.get(), x.get(), y.get(), MPFR_RNDU);
        EXPECT_LE(mpfr_cmp(r.lower().get(), lo.get()), 0) << "pow lower end";
        EXPECT_GE(mpfr_cmp(r.upper().get(), hi.get()), 0) << "pow upper end";
        continue;
      }
    }
    ++done;
    ASSERT_TRUE(result.has_value());
    // The whole line contains everything and proves nothing, so it is counted apart instead of
    // passing as a success.
    if (result->is_whole_line()) {
      ++whole;
      continue;
    }
    EXPECT_TRUE(contains(*result, exact_result))
        << "op " << op << " lost the exact result " << exact_result.to_string();
  }
  // Guards the test itself: of 10000 rounds more than 7000 must have been judged, so the skips
  // cannot hollow it out.
  EXPECT_GT(done, 7000);
  EXPECT_LT(whole, done / 10);  // the enclosures are not vacuous
}

}  // namespace
}  // namespace vantorel
