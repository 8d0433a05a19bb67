// The Risch dispatcher and the exponential case below Python: the shape
// test, the choice of the level, the decline text, the split into
// components, and the verdicts the case gives for shapes it does not decide.
// Antiderivatives themselves are checked end to end from Python against
// SymPy (tests/python/test_integrate_risch.py).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

class Risch : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  const Integrator& production = testing::production_integrator();

  RischResult exp_case(const char* f, const char* theta) {
    steps.clear();
    const ExprId t = s(theta);
    const TowerGen level{TowerGen::Exp, pool.node(t).as<node::Func>().args[0], t};
    return integrate_exp_tower(s(f), level, x, pool, steps, production);
  }
  std::vector<RewriteStep> steps;
};

TEST_F(Risch, ExpShapeTest) {
  struct Case {
    const char* f;
    bool want;
  };
  const std::vector<Case> cases = {
      {"(exp x)", false},
      {"(exp (+ (* 3 x) 1))", false},
      {"(exp (^ x 2))", true},
      {"(exp (^ x -1))", true},
      {"(* x (exp x))", false},
      {"(* (^ x 2) (exp x))", true},
      {"(* (+ x 1) (exp (* 2 x)))", true},
      {"(* (exp x) (^ x -1))", true},
      {"(* (exp x) (sqrt (+ x 1)))", true},
      {"(* (exp x) (^ (+ x 1) 1/3))", true},
      {"(^ (* x (exp (^ x 2))) 2)", true},
      {"(* x (sin x))", false},
      {"(exp y)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(exp_case::is_exp_poly(s(c.f), x, pool), c.want) << c.f;
}

TEST_F(Risch, Applicability) {
  // Exponential-only and logarithm-only towers the shape tests refuse stay
  // with later tiers; both kinds of generator together go to the dispatcher.
  EXPECT_FALSE(risch::is_applicable(s("(* x (exp x))"), x, pool));
  EXPECT_FALSE(risch::is_applicable(s("(* 3 (log x))"), x, pool));
  EXPECT_TRUE(risch::is_applicable(s("(+ (exp x) (log x))"), x, pool));
  EXPECT_TRUE(risch::is_applicable(s("(exp (^ x 2))"), x, pool));
}

TEST_F(Risch, TopExponentialIsTheOutermost) {
  // exp(x) occurs inside exp(exp(x)), so exp(exp(x)) is the level: its
  // component exp(x) is η′ itself.
  auto r = risch::dispatch(s("(* (exp x) (exp (exp x)))"), x, pool, production);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->value, s("(exp (exp x))"));
  EXPECT_STREQ(r->steps.front().rule, "risch_exp_nested_v1");
}

TEST_F(Risch, DeclineNamesEveryGenerator) {
  const ExprId e = s("(exp x)"), l = s("(log x)");  // collection order follows the factors' order
  const ExprId f = pool.mul({e, l, s("(sin x)")});
  auto r = risch::dispatch(f, x, pool, production);
  ASSERT_FALSE(r);
  const std::vector<TowerGen> gens = tower::generators(f, x, pool);
  ASSERT_EQ(gens.size(), 2u);
  const std::string want = "Risch: generators [\"" + to_text(pool, gens[0].node) + "\", \"" +
                           to_text(pool, gens[1].node) +
                           "\"] involve interactions not yet supported (Bronstein 2005, §5.8–5.9, §8)";
  EXPECT_EQ(r.error().text(), want);
  auto none = risch::dispatch(s("(sin x)"), x, pool, production);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "Risch: generators [] involve interactions not yet supported (Bronstein 2005, §5.8–5.9, §8)");
}

TEST_F(Risch, MixedSumIsSplitTermByTerm) {
  // Both terms are c·exp(x²); summed, their coefficient holds two logarithms,
  // which no route takes (a plain decline), while each term alone is a
  // polynomial in one logarithm.
  const char* f =
      "(+ (* (+ (^ x -1) (* 2 x (log x))) (exp (^ x 2))) "
      "(* (+ (^ (+ x 1) -1) (* 2 x (log (+ x 1)))) (exp (^ x 2))))";
  auto r = risch::dispatch(s(f), x, pool, production);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(engine::check_antiderivative(r->value, s(f), x, pool), engine::Verdict::Failed);
  int poly_in_log = 0;
  for (const RewriteStep& st : r->steps) poly_in_log += std::string(st.rule) == "risch_exp_poly_in_log";
  EXPECT_EQ(poly_in_log, 2);
}

