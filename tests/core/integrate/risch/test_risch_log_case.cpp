// The logarithmic case below Python (its shape test, its refusals, the base
// integration's re-entry guard) and the verdicts of the nested-exponential
// case. Antiderivatives are checked end to end from Python against SymPy
// (tests/python/test_integrate_risch_log.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

class LogCase : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  const Integrator& production = testing::production_integrator();
  std::vector<RewriteStep> steps;

  RischResult log_case(const char* f, const char* theta = "(log x)") {
    steps.clear();
    const ExprId t = s(theta);
    const TowerGen level{TowerGen::Log, pool.node(t).as<node::Func>().args[0], t};
    return integrate_log_tower(s(f), level, x, pool, steps, production);
  }
  RischResult exp_case(const char* f, const char* theta) {
    steps.clear();
    const ExprId t = s(theta);
    const TowerGen level{TowerGen::Exp, pool.node(t).as<node::Func>().args[0], t};
    return integrate_exp_tower(s(f), level, x, pool, steps, production);
  }
};

TEST_F(LogCase, ShapeTest) {
  struct Case {
    const char* f;
    bool want;
  };
  const std::vector<Case> cases = {
      {"(log x)", false},
      {"(* 3 (log x))", false},
      {"(* (log x) (log (+ x 1)))", false},
      {"(^ (* x (log x)) -1)", false},
      {"(* x (log x))", true},
      {"(* (log x) (^ x -1))", true},
      {"(^ (log x) 2)", true},
      {"(^ (* x (log x)) 3)", true},
      {"(+ (sin x) (* x (log x)))", true},
      {"(* (sin x) (log x))", true},
  };
  for (const Case& c : cases) EXPECT_EQ(log_case::is_log_poly(s(c.f), x, pool), c.want) << c.f;
}

TEST_F(LogCase, Refusals) {
  const TowerGen exp_level{TowerGen::Exp, x, s("(exp x)")};
  auto wrong = integrate_log_tower(s("(exp x)"), exp_level, x, pool, steps, production);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "integrate_log_tower called with non-Log level");
  auto r = log_case("(* x (^ (log x) -1))");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "could not decompose (x * log(x)^-1) as a polynomial in log(x)");
  {
    budget::Scope scope(budget::Budget{.max_steps = 100});
    auto b = log_case("(* x (^ (log x) 100000000))");
    ASSERT_FALSE(b);
    EXPECT_TRUE(b.error().is_budget_exhaustion()) << b.error().text();
    EXPECT_EQ(b.error().text().rfind("[[budget]][E-BUDGET-002] ", 0), 0u) << b.error().text();
  }
  // The next decomposition starts with an empty slot.
  EXPECT_TRUE(log_case("(* x (log x))"));
}

TEST_F(LogCase, PoleTestOverANumberField) {
  // log(x)/(x − √2): the residue at √2 is no constant multiple of 1/x.
  auto r = log_case("(* (log x) (^ (+ x (* -1 (sqrt 2))) -1))");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IntegrateError::Kind::NonElementary);
  EXPECT_EQ(r.error().text().rfind("∫ Σ c_k·log(x)^k dx: the top coefficient has a K-irrational pole", 0), 0u);
  // −log(x)/(x − √2)²: the top coefficient is a derivative over Q(√2).
  auto ok = log_case("(* -1 (log x) (^ (+ x (* -1 (sqrt 2))) -2))");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_STREQ(steps.back().rule, "risch_log_ibp");
}

// A tier that asks for the base integration its caller is running.
struct Probe {
  static inline ExprId theta;
  static inline std::vector<std::string> seen;
  static TierOutcome reenter(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
    std::vector<RewriteStep> steps;
    auto r = log_case::integrate_base(f, theta, x, pool, steps, true, integrator);
    seen.push_back(r ? "answer" : r.error().text());
    return std::nullopt;
  }
  static TierOutcome fail(ExprId, ExprId, ExprPool&, const Integrator&) { throw std::runtime_error("tier fault"); }
  static bool always(ExprId, ExprId, const ExprPool&, const Integrator&) { return true; }
};

