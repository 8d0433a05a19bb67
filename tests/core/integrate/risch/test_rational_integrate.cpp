// The rational-function integrator: the shapes of its terms, its declines,
// the rule on root sums, and the budget; plus the QPoly helpers it rests on.
// Antiderivatives of random integrands are checked from Python against
// SymPy (tests/python/test_integrate_rational.py).
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/kernel/display.hpp"
#include "test_simplify_sexpr.hpp"

#include "test_qpoly_literals.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

class RationalIntegrate : public ::testing::Test {
 protected:
  // Parses f into the shared pool and returns nullopt when the integrator declines; root sums are
  // allowed unless the caller passes another rule.
  std::optional<ExprId> integrate(const char* f, RootSums roots = RootSums::Allowed) {
    return rational_integrate::integrate_rational(s(f), x, pool, roots);
  }
  // Members are initialized in declaration order: s is built on pool and x is parsed through s, so
  // this order must stay.
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

TEST_F(RationalIntegrate, TermShapes) {
  struct Case {
    const char* f;
    const char* F;  // the exact unsimplified antiderivative
  };
  // The second row divides first: x²/(x + 1) = x − 1 + 1/(x + 1), hence −x + x²/2 + log(x + 1).
  // The last row splits into 1/x − 1/(x + 1) − 1/(x + 1)², where the double pole integrates to the
  // rational term 1/(x + 1) and the simple poles to logarithms.
  const Case cases[] = {
      {"(^ x -2)", "(*! -1 (^ x -1))"},
      {"(* (^ x 2) (^ (+ x 1) -1))", "(+ (+! (* -1 x) (* 1/2 (^ x 2))) (log (+ x 1)))"},
      {"(* x (^ (+ (^ x 2) 1) -1))", "(*! 1/2 (log (+! 1 (^ x 2))))"},
      {"(^ (* x (+ x 1)) -1)", "(+ (log x) (*! -1 (log (+ x 1))))"},
      {"(^ (* x (^ (+ x 1) 2)) -1)", "(+ (*! 1 (^ (+ x 1) -1)) (log x) (*! -1 (log (+ x 1))))"},
  };
  for (const Case& c : cases) {
    const auto F = integrate(c.f);
    ASSERT_TRUE(F) << c.f;
    // Printed forms are compared, so an equal antiderivative that prints differently fails here.
    EXPECT_EQ(to_text(pool, *F), to_text(pool, s(c.F))) << c.f;
  }
}

TEST_F(RationalIntegrate, ArctangentsAndSquareRootLogarithms) {
  // κ = 2, −Δ = 4: 2·(√4)^-1·atan((2x)·(√4)^-1).
  const auto atan = integrate("(^ (+ (^ x 2) 1) -1)");
  ASSERT_TRUE(atan);
  EXPECT_NE(to_text(pool, *atan).find("atan"), std::string::npos);
  const auto logs = integrate("(^ (+ (^ x 2) -2) -1)");
  ASSERT_TRUE(logs);
  // The discriminant of x² − 2 is 8, and the unsimplified result keeps sqrt(8) instead of
  // 2·sqrt(2).
  EXPECT_NE(to_text(pool, *logs).find("sqrt(8)"), std::string::npos);
}

TEST_F(RationalIntegrate, Declines) {
  // The first two are rational but have no denominator in x; the others bring in a second symbol,
  // a function call, a fractional power and an inexact coefficient.
  for (const char* f : {"(+ (^ x 2) 1)", "0", "(* a (^ x -1))", "(sin x)", "(^ x 1/2)", "(* 0.5 (^ x -1))"})
    EXPECT_FALSE(integrate(f)) << f;
}

TEST_F(RationalIntegrate, RootSumsFollowTheRule) {
  const char* f = "(^ (+ (^ x 3) -2) -1)";
  const auto top = integrate(f);
  ASSERT_TRUE(top);
  // x³ − 2 is irreducible over Q, so the logarithms run over the roots of a cubic and one RootSum
  // node holds them.
  EXPECT_TRUE(pool.node(*top).is<node::RootSum>()) << to_text(pool, *top);
  EXPECT_FALSE(integrate(f, RootSums::None));
  EXPECT_TRUE(integrate("(^ (+ (^ x 2) 1) -1)", RootSums::None));  // no root sum needed
  // No root expander installed: nothing is expressible.
  EXPECT_FALSE(integrate(f, RootSums::WhenExpressible));
}

TEST_F(RationalIntegrate, BudgetAndCancellationDecline) {
  // The request stays in force across calls until clear_cancel. EXPECT does not leave the test on
  // failure, so the clearing line is still reached.
  budget::request_cancel();
  for (const char* f : {"(^ x -2)", "(^ (+ (^ x 2) 1) -1)", "(^ (+ (^ x 3) -2) -1)"}) EXPECT_FALSE(integrate(f)) << f;
  budget::clear_cancel();
  for (std::uint64_t steps = 0; steps < 4; ++steps) {
    budget::Scope scope(Budget{.max_steps = steps});
    EXPECT_FALSE(integrate("(* (^ (+ (^ x 2) 1) -2) (^ (+ (^ x 3) -2) -1))")) << steps;
  }
  // The same integrand succeeds outside the scope, so the declines above come from the step limit
  // and not from its shape.
  EXPECT_TRUE(integrate("(* (^ (+ (^ x 2) 1) -2) (^ (+ (^ x 3) -2) -1))"));
}

// Coefficients run from the constant term up and zero is the empty vector: {1, 2, 3} is 1 + 2x +
// 3x², with derivative 2 + 6x and integral x + x² + x³.
TEST(QPolyHelpers, Table) {
  EXPECT_TRUE(QPoly::derivative(P({5})).empty());
  EXPECT_EQ(QPoly::derivative(P({1, 2, 3})), P({2, 6}));
  EXPECT_EQ(QPoly::integrate(P({1, 2, 3})), P({0, 1, 1, 1}));
  EXPECT_TRUE(QPoly::integrate({}).empty());
  EXPECT_EQ(QPoly::coeff(P({1, 2}), -1), q(0));
  EXPECT_EQ(QPoly::coeff(P({1, 2}), 5), q(0));
  // The range is half open: indices 1, 2 and 3 give 2, 0, 0, with zeros past the degree.
  EXPECT_EQ(QPoly::coeffs_range(P({1, 2}), 1, 4), (std::vector<BigRat>{q(2), q(0), q(0)}));
  EXPECT_TRUE(QPoly::coeffs_range(P({1, 2}), 3, 1).empty());
  EXPECT_EQ(QPoly::pow({}, 0), P({1}));
  EXPECT_TRUE(QPoly::eq(P({1, 0}), P({1})));
  EXPECT_EQ(QPoly::quo(P({-1, 0, 1}), P({-1, 1})), P({1, 1}));
  EXPECT_EQ(rational_sqrt(q(9, 4)), q(3, 2));
  EXPECT_EQ(rational_sqrt(q(2)), std::nullopt);
  EXPECT_EQ(rational_sqrt(q(-4)), std::nullopt);
  EXPECT_EQ(rational_sqrt(q(0)), q(0));
}

TEST(QPolyHelpers, SquarefreeDecompositionAndPartialFractions) {
  using SF = std::vector<SquarefreeFactor>;
  // The input is 2·x·(x + 1)²; the constant 2 is left out of the monic factors, which is why a
  // constant input gives an empty list.
  EXPECT_EQ(QPoly::squarefree_decomposition(P({0, 2, 4, 2})), (SF{{P({0, 1}), 1}, {P({1, 1}), 2}}));
  EXPECT_EQ(QPoly::squarefree_decomposition(P({3})), SF{});
  EXPECT_EQ(QPoly::squarefree_decomposition(P({1, 0, 1})), (SF{{P({1, 0, 1}), 1}}));
  // (x − 1)·(x + 2)³·(x² + 1)^4: the product of factor^multiplicity is p.
  QPoly p = QPoly::mul(QPoly::mul(P({-1, 1}), QPoly::pow(P({2, 1}), 3)), QPoly::pow(P({1, 0, 1}), 4));
  const auto sf = QPoly::squarefree_decomposition(QPoly::scale(p, q(7)));
  ASSERT_TRUE(sf);
  QPoly back = QPoly::one();
  for (const auto& f : *sf) back = QPoly::mul(back, QPoly::pow(f.factor, static_cast<std::uint32_t>(f.multiplicity)));
  EXPECT_EQ(back, p);
  ASSERT_EQ(sf->size(), 3u);
  // The multiplicities ascend, here 1, 3, 4.
  EXPECT_EQ((*sf)[2].multiplicity, 4u);

  // 1/(x·(x + 1)) = 1/x − 1/(x + 1). A repeated denominator is not coprime to itself, so the next
  // split does not exist.
  EXPECT_EQ(rational_integrate::partial_fractions(P({1}), {P({0, 1}), P({1, 1})}), (std::vector<QPoly>{P({1}), P({-1})}));
  EXPECT_EQ(rational_integrate::partial_fractions(P({1}), {P({0, 1}), P({0, 1})}), std::nullopt);
  EXPECT_EQ(rational_integrate::partial_fractions(P({1}), {}), std::nullopt);
}

}  // namespace
}  // namespace vantorel
