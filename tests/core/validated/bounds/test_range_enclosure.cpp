// Range enclosures over boxes: the branch-and-bound edges, cancellation, the
// rule probe of the primitive registry, and random expressions against a
// dense 256-bit sampling.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/ball/float_ops.hpp"
#include "core/budget/budget.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/probe.hpp"
#include "test_simplify_sexpr.hpp"
#include "test_values.hpp"

namespace vantorel::bounds {
namespace {

// The nearest double of a value the ball holds lies between its outward-rounded ends.
using testing::inside;

class Range : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the test body at once and would skip its own clear_cancel; clearing
  // here keeps the request from ending searches in later tests.
  void TearDown() override { budget::clear_cancel(); }
  // Parses a prefix expression into the fixture's pool and encloses its range; a box entry is a
  // variable with its lower and upper bound.
  Validated<Enclosure> enclose(const char* e, std::vector<BoxEntry> box, BoundsOptions o = {}) {
    return enclose_range(s(e), pool, box, o);
  }
  ExprPool pool;
  // The order of the members matters: the parser is built on the pool, and x and y are built by
  // the parser.
  testing::Sexpr s{pool};
  ExprId x = s("x"), y = s("y");
};

TEST_F(Range, ParabolaMeetsTheToleranceAtBothEnds) {
  auto r = enclose("(* x (+ 1 (* -1 x)))", {{x, 0.0, 1.0}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->budget_exhausted);
  EXPECT_GT(r->subdivisions, 0u);
  // x(1 − x) on [0, 1] takes exactly the values [0, 0.25], with the maximum at x = 1/2. The first
  // two checks ask that the ball holds this range, the next two that it exceeds it by less than
  // 2e-9 at either end.
  EXPECT_LE(r->ball.lower_f64(), 0.0);
  EXPECT_GE(r->ball.upper_f64(), 0.25);
  EXPECT_GT(r->ball.lower_f64(), -2e-9);
  EXPECT_LT(r->ball.upper_f64(), 0.25 + 2e-9);
}

TEST_F(Range, RequestChecksAndEdges) {
  EXPECT_EQ(enclose("x", {}).error().text(), "the box must constrain at least one variable");
  BoundsOptions o;
  // 25 is the first order past the accepted maximum of 24.
  o.order = 25;
  EXPECT_EQ(enclose("x", {{x, 0, 1}}, o).error().text(), "Taylor order must be in 1..=24");
  EXPECT_EQ(enclose("x", {{x, 1, 0}}).error().text(), "box interval has lo > hi");
  // A constant, and a degenerate box, which never splits.
  auto c = enclose("7/3", {{x, -5, 5}});
  EXPECT_TRUE(inside(c->ball, 7.0 / 3));
  auto point = enclose("(exp x)", {{x, 0.5, 0.5}});
  ASSERT_TRUE(point);
  // With lo = hi there is nothing to halve, so one evaluation at 0.5 gives the ball around e^0.5.
  EXPECT_EQ(point->subdivisions, 0u);
  EXPECT_TRUE(inside(point->ball, 1.6487212707001282));
  // No bisection allowed: the one-box enclosure, flagged exhausted.
  o = {};
  o.max_subdivisions = 0;
  auto once = enclose("(* x (+ 1 (* -1 x)))", {{x, 0, 1}}, o);
  ASSERT_TRUE(once);
  // Running out of subdivisions is not an error: the enclosure found so far is returned and the
  // flag tells the caller that the tolerance may not be met.
  EXPECT_TRUE(once->budget_exhausted);
  EXPECT_EQ(once->subdivisions, 0u);
  EXPECT_LE(once->ball.lower_f64(), 0);
  EXPECT_EQ(enclose("(log x)", {{x, -1, 1}}, o).error(), ValidatedError::not_finite("range enclosure"));
  // log on [−1, 1] never yields an enclosure, whatever the budget.
  for (std::uint64_t budget : {std::uint64_t{16}, std::uint64_t{400}}) {
    // Halving [−1, 1] always leaves a box with negative points, where log is undefined. Which
    // refusal comes back depends on where the search ends, so both kinds are accepted.
    o.max_subdivisions = budget;
    auto log = enclose("(log x)", {{x, -1, 1}}, o);
    ASSERT_FALSE(log);
    EXPECT_TRUE(log.error().kind() == ValidatedError::Kind::NotFinite ||
                log.error().kind() == ValidatedError::Kind::DomainViolation);
  }
  // A missing rule fails the whole search.
  EXPECT_EQ(enclose("(floor x)", {{x, 0, 1}}).error().kind(), ValidatedError::Kind::NoRule);
}

TEST_F(Range, BisectionSplitsTheFirstWidestEntry) {
  const auto f = [](double v) { return ball::float_from_d(v, 64); };
  // Both entries are 2 wide, and a tie goes to the first: x is cut at 1 while y keeps [5, 7] in
  // both halves.
  WorkingBox box{{x, f(0), f(2)}, {y, f(5), f(7)}};
  auto [left, right] = bisect_box(box, 64);
  EXPECT_EQ(left[0].hi.to_double(), 1);
  EXPECT_EQ(right[0].lo.to_double(), 1);
  EXPECT_EQ(left[1].hi.to_double(), 7);
  WorkingBox wider{{x, f(0), f(2)}, {y, f(5), f(8)}};
  // Now y is 3 wide against 2 for x, so y is cut, at (5 + 8)/2 = 6.5.
  EXPECT_EQ(bisect_box(wider, 64).first[1].hi.to_double(), 6.5);
}

TEST_F(Range, CancellationEndsWithAWiderTrueEnclosure) {
  // A search no machine finishes: tol 0 with an unbounded budget.
  BoundsOptions o;
  o.tol = 0;
  o.max_subdivisions = UINT64_MAX;
  // The request is made before the search starts, so the result does not depend on timing and no
  // second thread is needed.
  budget::request_cancel();
  auto r = enclose("(+ (exp (* x y)) (* x x))", {{x, -1, 1}, {y, -1, 1}}, o);
  // A cancelled search still succeeds: it hands back the enclosure it has, flagged as exhausted.
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->budget_exhausted);
  // As x·y ≥ −1 and x² ≥ 0, exp(−1) lies below every value of the function, and a search ended
  // this early is expected not to have risen above it. The maximum e + 1 is attained at x = y =
  // ±1, so the upper end must reach it.
  EXPECT_LE(r->ball.lower_f64(), std::exp(-1.0));
  EXPECT_GE(r->ball.upper_f64(), std::exp(1.0) + 1);
  // Cleared here so that the next search is ended by its step budget and not by the request still
  // standing.
  budget::clear_cancel();
  // A step budget ends the search the same way.
  budget::Scope scope(Budget{.max_steps = 20});
  auto s = enclose("(+ (exp (* x y)) (* x x))", {{x, -1, 1}, {y, -1, 1}}, o);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->budget_exhausted);
  // With tol 0 and an unbounded subdivision count, the 20 steps alone keep this number small.
  EXPECT_LE(s->subdivisions, 42u);
}

