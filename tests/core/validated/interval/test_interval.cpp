// Directed-rounding intervals: the endpoint edges of each operation, the
// rounding direction against MPFR at 512 bits on random inputs, the
// evaluator's refusals and the width × range panel bound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "core/ball/float_ops.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/interval/interval.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel::interval_test {
namespace {

// 64 bits hold every double exactly, so the bounds written in the tests enter the intervals
// without rounding.
constexpr std::uint32_t P = 64;
constexpr double inf = std::numeric_limits<double>::infinity();

// Dereferences the result of make without a check, so callers must pass bounds that make accepts,
// in the order lo ≤ hi. Infinite bounds are used too.
Interval I(double lo, double hi) { return *Interval::make(ball::float_from_d(lo, P), ball::float_from_d(hi, P), P); }

using Op = std::function<std::optional<Interval>(const Interval&)>;

// One row of the endpoint table. An interval with infinite ends and no interval at all are
// different outcomes: a pole or limit gives the first, a domain violation the second.
struct Case {
  const char* name;
  Op op;
  double lo, hi;
  std::optional<std::pair<double, double>> want;  // none: no interval
};

TEST(Interval, EndpointEdges) {
  // Fixes the exponent so that powi fits the one-argument Op. The inner lambda copies n, since it
  // is called after the outer one has returned.
  auto powi = [](std::int64_t n) { return [n](const Interval& x) { return Interval::powi(x, n); }; };
  auto times = [](double lo, double hi) { return [=](const Interval& x) { return Interval::mul(x, I(lo, hi)); }; };
  // Worked rows: [−1, 2]·[−3, 4] has the corner products 3, −4, −6 and 8, hence [−6, 8]. The
  // square of [−2, 3] is [0, 9], because both factors are the same number; as a plain product it
  // would reach down to −6. 1/x over [−1, 2] has its pole inside and gives the whole line, while
  // [0, 0] has no reciprocal anywhere.
  const Case cases[] = {
      {"mul", times(-3, 4), -1, 2, {{-6, 8}}},
      {"mul 0·inf", times(0, 0), 0, inf, {{0, 0}}},
      {"log [0,1]", Interval::log, 0, 1, {{-inf, 0}}},
      {"log [0,0]", Interval::log, 0, 0, {{-inf, -inf}}},
      {"log [-1,1]", Interval::log, -1, 1, std::nullopt},
      {"sqrt", Interval::sqrt, 0, 4, {{0, 2}}},
      {"sqrt below 0", Interval::sqrt, -0.1, 4, std::nullopt},
      {"atanh [-1,1]", Interval::atanh, -1, 1, {{-inf, inf}}},
      {"atanh past 1", Interval::atanh, -1, 1.5, std::nullopt},
      {"recip across 0", Interval::recip, -1, 2, {{-inf, inf}}},
      {"recip [0,2]", Interval::recip, 0, 2, {{0.5, inf}}},
      {"recip [-2,0]", Interval::recip, -2, 0, {{-inf, -0.5}}},
      {"recip [0,0]", Interval::recip, 0, 0, std::nullopt},
      {"powi 2", powi(2), -2, 3, {{0, 9}}},
      {"powi 3", powi(3), -2, 3, {{-8, 27}}},
      {"powi -1", powi(-1), -2, 3, {{-inf, inf}}},
      {"powi 0", powi(0), -2, 3, {{1, 1}}},
      {"powi 2 negative", powi(2), -3, -2, {{4, 9}}},
      {"abs across 0", Interval::abs, -3, 2, {{0, 3}}},
      {"abs negative", Interval::abs, -3, -2, {{2, 3}}},
      {"acos domain", Interval::acos, 0, 1.5, std::nullopt},
      {"asin domain", Interval::asin, -1.5, 0, std::nullopt},
      {"acosh domain", Interval::acosh, 0.5, 2, std::nullopt},
      {"sin unbounded", [](const Interval& x) { return Interval::sin_cos(x, Interval::Trig::Sin); }, -inf, 0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = c.op(I(c.lo, c.hi));
    // Whether there is an interval is compared first; rows that expect none then have no endpoints
    // to check and are skipped.
    ASSERT_EQ(r.has_value(), c.want.has_value()) << c.name;
    if (!r) continue;
    // The expected ends are compared for equality, so a new row needs results that are exact
    // doubles or infinities.
    EXPECT_EQ(r->lo.to_double(), c.want->first) << c.name;
    EXPECT_EQ(r->hi.to_double(), c.want->second) << c.name;
  }
}

TEST(Interval, RoundedOutwardWhereTheValueIsNotRepresentable) {
  // cosh is not monotone on [−1, 2]: its minimum 1 is at the interior point 0, not at an end, and
  // its maximum is at 2, the end farther from 0.
  auto c = Interval::cosh(I(-1, 2));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->lo.to_double(), 1.0);
  BigFloat exact(512);
  mpfr_cosh(exact.get(), ball::float_from_d(2, 512).get(), MPFR_RNDN);
  // cosh(2) is not a 64-bit number, so an end rounded up lies strictly above it. The 512-bit
  // reference is rounded too, but by far less than one 64-bit step.
  EXPECT_GT(mpfr_cmp(c->hi.get(), exact.get()), 0);
  // acos [0, 1] = [0, π/2] with π/2 rounded up.
  auto a = Interval::acos(I(0, 1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->lo.to_double(), 0.0);
  mpfr_const_pi(exact.get(), MPFR_RNDN);
  // Dividing by 2¹ changes just the exponent, so halving π adds no rounding of its own.
  mpfr_div_2ui(exact.get(), exact.get(), 1, MPFR_RNDN);
  EXPECT_GT(mpfr_cmp(a->hi.get(), exact.get()), 0);
  // Sine of a wide interval: midpoint value ± half-width, clamped at 1.
  auto s = Interval::sin_cos(I(0, 3.14159), Interval::Trig::Sin);
  ASSERT_TRUE(s);
  // The midpoint 1.5708 has sine close to 1 and the half-width is also 1.5708, so the lower end is
  // 1 − 1.5708 = −0.5708. The upper end would be 2.5708 and is cut to 1. The lower end is wider
  // than the true range but still encloses it.
  EXPECT_NEAR(s->lo.to_double(), -0.5708, 1e-4);
  EXPECT_EQ(s->hi.to_double(), 1.0);
}

// Each endpoint lies on the outer side of the 512-bit value, for random
// points and intervals: a wrong rounding direction fails about half the draws.
TEST(Interval, EndpointsEncloseTheValuesOnRandomInputs) {
  using Mpfr = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  struct Fn {
    const char* name;
    std::optional<Interval> (*op)(const Interval&);
    Mpfr exact;
    double lo, hi;  // sampling range
    // For a decreasing function the smallest value is at the upper end of the argument, so the
    // flag decides which end is checked against which bound. It is false for erfc and acos.
    bool increasing = true;
  };
  // The sampling ranges stay within each domain, since every draw must give an interval. atanh
  // stops at ±0.99, short of its infinite values at ±1.
  const Fn fns[] = {
      {"exp", Interval::exp, mpfr_exp, -20, 20},       {"log", Interval::log, mpfr_log, 1e-3, 50},
      {"sqrt", Interval::sqrt, mpfr_sqrt, 0, 50},      {"atan", Interval::atan, mpfr_atan, -9, 9},
      {"sinh", Interval::sinh, mpfr_sinh, -9, 9},      {"tanh", Interval::tanh, mpfr_tanh, -9, 9},
      {"asinh", Interval::asinh, mpfr_asinh, -9, 9},   {"erf", Interval::erf, mpfr_erf, -4, 4},
      {"asin", Interval::asin, mpfr_asin, -1, 1},      {"atanh", Interval::atanh, mpfr_atanh, -0.99, 0.99},
      {"acosh", Interval::acosh, mpfr_acosh, 1, 9},    {"erfc", Interval::erfc, mpfr_erfc, -4, 4, false},
      {"acos", Interval::acos, mpfr_acos, -1, 1, false},
  };
  std::mt19937_64 rng(70);
  BigFloat v(512);
  for (const Fn& f : fns)
    for (int draw = 0; draw < 200; ++draw) {
      std::uniform_real_distribution<double> u(f.lo, f.hi);
      // Odd draws are single points, even draws proper intervals.
      double a = u(rng), b = draw % 2 ? a : u(rng);
      if (a > b) std::swap(a, b);
      // Points with all 64 bits used, not only doubles.
      BigFloat lo = ball::float_from_d(a, P), hi = ball::float_from_d(b, P);
      // Moves the upper end up by one 64-bit step, to a value no double can hold. Odd draws are
      // left alone so that they remain points.
      if (draw % 2 == 0) mpfr_nextabove(hi.get());
      auto r = f.op(*Interval::make(lo, hi, P));
      ASSERT_TRUE(r) << f.name;
      f.exact(v.get(), (f.increasing ? lo : hi).get(), MPFR_RNDN);
      // Equality is allowed because some values are exact, as with the square root of a perfect
      // square.
      EXPECT_LE(mpfr_cmp(r->lo.get(), v.get()), 0) << f.name << " at " << a;
      f.exact(v.get(), (f.increasing ? hi : lo).get(), MPFR_RNDN);
      EXPECT_GE(mpfr_cmp(r->hi.get(), v.get()), 0) << f.name << " at " << b;
    }
}

class IntervalEval : public ::testing::Test {
 protected:
  std::optional<Interval> eval(const char* e, double lo, double hi) {
    // Only x is given an interval; any other symbol in the expression is left without a value.
    return interval::eval_node(s(e), pool, x, I(lo, hi), P);
  }
  // Encloses (b − a) times the range of the expression over [a, b], which bounds its integral over
  // that panel.
  std::optional<ArbBall> panel(const char* e, double a, double b) {
    return bounds::width_times_range(s(e), pool, x, ball::float_from_d(a, P), ball::float_from_d(b, P), P);
  }
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

TEST_F(IntervalEval, RefusesWhatItCannotEvaluate) {
  EXPECT_TRUE(eval("(+ (exp x) 1/3 (^ x 2))", 0, 1));
  // y has no interval, so the evaluation is refused and no value is assumed for it.
  EXPECT_FALSE(eval("(+ x y)", 0, 1));
  EXPECT_FALSE(eval("(* pi x)", 0, 1));
  // A function with neither an interval nor a ball value in the registry.
  EXPECT_FALSE(eval("(diracdelta x)", 0, 1));
  ExprId deep = x;
  for (int i = 0; i < 256; ++i) deep = pool.func("exp", {deep});
  EXPECT_TRUE(interval::eval_node(deep, pool, x, I(-1, -1), P));
  // 256 nested exp calls pass and one more is refused. The shorter tower gives an interval
  // although its values grow beyond any ordinary size, so it is the depth that is limited and not
  // the value.
  EXPECT_FALSE(interval::eval_node(pool.func("exp", {deep}), pool, x, I(-1, -1), P));
  // A literal is rounded outward: 1/3 is strictly inside.
  auto third = eval("1/3", 0, 1);
  ASSERT_TRUE(third);
  // 1/3 has no finite binary expansion, so its two ends must differ.
  EXPECT_TRUE(mpfr_less_p(third->lo.get(), third->hi.get()));
}

TEST_F(IntervalEval, WidthTimesRange) {
  // The slope of √x is infinite at 0, but its range over the panel is just [0, 1e-9]. Times the
  // width 1e-18 this gives [0, 1e-27], and the upper check leaves a factor of two for rounding.
  auto sq = panel("(sqrt x)", 0, 1e-18);
  ASSERT_TRUE(sq);
  EXPECT_LE(sq->lower_f64(), 0.0);
  EXPECT_GE(sq->upper_f64(), 1e-27);
  EXPECT_LT(sq->upper_f64(), 2e-27);
  // 1 − 2⁻⁵² is an exact double, so the panel touches the domain end 1 without crossing it.
  EXPECT_TRUE(panel("(asin x)", 1 - std::ldexp(1.0, -52), 1));
  EXPECT_FALSE(panel("(^ x -1)", 0, 1));
  // −log x has a finite integral over [0, 1], yet its range is unbounded, and width times range
  // gives no finite bound.
  EXPECT_FALSE(panel("(* -1 (log x))", 0, 1));
  auto xx = eval("(^ x x)", 0, 1);  // exp(log[0,1]·[0,1]): 0·∞ counts as 0
  ASSERT_TRUE(xx);
  // log[0, 1] is [−∞, 0], times [0, 1] it stays [−∞, 0], and exp takes that to [0, 1].
  EXPECT_EQ(xx->lo.to_double(), 0.0);
  EXPECT_GE(xx->hi.to_double(), 1.0);
  // A panel with its ends reversed is refused, not read as a negative width.
  EXPECT_FALSE(panel("x", 1, 0));
  EXPECT_FALSE(panel("(+ x y)", 0, 1));
}

}  // namespace
}  // namespace vantorel::interval_test