TEST_F(Risch, LaurentComponents) {
  const ExprId theta = s("(exp (^ x 2))");
  auto split = tower::exp_laurent_coeffs(s("(+ (* x (exp (^ x 2))) (exp (^ x 2)) (sin x))"), theta, pool);
  EXPECT_EQ(split.rest, s("(sin x)"));
  ASSERT_EQ(split.components.size(), 1u);
  EXPECT_EQ(split.components[0].second, 1);
  EXPECT_EQ(split.components[0].first, s("(+ x 1)"));
  auto two = tower::exp_laurent_coeffs(s("(+ (^ (exp (^ x 2)) 2) (* x (^ (exp (^ x 2)) -1)))"), theta, pool);
  ASSERT_EQ(two.components.size(), 2u);
  EXPECT_EQ(two.components[0].second, -1);
  EXPECT_EQ(two.components[1].second, 2);
  EXPECT_EQ(two.rest, s("0"));
  // (b1·b2)^n → [b1^n, b2^n] (powers of powers folded); anything else none.
  auto powers = tower::distribute_int_power(s("(^ (* (^ x 2) (exp x)) 3)"), pool);
  ASSERT_TRUE(powers);
  std::vector<ExprId> want = {s("(^ x 6)"), s("(^ (exp x) 3)")};
  std::sort(powers->begin(), powers->end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(*powers, want);
  EXPECT_FALSE(tower::distribute_int_power(s("(^ (+ x 1) 3)"), pool));
}

TEST_F(Risch, SplitVarFactors) {
  struct Case {
    const char* c;
    const char* free;
    const char* dep;
  };
  const std::vector<Case> cases = {
      {"(* 3 (^ x 2))", "3", "(^ x 2)"},
      {"5", "5", "1"},
      {"(* (sqrt 2) y x)", "(* (sqrt 2) y)", "x"},
      {"(* x (sin x))", "1", "(* x (sin x))"},
      {"(sin x)", "1", "(sin x)"},
  };
  for (const Case& c : cases) {
    auto [free, dep] = split_var_factors(s(c.c), x, pool);
    EXPECT_EQ(free, s(c.free)) << c.c;
    EXPECT_EQ(dep, s(c.dep)) << c.c;
  }
}

TEST_F(Risch, ExpCaseVerdicts) {
  struct Case {
    const char* f;
    const char* theta;
    IntegrateError::Kind kind;
    const char* begins;
  };
  const std::vector<Case> cases = {
      {"(* (exp (^ x 2)) (^ (+ 1 (exp (^ x 2))) -1))", "(exp (^ x 2))", IntegrateError::Kind::NotImplemented,
       "∫ (exp(x^2) * (exp(x^2) + 1)^-1) dx is a rational function of the generator exp(x^2)"},
      {"(* (exp (^ x 2)) (^ x -1))", "(exp (^ x 2))", IntegrateError::Kind::NonElementary,
       "the Risch DE v'(x) + 1·((x * 2)(x))·v(x) = x^-1(x) has no rational solution;\nthe integrand ∫ x^-1 · "
       "exp(η)^1 dx is not an elementary function\n(η = x^2)"},
      {"(exp (^ x -1))", "(exp (^ x -1))", IntegrateError::Kind::NonElementary,
       "the Risch DE v'(x) + 1·η'(x)·v(x) = 1(x) has no rational solution; the integrand ∫ 1 · exp(η)^1 dx is not "
       "an elementary function (η = x^-1)"},
      // exp(log x) may be algebraic: undecided, not a proof.
      {"(* (exp (log x)) (^ x -2))", "(exp (log x))", IntegrateError::Kind::NotImplemented,
       "the Risch DE v'(x) + 1·η'(x)·v(x) = x^-2(x) has no rational solution, but exp(η) with η = log(x) is not "
       "proved transcendental over ℚ(x)"},
      {"(* (exp (^ x 2)) (^ x -600))", "(exp (^ x 2))", IntegrateError::Kind::NotImplemented,
       "the Risch differential equation for ∫ x^-600 · exp(η)^1 dx could not be decided: the RDE ansatz exceeds"},
      {"(* (exp (^ x 2)) (sin x))", "(exp (^ x 2))", IntegrateError::Kind::NotImplemented,
       "coefficient sin(x) of exp(η)^1 is not a polynomial or rational function"},
      {"(* (exp (^ x -1)) (sqrt x))", "(exp (^ x -1))", IntegrateError::Kind::NotImplemented,
       "coefficient sqrt(x) of exp(η)^1 is not a rational function in x"},
  };
  for (const Case& c : cases) {
    auto r = exp_case(c.f, c.theta);
    ASSERT_FALSE(r) << c.f;
    EXPECT_EQ(r.error().kind(), c.kind) << c.f;
    EXPECT_EQ(r.error().text().rfind(c.begins, 0), 0u) << c.f << "\n" << r.error().text();
  }
  const TowerGen log_level{TowerGen::Log, x, s("(log x)")};
  auto wrong = integrate_exp_tower(s("(log x)"), log_level, x, pool, steps, production);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "integrate_exp_tower called with non-Exp level");
}