TEST_F(Range, RuleProbe) {
  // acosh refuses the probe interval [0.25, 0.5] for its domain: it still has a rule.
  for (const char* f : {"exp", "log", "sqrt", "abs", "sin", "acosh", "erfc"}) EXPECT_TRUE(has_taylor_rule(f, 1)) << f;
  // An unknown name is answered with false, just like a known function that lacks a rule.
  for (const char* f : {"floor", "EllipticK", "no_such_function"}) EXPECT_FALSE(has_taylor_rule(f, 1)) << f;
  // The number of arguments is part of the question: exp has a rule for one argument, none for two
  // or zero.
  EXPECT_FALSE(has_taylor_rule("exp", 2));
  EXPECT_FALSE(has_taylor_rule("exp", 0));
}

TEST_F(Range, RandomEnclosuresContainSampledValues) {
  std::mt19937_64 rng(1758);
  std::uniform_real_distribution<double> u(-2, 2);
  // x and y stay within [−2, 2], which keeps each shape inside its domain: x + 3 ≥ 1, 5 + y ≥ 3
  // and 3 + x² ≥ 3. An enclosure must therefore exist in every trial, and a change to the shapes
  // or the range of the draws has to keep this true.
  const char* shapes[] = {
      "(+ (* x x y) (* -3 y) (exp (* x y)))",
      "(+ (^ (+ x 3) -2) (sqrt (+ 5 y)) (* 1/3 x))",
      "(* (log (+ 3 (* x x))) (+ y -1/2))",
      "(abs (+ (* x y) 7))",
      "(+ (^ (+ 1 (* x x)) 1/3) (* -2 x y y))",
  };
  // 15 trials are 5 shapes times 3 precisions. As 5 and 3 have no common factor, trial % 5 and
  // trial % 3 pair each shape with each precision once.
  for (int trial = 0; trial < 15; ++trial) {
    const ExprId e = s(shapes[trial % 5]);
    double a = u(rng), b = u(rng), c = u(rng), d = u(rng);
    // The draws come unordered, and a box with lo > hi would be refused.
    if (a > b) std::swap(a, b);
    if (c > d) std::swap(c, d);
    BoundsOptions o;
    o.tol = 1e-6;
    o.max_subdivisions = 200;
    o.prec = std::array<std::uint32_t, 3>{16, 64, 128}[trial % 3];
    std::vector<BoxEntry> box{{x, a, b}, {y, c, d}};
    auto r = enclose_range(e, pool, box, o);
    ASSERT_TRUE(r) << trial << ": " << r.error().message();
    // Nine steps per axis run from one end of the box to the other, so the corners, where extremes
    // often lie, are sampled too.
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 8; ++j) {
        BallEnv env(256);
        env.bind(x, ArbBall::from_f64(a + (b - a) * i / 8, 256));
        env.bind(y, ArbBall::from_f64(c + (d - c) * j / 8, 256));
        auto v = env.eval(e, pool);
        ASSERT_TRUE(v);
        // Both sides are balls, so the check is that they overlap: it fails only if the whole
        // sampled ball lies outside the enclosure.
        EXPECT_LE(r->ball.lower_f64(), v->upper_f64()) << trial;
        EXPECT_GE(r->ball.upper_f64(), v->lower_f64()) << trial;
      }
  }
}

}  // namespace
}  // namespace vantorel::bounds
