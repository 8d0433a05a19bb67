// The acceptance test of substitution candidates (sample search, placeholder
// check, the gate's verdict), the box filter, and the arcsine reduction
// checked against its own derivative.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/gate.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

struct SearchCase {
  const char* R;
  std::vector<double> points;
  std::size_t boxes;
};

TEST(SampleSearch, RunsPointsAndBoxes) {
  const SearchCase cases[] = {
      // One run of 79 points, −0.975 … 0.975: points at fifths, one box.
      {"(+ 1 (* -1 (^ x 2)))", {-0.6, -0.2, 0.2, 0.6}, 1},
      // Nothing on [−6, 6]; on [−60, 60] the run 6.75 … 7.75, whose box is
      // exactly four steps wide and so dropped.
      {"(* -1 (+ x -13/2) (+ x -8))", {7.0, 7.25, 7.5, 7.75}, 0},
      // Two runs, each four points and a box.
      {"(+ (^ x 2) -4)", {}, 2},
      // Never above the threshold.
      {"(+ 1/1000 (* -1 (^ x 2)))", {}, 0},
  };
  for (const auto& c : cases) {
    ExprPool pool;
    testing::Sexpr s(pool);
    const ExprId x = s("x"), R = s(c.R);
    const ExprId f = pool.pow(pool.func(fn::sqrt, {R}), pool.integer(-1));
    auto found = parametrize::sample_search(R, f, x, pool);
    EXPECT_EQ(found.boxes.size(), c.boxes) << c.R;
    if (!c.points.empty()) {
      ASSERT_EQ(found.points.size(), c.points.size()) << c.R;
      for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_NEAR(found.points[i], c.points[i], 1e-12) << c.R;
    } else if (c.boxes == 2) {
      EXPECT_EQ(found.points.size(), 8u);
    } else {
      EXPECT_TRUE(found.points.empty());
    }
    for (auto [lo, hi] : found.boxes) EXPECT_LT(lo, hi);
  }
}

TEST(SampleSearch, PolesSplitRuns) {
  // 1/(x·√(1 − x²)) exceeds 1e6 nowhere on the grid but is infinite at 0:
  // the run splits there, and each side yields its own points.
  ExprPool pool;
  testing::Sexpr s(pool);
  const ExprId x = s("x"), R = s("(+ 1 (* -1 (^ x 2)))");
  const ExprId f = pool.pow(pool.mul({x, pool.func(fn::sqrt, {R})}), pool.integer(-1));
  auto found = parametrize::sample_search(R, f, x, pool);
  EXPECT_EQ(found.points.size(), 8u);
  for (double p : found.points) EXPECT_NE(p, 0.0);
}

TEST(VerifyCandidate, Verdicts) {
  ExprPool pool;
  testing::Sexpr s(pool);
  const ExprId x = s("x"), R = s("(+ 1 (* -1 (^ x 2)))");
  const ExprId f = pool.pow(pool.func(fn::sqrt, {R}), pool.integer(-1));
  const ExprId right = pool.func(fn::asin, {x});
  EXPECT_TRUE(parametrize::verify_candidate(right, f, R, x, pool));
  // Off by 3x²·10⁻⁶ in the derivative: far above the tolerance.
  EXPECT_FALSE(parametrize::verify_candidate(s("(+ (asin x) (* 1/1000000 (^ x 3)))"), f, R, x, pool));
  // A placeholder left behind is a constant to the derivative, so only the
  // placeholder check stands between it and acceptance.
  for (const char* name : {"$param_s$", "$euler_t$", "$euler_sqrt_a$"}) {
    const ExprId F = pool.add({right, pool.symbol(name)});
    EXPECT_TRUE(parametrize::has_placeholder(F, pool)) << name;
    EXPECT_FALSE(parametrize::verify_candidate(F, f, R, x, pool)) << name;
  }
  EXPECT_FALSE(parametrize::has_placeholder(pool.add({right, pool.symbol("$arcsin_w$")}), pool));
  // Too few admissible points.
  const ExprId thin = s("(+ 1/1000 (* -1 (^ x 2)))");
  EXPECT_FALSE(parametrize::verify_candidate(pool.func(fn::asin, {pool.mul({x, pool.integer(30)})}),
                                             pool.pow(pool.func(fn::sqrt, {thin}), pool.integer(-1)), thin, x,
                                             pool));
}

TEST(VerifyCandidate, CbrtIsEvaluatedAsAPower) {
  ExprPool pool;
  testing::Sexpr s(pool);
  const ExprId x = s("x");
  const ExprId c = pool.func(fn::cbrt, {x});
  const ExprId rewritten = parametrize::cbrt_as_power(pool.add({c, pool.func(fn::sin, {c})}), pool);
  const ExprId third = pool.pow(x, pool.rational(1, 3));
  EXPECT_EQ(rewritten, pool.add({third, pool.func(fn::sin, {third})}));
}

TEST(Gate, RetainValidBoxes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const std::vector<std::pair<double, double>> in = {{0, 1}, {2, 2}, {3, 1}, {-inf, 0}, {nan, 1}, {1, inf}, {-2, -1}};
  const std::vector<std::pair<double, double>> out = {{0, 1}, {-2, -1}};
  EXPECT_EQ(gate::retain_valid_boxes(in), out);
}

TEST(ArcsinReduce, DifferentiatesBack) {
  // d/dw [α·asin(w/√K) + β·√(K − w²)] = (α + β′·(K − w²) − w·β)/√(K − w²),
  // so the numerator must give back the weight exactly.
  std::mt19937 rng(50);
  std::uniform_int_distribution<long> c(-5, 5), k(1, 9), deg(0, 24);
  for (int trial = 0; trial < 30; ++trial) {
    QPoly weight(static_cast<std::size_t>(deg(rng) + 1));
    for (auto& w : weight) w = q(c(rng));
    weight.back() = q(k(rng));
    const BigRat K = q(k(rng), k(rng));
    auto parts = parametrize::arcsin_reduce(weight, K);
    const QPoly quad{K, q(0), q(-1)};
    const QPoly back = QPoly::add(QPoly::add(QPoly{parts.asin_coeff}, QPoly::mul(QPoly::derivative(parts.root_coeff), quad)),
                                  QPoly::mul(P({0, -1}), parts.root_coeff));
    EXPECT_TRUE(QPoly::eq(back, weight)) << trial;
  }
}

}  // namespace
}  // namespace vantorel
