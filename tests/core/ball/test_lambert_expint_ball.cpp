// Lambert W and the exponential-integral family on balls: mpmath values at
// points of random balls lie in the result balls (64, 128 and 512 bits; the
// table is written by data/gen_lambert_reference.py), and the corner cases
// of the domain, the cancellation limit and the monotone pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/ball/arb_ball.hpp"
#include "core/ball/lambert_w.hpp"
#include "core/common/panic.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::BallCase;
using testing::BallFn;
using testing::exact;
using testing::interval;

const BallCase kLambertCases[] = {
#include "data/lambert_reference.inc"
};

const std::map<std::string, BallFn>& lambert_functions() {
  static const std::map<std::string, BallFn> table = {
      {"lambert_w", [](const ArbBall& x) { return ArbBall::lambert_w(x); }},
      {"Ei", [](const ArbBall& x) { return ArbBall::ei(x); }},
      {"li", [](const ArbBall& x) { return ArbBall::li(x); }},
      {"Si", [](const ArbBall& x) { return ArbBall::si(x); }},
      {"Ci", [](const ArbBall& x) { return ArbBall::ci(x); }},
      {"Shi", [](const ArbBall& x) { return ArbBall::shi(x); }},
      {"Chi", [](const ArbBall& x) { return ArbBall::chi(x); }},
  };
  return table;
}

BigFloat reference(const char* text) {
  BigFloat ref(700);
  EXPECT_EQ(mpfr_set_str(ref.get(), text, 10, MPFR_RNDN), 0) << text;
  return ref;
}

TEST(LambertExpintBall, MpmathValuesLieInTheResultBalls) {
  std::map<std::string, int> seen;
  std::string last_key;
  std::optional<ArbBall> result;
  for (const BallCase& c : kLambertCases) {
    char key[160];
    std::snprintf(key, sizeof key, "%s %u %a %a", c.function, c.prec, c.mid, c.rad);
    const BigFloat ref = reference(c.value);
    if (key != last_key) {
      const ArbBall x = ArbBall::from_parts(BigFloat::from_double(c.mid, c.prec),
                                            BigFloat::from_double(c.rad, 53), c.prec);
      result = lambert_functions().at(c.function)(x);
      last_key = key;
      ++seen[c.function];
      ASSERT_TRUE(result.has_value()) << key << " refused inside the domain";
      EXPECT_EQ(result->prec(), c.prec) << key;
      if (c.rad == 0) {
        // A point ball gives a tight ball: a few units of 2^-prec.
        BigFloat bound(64);
        mpfr_abs(bound.get(), ref.get(), MPFR_RNDU);
        if (mpfr_cmp_d(bound.get(), 0x1p-20) < 0) mpfr_set_d(bound.get(), 0x1p-20, MPFR_RNDU);
        mpfr_mul_2si(bound.get(), bound.get(), 12 - static_cast<long>(c.prec), MPFR_RNDU);
        EXPECT_LE(mpfr_cmp(result->rad().get(), bound.get()), 0)
            << key << ": radius " << result->rad_f64() << " for value " << c.value;
      }
    }
    EXPECT_LE(mpfr_cmp(result->lower().get(), ref.get()), 0) << key << " misses " << c.value;
    EXPECT_GE(mpfr_cmp(result->upper().get(), ref.get()), 0) << key << " misses " << c.value;
  }
  EXPECT_EQ(seen.size(), lambert_functions().size());
}

// ---- corner cases ---------------------------------------------------------------

// The corner cases work at 128 bits.
constexpr std::uint32_t kPrec = 128;

BigFloat point(double v, std::uint32_t prec = kPrec) { return BigFloat::from_double(v, prec); }

TEST(LambertExpintBall, LambertWDoubleStart) {
  EXPECT_EQ(ball::lambert_w_f64(0.0), 0.0);
  EXPECT_NEAR(*ball::lambert_w_f64(1.0), 0.5671432904097838, 1e-15);
  // The double nearest -1/e lies below it and has no real W; the next one up
  // has W = -0.9999999846957... (mpmath), which the branch series gives.
  EXPECT_FALSE(ball::lambert_w_f64(-0.36787944117144233));
  EXPECT_NEAR(*ball::lambert_w_f64(-0.3678794411714423), -0.9999999846957459, 2e-16);
  EXPECT_FALSE(ball::lambert_w_f64(std::nan("")));
  // Past 1e154 Halley's denominator overflows; Newton's step carries on.
  for (auto [v, w] : {std::pair{1e200, 454.398045033714016}, {1e300, 684.247208629760849},
                      {1.7e308, 703.171236451488668}}) {
    ASSERT_TRUE(ball::lambert_w_f64(v)) << v;
    EXPECT_NEAR(*ball::lambert_w_f64(v), w, 1e-12) << v;
  }
  const double w = *ball::lambert_w_f64(-0.2);
  EXPECT_NEAR(w * std::exp(w), -0.2, 2e-15);
  EXPECT_FALSE(ball::lambert_w_f64(INFINITY));
}