TEST_F(LogCase, BaseIntegrationGuard) {
  Probe::theta = s("(log x)");
  // sin(x)·exp(x²) passes the rules and the rational methods, so the
  // integrator runs, and the probe tier re-enters with the same triple.
  const ExprId f = s("(* (sin x) (exp (^ x 2)))");
  const Integrator reentering = production.with_applies("risch", Probe::always).with_run("risch", Probe::reenter);
  Probe::seen.clear();
  (void)log_case::integrate_base(f, Probe::theta, x, pool, steps, true, reentering);
  EXPECT_NE(std::find(Probe::seen.begin(), Probe::seen.end(),
                      "lower-tower integration would re-enter the active log generator"),
            Probe::seen.end());
  // The guard lives in the nesting of the call, not beside it: after a fault
  // unwinds through the integrator, a new base integration runs and sees
  // only its own re-entry.
  const Integrator faulty = production.with_applies("risch", Probe::always).with_run("risch", Probe::fail);
  EXPECT_THROW((void)log_case::integrate_base(f, Probe::theta, x, pool, steps, true, faulty), std::runtime_error);
  Probe::seen.clear();
  (void)log_case::integrate_base(f, Probe::theta, x, pool, steps, true, reentering);
  ASSERT_FALSE(Probe::seen.empty());
  EXPECT_EQ(Probe::seen.front(), "lower-tower integration would re-enter the active log generator");
  // A sub-integral outside any base integration is not refused.
  EXPECT_FALSE(production.nesting().in_base_integration({f.index(), Probe::theta.index(), x.index()}));
  // 0 needs no method; 1/x as a top coefficient would bring log(x) itself.
  auto zero = log_case::integrate_base(s("(* 0 x)"), Probe::theta, x, pool, steps, false, production);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, s("0"));
  auto gen = log_case::integrate_base(s("(^ x -1)"), Probe::theta, x, pool, steps, false, production);
  ASSERT_FALSE(gen);
  EXPECT_EQ(gen.error().text(), "integrate_base: integral of x^-1 introduces the current log generator");
}

TEST_F(LogCase, NestedExponentialVerdicts) {
  struct Case {
    const char* f;
    const char* theta;
    IntegrateError::Kind kind;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"(exp (exp x))", "(exp (exp x))", IntegrateError::Kind::NonElementary,
       "∫ 1 · exp(kη) dx: the Risch DE D(v) + 1·θ·v = c over ℚ(x)(θ), θ = exp(x), has no Laurent solution — the "
       "forced coefficient recursion leaves the non-zero residual 1 at degree -1"},
      {"(* (exp (exp x)) (^ (+ 2 (exp x)) -1))", "(exp (exp x))", IntegrateError::Kind::NonElementary,
       "· exp(kη) dx: the coefficient has a simple pole in the inner exp generator exp(x)"},
      // e^(x/2) is free of the node eˣ but not in Q(x): no residual proof.
      {"(* (exp (exp x)) (exp (* 1/2 x)))", "(exp (exp x))", IntegrateError::Kind::NotImplemented,
       "exponent derivative η'(x) = exp(x) is transcendental"},
      // A span of 70 > 64 is not attempted.
      {"(* (exp (exp x)) (+ 1 (^ (exp x) 70)))", "(exp (exp x))", IntegrateError::Kind::NotImplemented,
       "exponent derivative η'(x) = exp(x) is transcendental"},
      // A double pole decides nothing.
      {"(* (exp (exp x)) (^ (+ 2 (exp x)) -2))", "(exp (exp x))", IntegrateError::Kind::NotImplemented,
       "exponent derivative η'(x) = exp(x) is transcendental"},
      {"(exp (* x (exp x)))", "(exp (* x (exp x)))", IntegrateError::Kind::NotImplemented,
       "exponent derivative η'(x) = "},
  };
  for (const Case& c : cases) {
    auto r = exp_case(c.f, c.theta);
    ASSERT_FALSE(r) << c.f;
    EXPECT_EQ(r.error().kind(), c.kind) << c.f << "\n" << r.error().text();
    EXPECT_NE(r.error().text().find(c.says), std::string::npos) << c.f << "\n" << r.error().text();
  }
  auto solved = exp_case("(* (^ (exp x) 2) (exp (exp x)))", "(exp (exp x))");
  ASSERT_TRUE(solved) << solved.error().text();
  EXPECT_EQ(*solved, s("(* (+ (exp x) -1) (exp (exp x)))"));
  // e^(2x) is read as (eˣ)².
  auto power = exp_case("(* (exp (* 2 x)) (exp (exp x)))", "(exp (exp x))");
  ASSERT_TRUE(power) << power.error().text();
  EXPECT_EQ(*power, s("(* (+ (exp x) -1) (exp (exp x)))"));
  EXPECT_STREQ(steps.front().rule, "risch_exp_lower_tower");
  EXPECT_STREQ(steps.back().rule, "risch_exp_transcendental_eta");
}

}  // namespace
}  // namespace vantorel
