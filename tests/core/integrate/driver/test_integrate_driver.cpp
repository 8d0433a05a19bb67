// The driver's classification and tier order, with integrators whose tiers
// stand in for the Risch, algebraic, Risch–Norman, special-function and
// by-parts engines.
#include <gtest/gtest.h>

#include "core/common/panic.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

// Calls of the routes for the top-level integrand (nested integrations of
// the rule engine call the driver again with other integrands).
ExprId g_top;
int g_risch_calls = 0, g_algebraic_calls = 0;
IntegrateError g_risch_answer = IntegrateError::not_implemented("risch declined");
IntegrateError g_algebraic_answer = IntegrateError::not_implemented("algebraic declined");

TierOutcome fake_risch(ExprId f, ExprId, ExprPool&, const Integrator&) {
  g_risch_calls += f == g_top;
  return std::unexpected(g_risch_answer);
}
TierOutcome fake_algebraic(ExprId f, ExprId, ExprPool&, const Integrator&) {
  g_algebraic_calls += f == g_top;
  return std::unexpected(g_algebraic_answer);
}
TierOutcome nothing(ExprId, ExprId, ExprPool&, const Integrator&) { return std::nullopt; }
bool always(ExprId, ExprId, const ExprPool&, const Integrator&) { return true; }
bool never(ExprId, ExprId, const ExprPool&, const Integrator&) { return false; }

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_risch_calls = g_algebraic_calls = 0;
    g_risch_answer = IntegrateError::not_implemented("risch declined");
    g_algebraic_answer = IntegrateError::not_implemented("algebraic declined");
    integrator = bare.with_run("risch", fake_risch).with_run("algebraic", fake_algebraic);
  }
  IntegrateOutcome integrate(const char* f) {
    g_top = s(f);
    return core_integrate(g_top, s("x"), pool, integrator);
  }
  // The production tiers, with the Risch–Norman, special-function and
  // by-parts tiers finding nothing, and the scripted answers (symbols
  // standing for antiderivatives) not checked.
  const Integrator bare = testing::production_integrator()
                              .with_run("risch_norman", nothing)
                              .with_run("special_functions", nothing)
                              .with_run("by_parts", nothing)
                              .with_answer_check(false);
  Integrator integrator = bare;
  ExprPool pool;
  testing::Sexpr s{pool};
};

