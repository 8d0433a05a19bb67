// Ball elementary and special functions: corner cases, and a
// property test that mpmath's value at points of random balls (the ends and
// an interior point) lies in the result ball at 64, 128 and 512 bits. The
// points and values are written by data/gen_numeric_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "core/ball/arb_ball.hpp"
#include "core/common/panic.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::BallCase;
using testing::BallFn;
using testing::exact;
using testing::interval;
using testing::kInf;

// Entries with the same function, precision and ball should stand next to each other. The test
// below keeps just the latest result, so a scattered group would still be checked correctly but
// evaluated again at each return.
const BallCase kCases[] = {
#include "data/ball_function_reference.inc"
};

// Built once, on the first call. The lambdas give one signature to functions that return a ball
// and functions that may refuse, and they fix the extra argument of bessel_j (the order) and
// fresnel (the flag). A key has to match the function name in the reference data, and a new entry
// here also needs reference points, because the test compares the two sets at its end.
const std::map<std::string, BallFn>& functions() {
  static const std::map<std::string, BallFn> table = {
      {"sin", [](const ArbBall& x) { return ArbBall::sin(x); }},
      {"cos", [](const ArbBall& x) { return ArbBall::cos(x); }},
      {"tan", [](const ArbBall& x) { return ArbBall::tan(x); }},
      {"exp", [](const ArbBall& x) { return ArbBall::exp(x); }},
      {"log", [](const ArbBall& x) { return ArbBall::log(x); }},
      {"sqrt", [](const ArbBall& x) { return ArbBall::sqrt(x); }},
      {"sinh", [](const ArbBall& x) { return ArbBall::sinh(x); }},
      {"cosh", [](const ArbBall& x) { return ArbBall::cosh(x); }},
      {"tanh", [](const ArbBall& x) { return ArbBall::tanh(x); }},
      {"asin", [](const ArbBall& x) { return ArbBall::asin(x); }},
      {"acos", [](const ArbBall& x) { return ArbBall::acos(x); }},
      {"atan", [](const ArbBall& x) { return ArbBall::atan(x); }},
      {"asinh", [](const ArbBall& x) { return ArbBall::asinh(x); }},
      {"acosh", [](const ArbBall& x) { return ArbBall::acosh(x); }},
      {"atanh", [](const ArbBall& x) { return ArbBall::atanh(x); }},
      {"erf", [](const ArbBall& x) { return ArbBall::erf(x); }},
      {"erfc", [](const ArbBall& x) { return ArbBall::erfc(x); }},
      {"abs", [](const ArbBall& x) { return ArbBall::abs(x); }},
      {"floor", [](const ArbBall& x) { return ArbBall::floor(x); }},
      {"ceil", [](const ArbBall& x) { return ArbBall::ceil(x); }},
      {"gamma", [](const ArbBall& x) { return ArbBall::gamma(x); }},
      {"digamma", [](const ArbBall& x) { return ArbBall::digamma(x); }},
      {"trigamma", [](const ArbBall& x) { return ArbBall::trigamma(x); }},
      {"bessel_j0", [](const ArbBall& x) { return ArbBall::bessel_j(x, 0); }},
      {"bessel_j1", [](const ArbBall& x) { return ArbBall::bessel_j(x, 1); }},
      {"fresnels", [](const ArbBall& x) { return ArbBall::fresnel(x, true); }},
      {"fresnelc", [](const ArbBall& x) { return ArbBall::fresnel(x, false); }},
      {"dilog", [](const ArbBall& x) { return ArbBall::dilog(x); }},
  };
  return table;
}