TEST(LambertExpintBall, LambertWBall) {
  // Below the branch point, straddling it, and the whole line: none.
  EXPECT_FALSE(ArbBall::lambert_w(exact(-0.4, kPrec)));
  EXPECT_FALSE(ArbBall::lambert_w(interval(-0.5, 0.0, kPrec)));
  EXPECT_FALSE(ArbBall::lambert_w(ArbBall::whole_line(128)));
  // The exact 0 gives a tiny ball around 0.
  const auto z = ArbBall::lambert_w(exact(0.0, kPrec));
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->contains_zero());
  EXPECT_LT(mpfr_cmp_d(z->rad().get(), 0x1p-160), 0);
  // A narrow ball around e contains W(e) = 1.
  const auto one = ArbBall::lambert_w(ArbBall::from_parts(
      BigFloat::from_double(std::exp(1.0), 128), BigFloat::from_double(1e-15, 53), 128));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->contains_f64(1.0));
  // The double nearest -1/e lies just below it: no real W. A double just
  // above it has W within about sqrt(2·1e-16) of -1.
  EXPECT_FALSE(ball::lambert_w_core(point(-0.36787944117144233, 53), 64));
  const auto branch = ball::lambert_w_core(point(-0.3678794411714423, 53), 64);
  ASSERT_TRUE(branch);
  EXPECT_GE(mpfr_get_d(branch->first.get(), MPFR_RNDN), -1.0);
  EXPECT_LT(mpfr_get_d(branch->second.get(), MPFR_RNDN), -0.99999);
  EXPECT_FALSE(ball::lambert_w_core(point(NAN), 64));
  EXPECT_FALSE(ball::lambert_w_core(point(INFINITY), 64));
  // Bracket order and width at a huge argument.
  const auto big = ball::lambert_w_core(point(1e300), 256);
  ASSERT_TRUE(big);
  EXPECT_LT(mpfr_cmp(big->first.get(), big->second.get()), 0);
}

TEST(LambertExpintBall, SeriesKernelDomain) {
  using K = ArbBall::ExpintKind;
  for (K k : {K::Si, K::Shi}) {
    const auto r = ArbBall::expint_series(k, point(0.0), 64);
    ASSERT_TRUE(r);
    EXPECT_TRUE(mpfr_zero_p(r->first.get()));
    EXPECT_TRUE(mpfr_zero_p(r->second.get()));
  }
  for (K k : {K::Ei, K::Ci, K::Chi}) EXPECT_FALSE(ArbBall::expint_series(k, point(0.0), 64));
  EXPECT_FALSE(ArbBall::expint_series(K::Ci, point(-1.0), 64));
  EXPECT_FALSE(ArbBall::expint_series(K::Chi, point(-1.0), 64));
  EXPECT_TRUE(ArbBall::expint_series(K::Ei, point(-1.0), 64));
  EXPECT_FALSE(ArbBall::expint_series(K::Si, point(NAN), 64));
  // The cancellation allowance: ⌈1500·log2 e⌉ = 2165 and 2·800 nats exceed 2048 bits.
  EXPECT_FALSE(ArbBall::si(exact(1500.0, kPrec)));
  EXPECT_FALSE(ArbBall::ei(exact(-800.0, kPrec)));
  EXPECT_TRUE(ArbBall::si(exact(1400.0, kPrec)));
  EXPECT_TRUE(ArbBall::ei(exact(800.0, kPrec)));
}

TEST(LambertExpintBall, MonotonePiecesAndDomains) {
  EXPECT_FALSE(ArbBall::ei(interval(-1.0, 1.0, kPrec)));
  // [lo, hi] lies within a few ulps of the ball's ends.
  auto spans = [](const std::optional<ArbBall>& b, double lo, double hi) {
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->lower_f64(), lo, 1e-15);
    EXPECT_NEAR(b->upper_f64(), hi, 1e-15);
  };
  // Ei decreases on the negative axis: [Ei(-1), Ei(-2)].
  spans(ArbBall::ei(interval(-2.0, -1.0, kPrec)), -0.21938393439552027, -0.048900510708061120);
  EXPECT_FALSE(ArbBall::li(interval(0.5, 1.5, kPrec)));
  EXPECT_FALSE(ArbBall::li(interval(-0.5, 0.5, kPrec)));
  // li decreases on [0, 1): [li(0.5), li(0.2)].
  spans(ArbBall::li(interval(0.2, 0.5, kPrec)), -0.37867104306108798, -0.085126486728794061);
  const auto l0 = ArbBall::li(exact(0.0, kPrec));
  ASSERT_TRUE(l0);
  EXPECT_TRUE(l0->is_exact());
  EXPECT_TRUE(mpfr_zero_p(l0->mid().get()));

  EXPECT_FALSE(ArbBall::ci(interval(0.0, 1.0, kPrec)));
  EXPECT_FALSE(ArbBall::ci(exact(-1.0, kPrec)));
  EXPECT_FALSE(ArbBall::chi(exact(0.0, kPrec)));
  EXPECT_TRUE(ArbBall::shi(exact(0.0, kPrec))->is_exact());
  EXPECT_FALSE(ArbBall::shi(ArbBall::whole_line(64)));
  const auto s = ArbBall::si(ArbBall::whole_line(64));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_whole_line());
}

TEST(LambertExpintBall, PrecisionZeroPanics) {
  bool panicked = false;
  try {
    (void)ArbBall::expint_series(ArbBall::ExpintKind::Si, point(1.0), 0);
  } catch (const Panic& p) {
    panicked = std::string(p.message()) == "precision out of range";
  }
  EXPECT_TRUE(panicked);
}

}  // namespace
}  // namespace vantorel
