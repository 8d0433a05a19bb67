// Trial solutions, reduction of order and variation of parameters: each
// result is substituted into its equation and the residual evaluated.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dsolve/variation.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

struct VariationFixture {
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = pool.symbol("x");

  ExprId d(ExprId e, int times = 1) {
    for (int i = 0; i < times; ++i) e = *dsolve::diff(e, x, pool);
    return e;
  }
  // Σ coefficients[k]·y^(k) − g at a few points is zero.
  void expect_solves(ExprId y, std::vector<const char*> coefficients, const char* g) {
    IdList terms{pool.mul({pool.integer(-1), s(g)})};
    for (std::size_t k = 0; k < coefficients.size(); ++k) terms.push_back(pool.mul({s(coefficients[k]), d(y, int(k))}));
    const ExprId residual = dsolve::simplify_light(pool.add(terms), pool);
    for (double at : {0.4, 0.9, 1.7}) {
      auto v = dsolve::verify::eval_f64(residual, {{x, at}}, pool);
      ASSERT_TRUE(v) << to_text(pool, residual);
      EXPECT_NEAR(*v, 0, 1e-9) << to_text(pool, y);
    }
  }
};

TEST(Variation, TrialSolutionTakesTheFirstThatFits) {
  VariationFixture f;
  // y'' − y = 0: the seven powers of x fail, e^x is the eighth trial.
  auto y1 = constant_coeff::trial_solution(f.s("0"), f.s("-1"), f.x, f.pool);
  ASSERT_TRUE(y1 && *y1);
  EXPECT_EQ(**y1, f.s("(exp x)"));
  // y'' + y' / x − y / x² = 0 (Euler): x.
  auto euler = constant_coeff::trial_solution(f.s("(^ x -1)"), f.s("(* -1 (^ x -2))"), f.x, f.pool);
  ASSERT_TRUE(euler && *euler);
  EXPECT_EQ(**euler, f.x);
  // A parameter: only a symbolic zero counts (e^x fits y'' − a²·y only for a = ±1).
  auto none = constant_coeff::trial_solution(f.s("0"), f.s("(* -1 (^ a 2))"), f.x, f.pool);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto symbolic = constant_coeff::trial_solution(f.s("a"), f.s("0"), f.x, f.pool);
  ASSERT_TRUE(symbolic && *symbolic);
  EXPECT_EQ(**symbolic, f.s("1"));
}

TEST(Variation, ReductionOfOrder) {
  VariationFixture f;
  const auto& integrator = testing::production_integrator();
  // y'' − 2y' + y = 0 from e^x: x·e^x.
  auto y2 = constant_coeff::reduction_of_order(f.s("(exp x)"), f.s("-2"), f.x, f.pool, integrator);
  ASSERT_TRUE(y2 && *y2);
  f.expect_solves(**y2, {"1", "-2", "1"}, "0");
  auto ratio = dsolve::quotient(**y2, f.s("(exp x)"), f.pool);
  EXPECT_EQ(ratio, f.x);
  // y'' + y/(4x²) = 0 from √x: √x·log x.
  auto y2b = constant_coeff::reduction_of_order(f.s("(^ x 1/2)"), f.s("0"), f.x, f.pool, integrator);
  if (y2b && *y2b) f.expect_solves(**y2b, {"(* 1/4 (^ x -2))", "0", "1"}, "0");
  auto zero = constant_coeff::reduction_of_order(f.s("0"), f.s("-2"), f.x, f.pool, integrator);
  ASSERT_TRUE(zero);
  EXPECT_FALSE(*zero);
}

TEST(Variation, ParticularSolutionByTheWronskian) {
  VariationFixture f;
  const auto& integrator = testing::production_integrator();
  // n = 1: y' − y = x with y₁ = e^x.
  auto one = variation::particular_solution({f.s("(exp x)")}, f.s("x"), f.x, f.pool, integrator);
  ASSERT_TRUE(one && *one);
  f.expect_solves(**one, {"-1", "1"}, "x");
  // n = 2: y'' + y = x with sin, cos; y'' − 3y' + 2y = e^(3x) with e^x, e^(2x).
  auto two = variation::particular_solution({f.s("(sin x)"), f.s("(cos x)")}, f.s("x"), f.x, f.pool, integrator);
  ASSERT_TRUE(two && *two);
  f.expect_solves(**two, {"1", "0", "1"}, "x");
  auto exps = variation::particular_solution({f.s("(exp x)"), f.s("(exp (* 2 x))")}, f.s("(exp (* 3 x))"), f.x,
                                             f.pool, integrator);
  ASSERT_TRUE(exps && *exps);
  f.expect_solves(**exps, {"2", "-3", "1"}, "(exp (* 3 x))");
  // n = 3: y''' − y' = x with 1, e^x, e^(−x) (the cofactor expansion).
  auto three = variation::particular_solution({f.s("1"), f.s("(exp x)"), f.s("(exp (* -1 x))")}, f.s("x"), f.x,
                                              f.pool, integrator);
  ASSERT_TRUE(three && *three);
  f.expect_solves(**three, {"0", "-1", "0", "1"}, "x");
  // A dependent set has a zero Wronskian; the empty set gives nothing.
  auto dependent =
      variation::particular_solution({f.s("(exp x)"), f.s("(* 3 (exp x))")}, f.s("x"), f.x, f.pool, integrator);
  ASSERT_TRUE(dependent);
  EXPECT_FALSE(*dependent);
  auto empty = variation::particular_solution({}, f.s("x"), f.x, f.pool, integrator);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

TEST(Variation, DeterminantSkipsZeroEntriesOfTheFirstRow) {
  VariationFixture f;
  const std::vector<IdList> m{{f.s("0"), f.s("a"), f.s("0")}, {f.s("b"), f.s("c"), f.s("d")},
                              {f.s("e"), f.s("g"), f.s("h")}};
  EXPECT_EQ(variation::determinant(m, f.pool), f.s("(+ (* -1 a b h) (* a d e))"));
  EXPECT_EQ(variation::determinant({}, f.pool), f.s("1"));
}

}  // namespace
}  // namespace vantorel