TEST(BallFunctions, MpmathValuesLieInTheResultBalls) {
  // Evaluating each ball once per group of points keeps the run short.
  std::map<std::string, int> seen;
  // Starts empty, which no formatted key equals, so the first case fills result before anything
  // reads it.
  std::string last_key;
  std::optional<ArbBall> result;
  for (const BallCase& c : kCases) {
    auto fn = functions().find(c.function);
    ASSERT_NE(fn, functions().end()) << c.function;
    char key[160];
    // %a writes a double exactly, so balls whose midpoint or radius differ in the last bit get
    // different keys; a rounded decimal form could merge them and reuse the wrong result.
    std::snprintf(key, sizeof key, "%s %u %a %a", c.function, c.prec, c.mid, c.rad);
    if (key != last_key) {
      // The radius is held at 53 bits while the midpoint has the full
      // precision, as balls built by the Lipschitz functions are.
      const ArbBall x = ArbBall::from_parts(BigFloat::from_double(c.mid, c.prec),
                                            BigFloat::from_double(c.rad, 53), c.prec);
      result = fn->second(x);
      last_key = key;
      ++seen[c.function];
      ASSERT_TRUE(result.has_value()) << key << " refused inside the domain";
      EXPECT_EQ(result->prec(), c.prec) << key;
      if (c.rad == 0 && !result->is_whole_line()) {
        // A point ball gives a tight ball: a few units of 2^-prec.
        BigFloat ref(700), bound(64);
        mpfr_set_str(ref.get(), c.value, 10, MPFR_RNDN);
        mpfr_abs(bound.get(), ref.get(), MPFR_RNDU);
        // The allowance is relative to the value, but not below 2^-20. Without this floor a value
        // of 0 would demand a radius of 0.
        if (mpfr_cmp_d(bound.get(), 0x1p-20) < 0) mpfr_set_d(bound.get(), 0x1p-20, MPFR_RNDU);
        // The limit becomes max(|value|, 2^-20) · 2^(12 - prec): for a value of 1 at 64 bits the
        // radius may reach 2^-52. The cast keeps the exponent signed, since 12 minus an unsigned
        // 64 would wrap to a huge positive shift.
        mpfr_mul_2si(bound.get(), bound.get(), 12 - static_cast<long>(c.prec), MPFR_RNDU);
        EXPECT_LE(mpfr_cmp(result->rad().get(), bound.get()), 0)
            << key << ": radius " << result->rad_f64() << " for value " << c.value;
      }
    }
    // This part runs for each point, also when the ball is reused. 700 bits exceed the highest
    // tested precision of 512, so rounding the decimal string does not blur the comparison.
    BigFloat ref(700);
    ASSERT_EQ(mpfr_set_str(ref.get(), c.value, 10, MPFR_RNDN), 0) << c.value;
    EXPECT_LE(mpfr_cmp(result->lower().get(), ref.get()), 0) << key << " misses " << c.value;
    EXPECT_GE(mpfr_cmp(result->upper().get(), ref.get()), 0) << key << " misses " << c.value;
  }
  // Each name in seen was found in the table, so equal sizes mean that no table entry lacks
  // reference data.
  EXPECT_EQ(seen.size(), functions().size());
}

// ---- corner cases ---------------------------------------------------------------

const ArbBall kWhole = ArbBall::whole_line(53);

TEST(BallFunctions, LipschitzFunctions) {
  // The rounding allowance scales with the midpoint: at 53 bits it is |mid| · 2^-51. For sin(0)
  // that is 0, so the ball stays exact, while cos(0) = 1 below gets a radius of 2^-51.
  EXPECT_TRUE(ArbBall::sin(exact(0.0)).is_exact());
  const ArbBall c = ArbBall::cos(exact(0.0));
  EXPECT_EQ(c.mid_f64(), 1.0);
  EXPECT_EQ(c.rad_f64(), 0x1p-51);
  // An infinite radius is carried through: the result is the whole line, not the range [-1, 1].
  EXPECT_TRUE(ArbBall::sin(kWhole).is_whole_line());
  EXPECT_TRUE(ArbBall::erf(kWhole).is_whole_line());
  const ArbBall j0 = ArbBall::bessel_j(exact(0.0), 0);
  EXPECT_EQ(j0.mid_f64(), 1.0);
  EXPECT_EQ(j0.rad_f64(), 0x1p-51);
  // 2/sqrt(pi) rounded upward.
  const BigFloat l = ArbBall::erf_lipschitz(53);
  // The largest slope of erf, reached at 0. A constant rounded down would no longer bound the
  // slope, so the lower check is strict about direction and the upper one leaves a few units in
  // the last place.
  EXPECT_GE(mpfr_get_d(l.get(), MPFR_RNDN), 2 / std::sqrt(std::numbers::pi));
  EXPECT_LT(mpfr_get_d(l.get(), MPFR_RNDN), 2 / std::sqrt(std::numbers::pi) + 1e-15);
  const ArbBall pi = ArbBall::pi(53);
  EXPECT_EQ(pi.mid_f64(), std::numbers::pi);
  EXPECT_NEAR(pi.rad_f64(), std::numbers::pi * 0x1p-51, 1e-30);
}

