// The tower-radical pattern, the shapes the two radical routes refuse, and
// the residue criterion with its Wronskian decided by balls. Antiderivatives
// themselves are checked end to end from Python against SymPy
// (tests/python/test_integrate_tower_radical.py).
#include <gtest/gtest.h>

#include "core/integrate/risch/cases/cases.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

class TowerRadical : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  const Integrator& production = testing::production_integrator();
};

TEST_F(TowerRadical, PatternTable) {
  struct Case {
    const char* f;
    std::int64_t index;  // 0: no pattern
    const char* radicand;
  };
  const std::vector<Case> cases = {
      // Found twice, counted once; the numerator of the exponent is ignored.
      {"(+ (* x (^ (+ 1 (exp x)) 3/2)) (^ (+ 1 (exp x)) -1/2))", 2, "(+ 1 (exp x))"},
      {"(* (exp (^ x 2)) (sqrt (+ 1 (exp x))))", 2, "(+ 1 (exp x))"},
      {"(* (^ x -1) (cbrt (log x)))", 3, "(log x)"},
      {"(* (sqrt (+ 1 (exp x))) (cbrt (+ 1 (exp x))))", 0, ""},  // two indices
      {"(* (sqrt (+ 1 x)) (exp x))", 0, ""},                       // no generator below
      {"(sin (sqrt (+ 1 (exp x))))", 0, ""},                       // inside a function
      {"(sqrt (+ 1 (exp 2)))", 0, ""},                             // free of x
  };
  for (const Case& c : cases) {
    auto r = tower_integrate::single_tower_radical(s(c.f), x, pool);
    if (!c.index) {
      EXPECT_FALSE(r) << c.f;
      continue;
    }
    ASSERT_TRUE(r) << c.f;
    EXPECT_EQ(r->index, c.index) << c.f;
    EXPECT_EQ(r->radicand, s(c.radicand)) << c.f;
  }
}

TEST_F(TowerRadical, RoutesPassOn) {
  for (const char* f : {
           "(* (exp x) (sqrt (+ 1 (exp x))))",                    // the radical's own generator only
           "(* (exp (^ x -1)) (sqrt (+ 1 (exp x))))",             // η not a polynomial
           "(* (+ (exp x) (exp (^ x 2))) (sqrt (+ 1 (log x))))",  // two candidates
           "(* (exp (^ x 2)) (sqrt (+ 1 (* (exp x) (log x)))))",  // radicand with two generators
           "(* (exp (^ x 2)) (sqrt (exp x)))",                    // no solution in the level
           "(* (exp (^ x 2)) (^ (+ 1 (exp x)) 1/17))",            // index above the cap
       })
    EXPECT_FALSE(tower_integrate::exp_times_radical(s(f), x, pool)) << f;
  for (const char* f : {
           "(sqrt (+ 1 (exp x)))",                        // needs a logarithm outside the level
           "(* (exp (^ x 2)) (sqrt (+ 1 (exp x))))",     // exp(x²) is not in Q(x)(e^x)
           "(sqrt (+ 1 (exp (^ x -1))))",                 // generator argument not a polynomial
           "(* (exp x) (^ (+ 1 (exp x)) -1/17))",         // index above the cap
       })
    EXPECT_FALSE(tower_integrate::radical_over_transcendental(s(f), x, pool, production)) << f;
}

TEST_F(TowerRadical, ResidueCriterion) {
  const ExprId theta = s("(exp x)");
  const TExpr t = TExpr::generator(), one = TExpr::one(), zero = TExpr::zero();
  const TExpr xe = TExpr::from_ratfn(RatFn::make(QPoly{BigRat(), BigRat(BigInt(1), BigInt(1))}, QPoly::one()));
  const TExpr A = TExpr::add(t, one);  // y² = e^x + 1
  auto over = [](const TExpr& d) { return *TExpr::inv(d); };
  struct Case {
    const char* what;
    TExprPoly c;
    bool fires;
  };
  const std::vector<Case> cases = {
      {"no pole in θ", {zero, TExpr::add(t, xe)}, false},
      {"θ divides the denominator", {zero, over(t)}, false},
      {"a repeated factor", {zero, over(TExpr::mul(TExpr::add(t, xe), TExpr::add(t, xe)))}, false},
      // Residues ±1/√2 at e^x = 1: constant.
      {"constant residues", {zero, over(TExpr::sub(t, one))}, false},
      // Residues ±1/√(1 − x) at e^x = −x.
      {"residues depend on x", {zero, over(TExpr::add(t, xe))}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tower_integrate::residue_criterion_fails(c.c, A, theta, 2, x, pool), c.fires) << c.what;
}

// The Wronskian verdict: only a ball that excludes zero fires.
TEST_F(TowerRadical, WronskianByBalls) {
  struct Case {
    const char* W;
    bool fires;
  };
  const std::vector<Case> cases = {
      // Identically zero but not simplified: summed in doubles in the order
      // (e^(20x) + 1) − e^(20x) − 1 it is −1 at x = 3.42 (the 1 is lost in
      // e^68.4); the 128-bit ball holds 0.
      {"(+ (+ (exp (* 20 x)) 1) (* -1 (exp (* 20 x))) -1)", false},
      {"(+ (^ (+ x 1) 2) (* -1 (^ x 2)) (* -2 x) -1)", false},
      {"1/1000000000000", true},                        // tiny but provably nonzero
      {"(* a x)", false},                               // a parameter: no ball
      {"(* (log (+ x -10)) x)", false},                 // outside the domain everywhere
      {"(* (sqrt (+ x -3)) x)", true},                  // outside the domain at four points only
  };
  for (const Case& c : cases) EXPECT_EQ(tower_integrate::wronskian_nonzero(s(c.W), x, pool), c.fires) << c.W;
}

}  // namespace
}  // namespace vantorel