TEST_F(Driver, ClassificationChoosesTheStructuralRoutes) {
  struct Case {
    const char* f;
    bool risch_applies;
    int risch_calls, algebraic_calls;
  };
  const Case cases[] = {
      {"(* (sqrt (+ (^ x 3) 1)) (exp x))", true, 1, 1},  // radical, Risch applies: both, Risch first
      {"(sqrt (+ (^ x 3) 1))", false, 0, 1},              // radical alone
      {"(* (atan x) (sqrt x))", false, 0, 0},             // radical with atan: never algebraic
      {"(* (atan x) (sqrt x) (exp (^ x 2)))", true, 1, 0},
      {"(* (cbrt (+ x 1)) (tan x))", false, 0, 1},        // higher radical
      {"(tan (^ x 2))", true, 1, 0},
      {"(tan (^ x 2))", false, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    integrator = integrator.with_applies("risch", c.risch_applies ? always : never);
    auto r = integrate(c.f);
    ASSERT_FALSE(r) << c.f;
    EXPECT_EQ(g_risch_calls, c.risch_calls) << c.f;
    EXPECT_EQ(g_algebraic_calls, c.algebraic_calls) << c.f;
    // The final message is the first structural route's decline, else the
    // rule engine's.
    if (c.risch_calls) EXPECT_EQ(r.error().text(), "risch declined") << c.f;
    else if (c.algebraic_calls) EXPECT_EQ(r.error().text(), "algebraic declined") << c.f;
    else EXPECT_TRUE(r.error().text().starts_with("∫ ")) << c.f;
    EXPECT_EQ(r.error().code(), "E-INT-001");
  }
}

TEST_F(Driver, ErrorsOfTheStructuralRoutes) {
  integrator = integrator.with_applies("risch", always);
  const char* f = "(* (sqrt (+ (^ x 3) 1)) (exp x))";
  // After the Risch route declined, the algebraic route's NonElementary is
  // discarded and the later tiers run.
  g_algebraic_answer = IntegrateError::non_elementary("proved");
  EXPECT_EQ(integrate(f).error().text(), "risch declined");
  // A final error of the first route ends the call (after the special-function
  // fallback, which finds nothing).
  g_risch_answer = IntegrateError::non_elementary("proved");
  EXPECT_EQ(integrate(f).error(), IntegrateError::non_elementary("proved"));
  g_risch_answer = IntegrateError::unsupported_extension(3);
  EXPECT_EQ(integrate(f).error().code(), "E-INT-003");
  // A budget stop out of a route is returned unchanged, whatever comes later.
  g_risch_answer = engine::budget_failure(budget::stop::WallClock{std::chrono::seconds(1), std::chrono::seconds(2)});
  EXPECT_EQ(integrate("(* x (exp x))").error(), g_risch_answer);
  // The algebraic route alone: its DivisionByZero ends the call.
  integrator = integrator.with_applies("risch", never);
  g_algebraic_answer = IntegrateError::division_by_zero();
  EXPECT_EQ(integrate("(sqrt x)").error().code(), "E-INT-002");
}

TierOutcome special_found(ExprId f, ExprId, ExprPool& pool, const Integrator&) {
  return Derivation{{RewriteStep{"special_function_integral", f, pool.symbol("S"), {}}}, pool.symbol("S")};
}
TierOutcome norman_found(ExprId f, ExprId, ExprPool& pool, const Integrator&) {
  return engine::simplified_derivation("risch_norman", f, pool.add({pool.symbol("N"), pool.integer(0)}), pool);
}
TierOutcome parts_found(ExprId f, ExprId, ExprPool& pool, const Integrator&) {
  const ExprId F = pool.mul({pool.symbol("P"), pool.integer(1)});
  return engine::simplified_derivation(nullptr, f, F, pool, {RewriteStep{"int_by_parts", f, F, {}}});
}

TEST_F(Driver, NotesGetOneSpecialFunctionAttempt) {
  auto r = integrate("(^ (log x) -3)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-004");
  EXPECT_TRUE(r.error().text().starts_with("1/log(x) is the logarithmic integral"));
  integrator = integrator.with_run("special_functions", special_found);
  auto found = integrate("(* (exp x) (^ x -1))");
  ASSERT_TRUE(found);
  EXPECT_STREQ(found->steps.at(0).rule, "special_function_integral");
}

// With the check on, a tier's answer whose derivative is not the integrand
// never leaves the driver.
TEST_F(Driver, AnswersAreCheckedBeforeTheyLeave) {
  integrator = integrator.with_applies("risch", never).with_run("by_parts", parts_found).with_answer_check(true);
  auto r = integrate("(tan (^ x 2))");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-001");
  EXPECT_NE(r.error().text().find("failed its check"), std::string::npos) << r.error().text();
  EXPECT_TRUE(integrate("(* 3 (^ x 2))"));
}

TEST_F(Driver, LaterTiersRunInOrder) {
  integrator = integrator.with_applies("risch", never);
  const char* hard = "(tan (^ x 2))";
  integrator = integrator.with_run("by_parts", parts_found);
  auto parts = integrate(hard);
  ASSERT_TRUE(parts);
  // The by-parts steps, then the simplifier's; the value is simplified.
  EXPECT_STREQ(parts->steps.at(0).rule, "int_by_parts");
  EXPECT_GT(parts->steps.size(), 1u);
  EXPECT_EQ(parts->value, s("P"));
  integrator = integrator.with_run("risch_norman", norman_found);
  auto norman = integrate(hard);
  ASSERT_TRUE(norman);
  EXPECT_STREQ(norman->steps.at(0).rule, "risch_norman");
  EXPECT_EQ(norman->value, s("N"));
}

TEST_F(Driver, DefaultRoutesDeclineAndNameThemselves) {
  integrator = bare;
  auto tower = integrate("(* (exp (exp x)) (log x))");
  ASSERT_FALSE(tower);
  EXPECT_EQ(tower.error().text(),
            "Risch: generators [\"exp(exp(x))\", \"exp(x)\", \"log(x)\"] involve interactions not yet supported "
            "(Bronstein 2005, §5.8–5.9, §8)");
  auto radical = integrate("(^ (* (^ (+ (^ x 2) -2) 2) (sqrt (+ (^ x 3) 1))) -1)");
  ASSERT_FALSE(radical);
  EXPECT_EQ(radical.error().text(),
            "residue divisor completeness could not be certified (a place over ∞ or an algebraic branch place is "
            "outside the enumerated scope) — no verdict is safe on a partial divisor");
  // Logarithms alone are not the Risch route's: the log-derivative tier integrates.
  auto loglog = integrate("(* (^ x -1) (^ (log x) -1))");
  ASSERT_TRUE(loglog);
  EXPECT_STREQ(loglog->steps.at(0).rule, "log_derivative_rule");
  EXPECT_EQ(loglog->value, s("(log (log x))"));
}

TEST_F(Driver, AnIntegratorBuiltFromScratch) {
  // A tier that declines and one that never applies: the decline is the
  // final message.
  const Integrator mine({{"declines", Tier::Stage::Main, nullptr, fake_risch, /*gated=*/true},
                         {"inapplicable", Tier::Stage::Main, never, special_found}});
  auto r = core_integrate(s("x"), s("x"), pool, mine);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "risch declined");
  EXPECT_EQ(core_integrate(s("x"), s("x"), pool, mine.without("declines")).error().text(),
            "no tier of the integrator applies");
  EXPECT_THROW((void)mine.with_run("risch", nothing), Panic);
}

