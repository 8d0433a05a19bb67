// The pieces of the linear solvers below the Python tests: the deflation's
// root order, multiplicities and exact surds, the fraction reading, the
// polynomial and rate tests, the collocation solve, the shapes that leave
// the ansatz for variation of parameters, and the budget stop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/driver.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

namespace cc = constant_coeff;

std::vector<BigRat> rationals(std::initializer_list<long> c) {
  std::vector<BigRat> out;
  for (long v : c) out.emplace_back(BigInt(v), BigInt(1));
  return out;
}

std::vector<double> doubles(std::initializer_list<long> c) { return {c.begin(), c.end()}; }

TEST(CharacteristicRoots, OrderMultiplicityAndExactSurds) {
  // λ³ − 6λ² + 11λ − 6: 1 from the rational search, then 3 and 2 from the
  // last quadratic; the same over doubles.
  for (bool exact : {true, false}) {
    auto roots = cc::characteristic_roots(doubles({-6, 11, -6, 1}),
                                          exact ? std::optional(rationals({-6, 11, -6, 1})) : std::nullopt);
    ASSERT_TRUE(roots);
    ASSERT_EQ(roots->size(), 3u);
    EXPECT_EQ((*roots)[0].re, 1);
    EXPECT_EQ((*roots)[1].re, 3);
    EXPECT_EQ((*roots)[2].re, 2);
  }
  // (λ² + 1)²·(λ − 1)²: multiplicities merge, exactly.
  auto merged = cc::characteristic_roots(doubles({1, -2, 3, -4, 3, -2, 1}), rationals({1, -2, 3, -4, 3, -2, 1}));
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 2u);
  EXPECT_EQ((*merged)[0].multiplicity, 2u);
  EXPECT_TRUE((*merged)[1].pair);
  EXPECT_EQ((*merged)[1].multiplicity, 2u);
  // (λ² − 2)(λ² + 3)·λ over the integer-quadratic search: √2 and i·√3 exact.
  auto surds = cc::characteristic_roots(doubles({0, -6, 0, 1, 0, 1}), rationals({0, -6, 0, 1, 0, 1}));
  ASSERT_TRUE(surds);
  ASSERT_EQ(surds->size(), 4u);
  ExprPool pool;
  std::vector<std::string> texts;
  for (const cc::CharRoot& r : *surds) {
    ASSERT_TRUE(r.exact);
    texts.push_back((r.pair ? "i*" : "") + to_text(pool, cc::surd_expr(*r.exact, pool)));
  }
  // 0 from the rational search, λ² − 2 before λ² + 3 in the factor search.
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "2^(1/2)", "(2^(1/2) * -1)", "i*3^(1/2)"}));
  EXPECT_NEAR((*surds)[1].re, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR((*surds)[3].im, std::sqrt(3.0), 1e-15);
  // λ⁴ + 1 factors over ℝ only with √2 in the coefficients.
  auto refused = cc::characteristic_roots(doubles({1, 0, 0, 0, 1}), rationals({1, 0, 0, 0, 1}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail(), "characteristic polynomial has an irreducible factor of degree ≥ 3");
  // Only a constant term: no roots at all.
  auto none = cc::characteristic_roots(doubles({3, 0, 0}), rationals({3, 0, 0}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(CharacteristicRoots, ExactSearchDoesNotTakeNearRoots) {
  // λ³ − λ − 10⁻⁹ is within 1e-7 of zero at −1, 0 and 1 over doubles but
  // has no rational root: the exact search must not deflate by any of them.
  std::vector<BigRat> q{BigRat(BigInt(-1), BigInt(1000000000)), BigRat(BigInt(-1), BigInt(1)),
                        BigRat(), BigRat(BigInt(1), BigInt(1))};
  std::vector<double> c;
  for (const BigRat& v : q) c.push_back(v.to_double());
  auto exact = cc::characteristic_roots(c, q);
  ASSERT_FALSE(exact);
  auto rough = cc::characteristic_roots(c, std::nullopt);
  ASSERT_TRUE(rough);
}

TEST(ConstantCoefficient, NumbersPolynomialsRatesAndCollocation) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId x = pool.symbol("x");
  EXPECT_EQ(to_text(pool, cc::number_from_f64(pool, 3.0)), "3");
  EXPECT_EQ(to_text(pool, cc::number_from_f64(pool, -2.5)), "-5/2");
  EXPECT_EQ(to_text(pool, cc::number_from_f64(pool, 1.0 / 7)), "1/7");
  EXPECT_EQ(pool.kind(cc::number_from_f64(pool, std::sqrt(2.0))), ExprKind::Float);
  EXPECT_EQ(cc::poly_degree(s("(+ (^ x 3) (* 2 x) 1)"), x, pool), 3);
  EXPECT_EQ(cc::poly_degree(s("(* a (^ x 2) x)"), x, pool), 3);
  EXPECT_FALSE(cc::poly_degree(s("(^ (+ x 1) 2)"), x, pool));
  EXPECT_FALSE(cc::poly_degree(s("(^ x -1)"), x, pool));
  auto r = cc::numeric_rate(s("(* 3 x)"), x, pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 3);
  auto root2 = cc::numeric_rate(s("(* (^ 2 1/2) x)"), x, pool);
  ASSERT_TRUE(root2);
  EXPECT_NEAR(root2->value, std::sqrt(2.0), 1e-15);
  EXPECT_FALSE(cc::numeric_rate(s("(* a x)"), x, pool));
  EXPECT_FALSE(cc::numeric_rate(s("(^ x 2)"), x, pool));
  EXPECT_FALSE(cc::numeric_rate(s("(+ x 1)"), x, pool));
  // y'' + y = f: shapes outside polynomial·exp·wave leave the ansatz.
  const IdList a{pool.integer(1), pool.integer(0), pool.integer(1)};
  const IdList fundamental{s("(cos x)"), s("(sin x)")};
  for (const char* f : {"(tan x)", "(+ x (exp x))", "(* (sin x) (cos x))", "(^ x -1)", "(exp (^ x 2))"}) {
    auto guess = cc::undetermined_coefficients(a, s(f), fundamental, x, pool);
    ASSERT_TRUE(guess);
    EXPECT_FALSE(*guess) << f;
  }
  auto resonant = cc::undetermined_coefficients(a, s("(sin x)"), fundamental, x, pool);
  ASSERT_TRUE(resonant && *resonant);
  EXPECT_EQ(to_text(pool, **resonant), to_text(pool, s("(* -1/2 x (cos x))")));
  // Coefficients a fraction search would round: 3y'' + 18y' + 111/4·y = 3x² + 1
  // has the constant term 15748/151959 exactly.
  const IdList b{pool.rational(111, 4), pool.integer(18), pool.integer(3)};
  auto exact = cc::undetermined_coefficients(b, s("(+ (* 3 (^ x 2)) 1)"), {}, x, pool);
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ(to_text(pool, **exact), to_text(pool, s("(+ 15748/151959 (* -192/1369 x) (* 4/37 (^ x 2)))")));
}

// The ansatz reads sums and products (of two operands or more) of exact
// numbers off as their value rather than simplify them: the value is the
// node the simplifier folds them to.
TEST(ConstantCoefficient, SimplifierFoldsSumsAndProductsOfNumbersToTheirValue) {
  ExprPool pool;
  std::mt19937 rng(30);
  std::uniform_int_distribution<int> num(-30, 30), den(1, 12), arity(2, 4), pick(0, 3);
  std::function<ExprId(int)> tree = [&](int depth) -> ExprId {
    if (depth == 0 || pick(rng) == 0) return pool.rational(num(rng), den(rng));
    IdList parts;
    for (int k = arity(rng); k > 0; --k) parts.push_back(tree(depth - 1));
    return pick(rng) % 2 ? pool.add(std::move(parts)) : pool.mul(std::move(parts));
  };
  for (int n = 0; n < 400; ++n) {
    const ExprId e = tree(3);
    const ExprId folded = cc::simplified(e, pool);
    auto value = pool.as_rational(folded);
    ASSERT_TRUE(value) << to_text(pool, e);
    EXPECT_EQ(folded, pool.from_big_rational(*value)) << to_text(pool, e);
  }
}

TEST(ConstantCoefficient, CoefficientsAndBudget) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId x = pool.symbol("x"), y = pool.symbol("y"), p = pool.symbol("p"), q = pool.symbol("q");
  auto lc = cc::linear_coefficients(dsolve::ScalarOde{{p, q}, x, y, s("(+ q (* 3 p) (* x y) (* -1 (sin x)))")}, pool);
  ASSERT_TRUE(lc);
  EXPECT_EQ(to_text(pool, lc->coefficients[0]), "x");
  EXPECT_EQ(to_text(pool, lc->coefficients[1]), "3");
  EXPECT_EQ(to_text(pool, lc->rhs), to_text(pool, s("(sin x)")));
  auto not_linear = cc::linear_coefficients(dsolve::ScalarOde{{p, q}, x, y, s("(+ q (* p y))")}, pool);
  ASSERT_FALSE(not_linear);
  EXPECT_EQ(not_linear.error().detail(), "equation is not linear in y and its derivatives");
  // A step budget stops the deflation of a quartic; the stop is parked.
  budget::take_pending_error();
  {
    budget::Scope scope(Budget{.max_steps = 1});
    auto r = dsolve::dsolve(dsolve::ScalarOde{{p, q, pool.symbol("r"), pool.symbol("t")}, x, y,
                                              s("(+ t (* -5 q) (* 4 y))")},
                            {}, pool, testing::production_integrator());
    ASSERT_FALSE(r);
  }
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), "E-BUDGET-002");
}

}  // namespace
}  // namespace vantorel