TEST(BallFunctions, MonotoneFunctionsOnTheWholeLineAndDomainEdges) {
  // Bounded increasing functions take their limits at the infinite ends, here ±π/2 and then ±1 for
  // tanh. exp and sinh are unbounded and give the whole line.
  const ArbBall at = ArbBall::atan(kWhole);
  EXPECT_NEAR(at.mid_f64(), 0.0, 1e-300);
  EXPECT_NEAR(at.rad_f64(), std::numbers::pi / 2, 1e-14);
  const ArbBall th = ArbBall::tanh(kWhole);
  EXPECT_NEAR(th.rad_f64(), 1.0, 1e-14);
  EXPECT_TRUE(ArbBall::exp(kWhole).is_whole_line());
  EXPECT_TRUE(ArbBall::sinh(kWhole).is_whole_line());
  EXPECT_FALSE(ArbBall::log(kWhole).has_value());

  // An end lying exactly on the domain's edge is accepted where the function is finite there (sqrt
  // at 0, asin at ±1, acosh at 1) and refused where it diverges (log at 0, atanh at ±1).
  const ArbBall from_zero = interval(0.0, 1.0);
  EXPECT_FALSE(ArbBall::log(from_zero).has_value());
  const auto sq = ArbBall::sqrt(from_zero);
  ASSERT_TRUE(sq.has_value());
  EXPECT_TRUE(sq->contains_f64(0.0));
  EXPECT_TRUE(ArbBall::asin(interval(-1.0, 1.0)).has_value());
  // The upper end is exactly 1 + 2^-53, halfway between two 53-bit numbers, and rounds to 1 under
  // round-to-even. A domain check on the rounded end would accept this ball, so the refusal needs
  // the exact sum.
  const ArbBall past_one = ArbBall::from_parts(BigFloat::from_double(0.5, 53),
                                               BigFloat::from_double(0.5 + 0x1p-53, 53), 53);
  EXPECT_FALSE(ArbBall::acos(past_one).has_value());
  EXPECT_FALSE(ArbBall::atanh(interval(0.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::atanh(interval(-1.0, 0.0)).has_value());
  EXPECT_TRUE(ArbBall::acosh(interval(1.0, 2.0)).has_value());
  EXPECT_FALSE(ArbBall::acosh(interval(0.5, 2.0)).has_value());
  // acos decreases: its ball runs from acos(1) = 0 to acos(-1) = π.
  const auto ac = ArbBall::acos(interval(-1.0, 1.0));
  EXPECT_LE(ac->lower_f64(), 0.0);
  EXPECT_GE(ac->upper_f64(), std::numbers::pi);
}

TEST(BallFunctions, PiecewiseFunctions) {
  // The pole π/2 ≈ 1.571 is inside, so the result is the whole line rather than a refusal. An
  // argument that is itself the whole line is refused.
  const auto t = ArbBall::tan(interval(1.0, 2.0));
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->is_whole_line());
  EXPECT_FALSE(ArbBall::tan(kWhole).has_value());
  // Balls whose outward endpoints, rounded to the ball's precision, lie a
  // pole or more beyond the ball: the endpoint values are no bounds then.
  struct TanCase {
    double mid, rad;
    std::uint32_t prec;
    double tan_mid;  // mpmath at 50 digits
  };
  // At 8 bits numbers near 428 are 2 apart, so the outward ends are 426 and 430, and the pole at
  // 136.5π ≈ 428.83 falls between the ball and its rounded end. At 64 bits numbers near 9.3e20 are
  // 64 apart, so the rounded ends span about forty poles.
  for (const TanCase& c : {TanCase{428.0, 4.3e-6, 8, 0.91934202491432720},
                           TanCase{-930123485999463661568.0, 9.3e-10, 64, 1.0423540464199471}}) {
    const ArbBall x = ArbBall::from_parts(BigFloat::from_double(c.mid, c.prec),
                                          BigFloat::from_double(c.rad, 53), c.prec);
    const auto r = ArbBall::tan(x);
    ASSERT_TRUE(r.has_value()) << c.mid;
    EXPECT_TRUE(r->contains_f64(c.tan_mid)) << c.mid << " " << r->lower_f64() << " " << r->upper_f64();
  }
  const auto t1 = ArbBall::tan(interval(-1.0, 1.0));
  EXPECT_LE(t1->lower_f64(), std::tan(-1.0));
  EXPECT_GE(t1->upper_f64(), std::tan(1.0));

  // The ball crosses 0, where cosh has its minimum. The ends alone would give cosh(-1) ≈ 1.543 as
  // the lower bound and miss 1.
  const ArbBall ch = ArbBall::cosh(interval(-1.0, 2.0));
  EXPECT_LE(ch.lower_f64(), 1.0);
  EXPECT_GT(ch.lower_f64(), 1.0 - 1e-14);
  EXPECT_GE(ch.upper_f64(), std::cosh(2.0));

  // The image of [-3, 2] is [0, 3], hence 1.5 ± 1.5 and not the images of the ends, [2, 3].
  const ArbBall a = ArbBall::abs(interval(-3.0, 2.0));
  EXPECT_EQ(a.mid_f64(), 1.5);
  EXPECT_EQ(a.rad_f64(), 1.5);
  EXPECT_EQ(ArbBall::abs(exact(-2.0)).mid_f64(), 2.0);

  const ArbBall fl = ArbBall::floor(interval(0.5, 2.5));
  EXPECT_LE(fl.lower_f64(), 0.0);
  EXPECT_GE(fl.upper_f64(), 2.0);
  EXPECT_LT(fl.upper_f64(), 2.0 + 1e-14);
  const ArbBall f3 = ArbBall::floor(exact(3.0));
  EXPECT_EQ(f3.mid_f64(), 3.0);
  // The rounding allowance is added even though the floor is an exact integer.
  EXPECT_EQ(f3.rad_f64(), 3 * 0x1p-51);
  const ArbBall ce = ArbBall::ceil(interval(0.5, 2.5));
  EXPECT_LE(ce.lower_f64(), 1.0);
  EXPECT_GE(ce.upper_f64(), 3.0);
  EXPECT_TRUE(ArbBall::floor(kWhole).is_whole_line());
}

TEST(BallFunctions, GammaAndItsDerivatives) {
  // Γ is convex for positive arguments, so it lies above its tangents. With Γ(1) = Γ(2) = 1, the
  // tangent at 1 falls to 1 - 0.5772 = 0.4228 at 2, and the one at 2 falls to 1 - 0.4228 = 0.5772
  // at 1. Both are lower bounds, and the larger is expected.
  const auto g = ArbBall::gamma(interval(1.0, 2.0));
  ASSERT_TRUE(g.has_value());
  // The larger of the tangent bounds 1 + ψ(1) and 1 - ψ(2) is 1 - γ... and
  // the minimum Γ(1.4616...) = 0.8856... is inside.
  EXPECT_NEAR(g->lower_f64(), 0.5772156649015329, 1e-12);
  EXPECT_GE(g->upper_f64(), 1.0);
  EXPECT_TRUE(g->contains_f64(0.8856031944108887));
  EXPECT_FALSE(ArbBall::gamma(interval(0.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::gamma(interval(-2.0, -1.5)).has_value());
  EXPECT_FALSE(ArbBall::gamma(kWhole).has_value());

  // Negative arguments are accepted between two poles: [-1.5, -1.25] lies between -2 and -1, while
  // this ball holds -2 and the last one holds 0.
  EXPECT_FALSE(ArbBall::digamma(interval(-2.5, -1.5)).has_value());
  EXPECT_TRUE(ArbBall::digamma(interval(-1.5, -1.25)).has_value());
  EXPECT_TRUE(ArbBall::digamma(interval(0.5, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::digamma(interval(-0.5, 0.5)).has_value());

  EXPECT_FALSE(ArbBall::trigamma(interval(0.0, 1.0)).has_value());
  EXPECT_FALSE(ArbBall::trigamma(exact(-0.5)).has_value());  // finite there, still refused
  const auto t = ArbBall::trigamma(exact(1.0, 128));
  ASSERT_TRUE(t.has_value());
  // The reference is trigamma(1) = π²/6, computed at 200 bits so that its own roundings are far
  // below the ball's 128-bit precision.
  BigFloat zeta2(200);
  mpfr_const_pi(zeta2.get(), MPFR_RNDN);
  mpfr_sqr(zeta2.get(), zeta2.get(), MPFR_RNDN);
  mpfr_div_ui(zeta2.get(), zeta2.get(), 6, MPFR_RNDN);
  EXPECT_LE(mpfr_cmp(t->lower().get(), zeta2.get()), 0);
  EXPECT_GE(mpfr_cmp(t->upper().get(), zeta2.get()), 0);
  // The same point is accepted at 128 bits, so this refusal comes from the precision alone.
  EXPECT_FALSE(ArbBall::trigamma(exact(1.0, 600)).has_value());

  EXPECT_FALSE(ball::trigamma_f64(0.0).has_value());
  EXPECT_FALSE(ball::trigamma_f64(-4.0).has_value());
  EXPECT_FALSE(ball::trigamma_f64(kInf).has_value());
  EXPECT_NEAR(*ball::trigamma_f64(1.0), std::numbers::pi * std::numbers::pi / 6, 1e-15);
}

TEST(BallFunctions, FresnelAndDilogarithm) {
  // True selects S and false C. The expected values fix the convention with sin(πt²/2); with
  // sin(t²), S(1) would be about 0.310.
  const auto s = ArbBall::fresnel(exact(1.0), true);
  const auto c = ArbBall::fresnel(exact(1.0), false);
  EXPECT_NEAR(s->mid_f64(), 0.438259147390355, 1e-15);
  EXPECT_NEAR(c->mid_f64(), 0.779893400376823, 1e-15);
  // The argument's radius carries over (|S'| <= 1).
  const auto wide = ArbBall::fresnel(interval(0.75, 1.25), true);
  EXPECT_GE(wide->rad_f64(), 0.25);
  EXPECT_TRUE(ArbBall::fresnel(kWhole, true)->is_whole_line());

  // The point 1 itself is accepted, with value π²/6, but a ball reaching past it by as little as
  // 2^-40 is refused, since the real function ends there.
  const auto d = ArbBall::dilog(exact(1.0));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->contains_f64(1.6449340668482264));
  EXPECT_FALSE(ArbBall::dilog(ArbBall::from_parts(BigFloat::from_double(1.0, 53),
                                                  BigFloat::from_double(0x1p-40, 53), 53))
                   .has_value());
  EXPECT_FALSE(ArbBall::dilog(kWhole).has_value());
}

TEST(BallFunctions, LongMidpointsAreNotTruncated) {
  // A midpoint held at more bits than the ball's precision must not be
  // rounded before the function is taken: J₀ near 1000 moves by about
  // 1e-13 when the midpoint is rounded to 53 bits.
  BigFloat mid(300);
  // Doubles near 1000 are about 1.1e-13 apart, so at 53 bits the extra 3e-14 would vanish and the
  // midpoint become exactly 1000.
  mpfr_set_str(mid.get(), "1000.00000000000003", 10, MPFR_RNDN);
  const ArbBall x = ArbBall::from_parts(mid, BigFloat::from_double(0.0, 53), 53);
  BigFloat exact_j0(300);
  mpfr_j0(exact_j0.get(), mid.get(), MPFR_RNDN);
  const ArbBall j = ArbBall::bessel_j(x, 0);
  EXPECT_LE(mpfr_cmp(j.lower().get(), exact_j0.get()), 0);
  EXPECT_GE(mpfr_cmp(j.upper().get(), exact_j0.get()), 0);
  // A midpoint held at fewer bits than the precision is evaluated fully.
  const ArbBall y = ArbBall::from_parts(BigFloat::from_double(0.7, 53), BigFloat::from_double(0.0, 53), 300);
  BigFloat exact_sin(400);
  // The reference starts from the double nearest 0.7, as y does. Parsing the decimal 0.7 at 400
  // bits would give another argument, and the difference would dwarf the radius of a 300-bit ball.
  mpfr_sin(exact_sin.get(), BigFloat::from_double(0.7, 53).get(), MPFR_RNDN);
  const ArbBall sn = ArbBall::sin(y);
  EXPECT_LE(mpfr_cmp(sn.lower().get(), exact_sin.get()), 0);
  EXPECT_GE(mpfr_cmp(sn.upper().get(), exact_sin.get()), 0);
}

}  // namespace
}  // namespace vantorel