TEST_F(Risch, ExpCaseSteps) {
  // One component: its step, the simplifier's, then "risch_exp" from f.
  auto r = exp_case("(* (+ (* 2 (^ x 2)) 1) (exp (^ x 2)))", "(exp (^ x 2))");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, s("(* x (exp (^ x 2)))"));
  ASSERT_GE(steps.size(), 2u);
  EXPECT_STREQ(steps.front().rule, "risch_exp_rde");
  EXPECT_STREQ(steps.back().rule, "risch_exp");
  EXPECT_EQ(steps.back().before, s("(* (+ (* 2 (^ x 2)) 1) (exp (^ x 2)))"));
  // Coefficients that cancel leave no component: the rule engine's answer
  // alone, no "risch_exp" (the unsimplified 1 − 1 once reached the
  // polynomial solver, which "proved" ∫ 0·exp(x²) non-elementary).
  auto rest = exp_case("(+ (sin x) (exp (^ x 2)) (* -1 (exp (^ x 2))))", "(exp (^ x 2))");
  ASSERT_TRUE(rest) << rest.error().text();
  for (const RewriteStep& st : steps) EXPECT_STRNE(st.rule, "risch_exp");
}

TEST_F(Risch, RadicalSubstitutionRefusals) {
  // Each shape the substitution does not take is "not applicable".
  for (const char* f : {
           "(* (sqrt (+ 1 (exp x))) (cbrt (+ 1 (exp x))))",    // two radicals
           "(* (exp x) (sqrt (+ 1 (^ (exp x) 2))))",           // radicand quadratic in θ
           "(* (exp (^ x 2)) (sqrt (+ 1 (exp (^ x 2)))))",     // η = x² is not a·x
           "(* (log x) (sqrt (+ 1 (exp x))))",                 // a second generator
           "(exp (sqrt (+ 1 (exp x))))",                       // a radical inside a call is not collected
       })
    EXPECT_FALSE(radical_subst::radical_over_exp(s(f), x, pool, production)) << f;
  auto d = radical_subst::radical_over_exp(s("(* (exp (* 3 x)) (sqrt (+ 1 (* 2 (exp (* 3 x))))))"), x, pool,
                                           production);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->steps.size(), 1u);
  EXPECT_STREQ(d->steps[0].rule, "risch_radical_over_exp_subst");
  EXPECT_NE(engine::check_antiderivative(d->value, s("(* (exp (* 3 x)) (sqrt (+ 1 (* 2 (exp (* 3 x))))))"), x, pool),
            engine::Verdict::Failed);
}

TEST_F(Risch, ProbeEvaluator) {
  EXPECT_DOUBLE_EQ(*radical_subst::eval_f64(s("(* 2 (sqrt (+ x 3)))"), x, 1.0, pool), 4.0);
  EXPECT_NEAR(*radical_subst::eval_f64(s("(+ (cbrt x) (log (exp x)))"), x, 8.0, pool), 10.0, 1e-12);
  EXPECT_FALSE(radical_subst::eval_f64(s("(+ x y)"), x, 1.0, pool));
}

}  // namespace
}  // namespace vantorel
