// The trigonometric rules of the rule engine: exact candidates of the
// reciprocal squares and powers, the limits of the linearisation, and the
// Weierstrass route (trigger, failed rewrites, nested call and its nesting).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/cancel.hpp"
#include "core/startup/startup.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

class Trig : public ::testing::Test {
 protected:
  void SetUp() override { startup::install_hooks(); }
  std::string show(ExprId e) { return fmt::format("{}", ExprDisplay{pool, e}); }
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  std::vector<RewriteStep> steps;
  const Integrator& production = testing::production_integrator();
};

TEST_F(Trig, CandidatesAsBuilt) {
  struct Case {
    engine::ClosedFormRule rule;
    const char* f;
    const char* F;
    const char* step;
  };
  const Case cases[] = {
      {engine::trig_rules, "(^ (cos (+ (* 2 x) 1)) -2)", "(* (^ 2 -1) (tan (+ (* 2 x) 1)))", "int_trig_reciprocal_sq"},
      {engine::trig_rules, "(^ (tan x) 2)", "(+ (* (^ 1 -1) (tan x)) (* -1 x))", "int_trig_reciprocal_sq"},
      {engine::reciprocal_trig_power_rule, "(^ (sin x) -3)",
       "(* (^ 1 -1) (+ (* -1/2 (^ (sin x) -1) (* (cos x) (^ (sin x) -1))) (* 1/2 (log (* (+ 1 (* -1 (cos x))) (^ (sin x) -1))))))",
       "int_reciprocal_trig_power"},
      {engine::reciprocal_trig_power_rule, "(^ (^ (cos x) 2) -1)", "(* (^ 1 -1) (tan x))", "int_reciprocal_trig_power"},
  };
  for (const Case& c : cases) {
    steps.clear();
    auto F = c.rule(s(c.f), x, pool, steps, production);
    ASSERT_TRUE(F) << c.f;
    EXPECT_EQ(show(*F), show(s(c.F))) << c.f;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rule, std::string(c.step));
  }
}

TEST_F(Trig, LimitsPass) {
  // Nine factors, one factor, n beyond 8: the rules pass.
  for (const char* f : {"(^ (sin x) 9)", "(sin x)", "(* (sin x) (^ (cos x) 8))", "(* (sin x) (cos (^ x 2)))"})
    EXPECT_FALSE(engine::trig_rules(s(f), x, pool, steps, production)) << f;
  EXPECT_FALSE(engine::reciprocal_trig_power_rule(s("(^ (sin x) -9)"), x, pool, steps, production));
  EXPECT_FALSE(engine::reciprocal_trig_power_rule(s("(^ (sin (^ x 2)) -2)"), x, pool, steps, production));
  // Eight factors make 256 terms, still accepted.
  auto F = engine::trig_rules(s("(^ (sin x) 8)"), x, pool, steps, production);
  ASSERT_TRUE(F);
  EXPECT_EQ(pool.node(*F).as<node::Add>().terms.size(), 256u);
}

TEST_F(Trig, WeierstrassTriggerAndRewrite) {
  EXPECT_TRUE(engine::has_trig_reciprocal(s("(^ (+ 2 (cos x)) -1)"), x, pool));
  EXPECT_TRUE(engine::has_trig_reciprocal(s("(* x (^ (+ 2 (cos x)) -1))"), x, pool));
  // cos(2x) is not a trig call of exactly x: no trigger (and no rewrite).
  EXPECT_FALSE(engine::has_trig_reciprocal(s("(^ (+ 2 (cos (* 2 x))) -1)"), x, pool));
  EXPECT_FALSE(engine::has_trig_reciprocal(s("(^ (+ 2 (cos x)) 2)"), x, pool));
  EXPECT_FALSE(engine::contains_trig_of_var(s("(+ 2 (cos (* 2 x)))"), x, pool));
  EXPECT_TRUE(engine::contains_trig_of_var(s("(+ 2 (exp (tan x)))"), x, pool));
  const ExprId t = s("t");
  EXPECT_FALSE(engine::weierstrass_rewrite(s("(* x (^ (+ 2 (cos x)) -1))"), x, t, pool));
  EXPECT_FALSE(engine::weierstrass_rewrite(s("(^ (+ 2 (cos (* 2 x))) -1)"), x, t, pool));
  EXPECT_FALSE(engine::weierstrass_rewrite(s("(^ 2 (sin x))"), x, t, pool));
  EXPECT_EQ(engine::weierstrass_rewrite(s("(* y (sin x))"), x, t, pool),
            s("(* y (* 2 t (^ (+ 1 (^ t 2)) -1)))"));
}

// Rational integration in t: 1 integrates to t, anything else declines. The
// root-sum rule it is called with is recorded.
std::optional<RootSums> g_seen_roots;
TierOutcome toy_rational(ExprId g, ExprId t, ExprPool& pool, const Integrator& integrator) {
  g_seen_roots = integrator.nesting().root_sums;
  auto c = cancel::cancel(g, {t}, pool);
  if (c && *c == pool.integer(1)) return engine::simplified_derivation("rothstein_trager", g, t, pool);
  return std::nullopt;
}
TierOutcome decline(ExprId, ExprId, ExprPool&, const Integrator&) { return std::nullopt; }

TEST_F(Trig, WeierstrassNestedCallAndNesting) {
  // When the nested call declines, the rule passes (the Risch–Norman tier,
  // which would integrate the rational function too, is held back here).
  const Integrator declining = production.with_run("rational", decline).with_run("risch_norman", decline);
  auto none = engine::weierstrass_rule(s("(^ (+ 1 (cos x)) -1)"), x, pool, steps, declining);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Called inside a parametrisation route, the rule integrates in t with no
  // root sums at all.
  Nesting parametrisation;
  parametrisation.root_sums = RootSums::WhenExpressible;
  const Integrator toy = production.with_run("rational", toy_rational).nested(parametrisation);
  auto F = engine::weierstrass_rule(s("(^ (+ 1 (cos x)) -1)"), x, pool, steps, toy);
  EXPECT_EQ(g_seen_roots, RootSums::None);
  ASSERT_TRUE(F && *F);
  EXPECT_EQ(show(**F), show(s("(tan (* 1/2 x))")));
  EXPECT_EQ(steps.back().rule, std::string("int_weierstrass_trig"));
}

}  // namespace
}  // namespace vantorel