std::vector<RootSums> g_roots;
TierOutcome record_roots(ExprId, ExprId, ExprPool&, const Integrator& integrator) {
  g_roots.push_back(integrator.nesting().root_sums);
  return std::nullopt;
}

TEST_F(Driver, RootSumExpressibilityIsAServiceOfTheIntegrator) {
  // Inside a parametrising route a root sum is returned only when the
  // integrator's judge can write its roots out: the production integrator
  // carries one, an integrator without it declines.
  const ExprId x = s("x"), f = s("(^ (+ (^ x 4) 1) -1)");
  Nesting parametrising;
  parametrising.root_sums = RootSums::WhenExpressible;
  const Integrator judged = testing::production_integrator().nested(parametrising);
  ASSERT_NE(judged.services().roots_expressible, nullptr);
  EXPECT_TRUE(tiers::rational(f, x, pool, judged));
  const Integrator unjudged = judged.with_services(Services{});
  EXPECT_FALSE(tiers::rational(f, x, pool, unjudged));
  // Nested copies keep the service.
  EXPECT_EQ(judged.nested(Nesting{}).services().roots_expressible, judged.services().roots_expressible);
}

TEST_F(Driver, SubstitutionTier) {
  const ExprId x = s("x"), f = s("(* x (exp (^ x 2)))");
  const Integrator& production = testing::production_integrator();
  const Integrator recording = production.with_run("rational", record_roots);
  g_roots.clear();
  auto r = engine::substitution_tier(f, x, pool, 0, recording);
  ASSERT_TRUE(r);
  EXPECT_STREQ(r->steps.at(0).rule, "u_substitution");
  EXPECT_EQ(r->steps[0].before, f);
  for (const RewriteStep& st : r->steps) EXPECT_STRNE(st.rule, "int_constant_multiple_rule");
  EXPECT_EQ(engine::check_antiderivative(r->value, f, x, pool), engine::Verdict::Exact);
  // The rational integrator ran at depth 0 with root sums allowed, and in
  // the nested tier with none.
  ASSERT_GE(g_roots.size(), 1u);
  EXPECT_EQ(g_roots[0], RootSums::Allowed);
  g_roots.clear();
  const ExprId g = s("(* x (tan (^ x 2)))");
  auto nested = engine::substitution_tier(g, x, pool, 0, recording);
  EXPECT_TRUE(nested);
  EXPECT_NE(std::find(g_roots.begin(), g_roots.end(), RootSums::None), g_roots.end());
  // At depth 3 the search gives nothing at once: the rule engine's decline.
  auto deep = engine::substitution_tier(f, x, pool, engine::kMaxSubstitutionDepth, production);
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().text().ends_with("irreducible product of var-dependent factors"));
  auto search = engine::u_substitution_search(f, x, pool, 3, production);
  ASSERT_TRUE(search);
  EXPECT_EQ(*search, std::nullopt);
  // Cancellation reaches the search's gates.
  budget::request_cancel();
  auto stopped = engine::substitution_tier(f, x, pool, 0, production);
  budget::clear_cancel();
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

}  // namespace
}  // namespace vantorel
