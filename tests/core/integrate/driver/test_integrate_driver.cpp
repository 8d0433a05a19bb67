// The driver's classification and tier order, with the route hooks standing
// in for the Risch, algebraic, Risch–Norman, special-function and by-parts
// engines.
#include <gtest/gtest.h>

#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/driver/routes.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

// Calls of the routes for the top-level integrand (nested integrations of
// the rule engine call the driver again with other integrands).
ExprId g_top;
int g_risch_calls = 0, g_algebraic_calls = 0;
IntegrateError g_risch_answer = IntegrateError::not_implemented("risch declined");
IntegrateError g_algebraic_answer = IntegrateError::not_implemented("algebraic declined");

IntegrateOutcome fake_risch(ExprId f, ExprId, ExprPool&) {
  g_risch_calls += f == g_top;
  return std::unexpected(g_risch_answer);
}
IntegrateOutcome fake_algebraic(ExprId f, ExprId, ExprPool&) {
  g_algebraic_calls += f == g_top;
  return std::unexpected(g_algebraic_answer);
}
bool always(ExprId, ExprId, const ExprPool&) { return true; }
bool never(ExprId, ExprId, const ExprPool&) { return false; }

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_risch_calls = g_algebraic_calls = 0;
    g_risch_answer = IntegrateError::not_implemented("risch declined");
    g_algebraic_answer = IntegrateError::not_implemented("algebraic declined");
    routes::risch_dispatch.install(fake_risch);
    routes::algebraic_dispatch.install(fake_algebraic);
  }
  void TearDown() override {
    routes::risch_applicable.install(nullptr);
    routes::risch_dispatch.install(nullptr);
    routes::algebraic_dispatch.install(nullptr);
    routes::risch_norman.install(nullptr);
    routes::special_functions.install(nullptr);
    routes::by_parts.install(nullptr);
  }
  IntegrateOutcome integrate(const char* f) {
    g_top = s(f);
    return core_integrate(g_top, s("x"), pool);
  }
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
    routes::risch_applicable.install(c.risch_applies ? always : never);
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
  routes::risch_applicable.install(always);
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
  routes::risch_applicable.install(never);
  g_algebraic_answer = IntegrateError::division_by_zero();
  EXPECT_EQ(integrate("(sqrt x)").error().code(), "E-INT-002");
}

Derivation fake_special(ExprId f, ExprId, ExprPool& pool) {
  return Derivation{{RewriteStep{"special_function_integral", f, pool.symbol("S"), {}}}, pool.symbol("S")};
}
std::optional<Derivation> special_found(ExprId f, ExprId x, ExprPool& pool) { return fake_special(f, x, pool); }
std::optional<ExprId> norman_found(ExprId, ExprId, ExprPool& pool) {
  return pool.add({pool.symbol("N"), pool.integer(0)});
}
std::optional<ExprId> parts_found(ExprId f, ExprId, ExprPool& pool, std::vector<RewriteStep>& steps) {
  const ExprId F = pool.mul({pool.symbol("P"), pool.integer(1)});
  steps.push_back(RewriteStep{"int_by_parts", f, F, {}});
  return F;
}

TEST_F(Driver, NotesGetOneSpecialFunctionAttempt) {
  auto r = integrate("(^ (log x) -3)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-004");
  EXPECT_TRUE(r.error().text().starts_with("1/log(x) is the logarithmic integral"));
  routes::special_functions.install(special_found);
  auto found = integrate("(* (exp x) (^ x -1))");
  ASSERT_TRUE(found);
  EXPECT_STREQ(found->steps.at(0).rule, "special_function_integral");
}

TEST_F(Driver, LaterTiersRunInOrder) {
  routes::risch_applicable.install(never);
  const char* hard = "(tan (^ x 2))";
  routes::by_parts.install(parts_found);
  auto parts = integrate(hard);
  ASSERT_TRUE(parts);
  // The by-parts steps, then the simplifier's; the value is simplified.
  EXPECT_STREQ(parts->steps.at(0).rule, "int_by_parts");
  EXPECT_GT(parts->steps.size(), 1u);
  EXPECT_EQ(parts->value, s("P"));
  routes::risch_norman.install(norman_found);
  auto norman = integrate(hard);
  ASSERT_TRUE(norman);
  EXPECT_STREQ(norman->steps.at(0).rule, "risch_norman");
  EXPECT_EQ(norman->value, s("N"));
}

TEST_F(Driver, DefaultRoutesDeclineAndNameThemselves) {
  TearDown();
  auto tower = integrate("(* (exp (exp x)) (log x))");
  ASSERT_FALSE(tower);
  EXPECT_EQ(tower.error().message(),
            "integrate: not implemented: the transcendental Risch route (exponential and logarithmic towers) is "
            "not built yet");
  auto radical = integrate("(sqrt (+ (^ x 3) 1))");
  ASSERT_FALSE(radical);
  EXPECT_EQ(radical.error().text(), "the algebraic-function route (integrands with radicals) is not built yet");
  // The Risch route declines, and the log-derivative tier integrates.
  auto loglog = integrate("(* (^ x -1) (^ (log x) -1))");
  ASSERT_TRUE(loglog);
  EXPECT_STREQ(loglog->steps.at(0).rule, "log_derivative_rule");
  EXPECT_EQ(loglog->value, s("(log (log x))"));
}

std::vector<std::uint8_t> g_guards;
std::optional<ExprId> record_guard(ExprId, ExprId, ExprPool&) {
  g_guards.push_back(engine::reentry_guard());
  return std::nullopt;
}

TEST_F(Driver, SubstitutionTier) {
  const ExprId x = s("x"), f = s("(* x (exp (^ x 2)))");
  g_guards.clear();
  routes::rational.install(record_guard);
  auto r = engine::substitution_tier(f, x, pool, 0);
  routes::rational.install(nullptr);
  ASSERT_TRUE(r);
  EXPECT_STREQ(r->steps.at(0).rule, "u_substitution");
  EXPECT_EQ(r->steps[0].before, f);
  for (const RewriteStep& st : r->steps) EXPECT_STRNE(st.rule, "int_constant_multiple_rule");
  EXPECT_EQ(engine::check_antiderivative(r->value, f, x, pool), engine::Verdict::Exact);
  // The rational integrator ran at depth 0 with the guard at rest, and in the
  // nested tier with the guard at 2; the guard is restored afterwards.
  ASSERT_GE(g_guards.size(), 1u);
  EXPECT_EQ(g_guards[0], 0);
  EXPECT_EQ(engine::reentry_guard(), 0);
  g_guards.clear();
  routes::rational.install(record_guard);
  const ExprId g = s("(* x (tan (^ x 2)))");
  auto nested = engine::substitution_tier(g, x, pool, 0);
  routes::rational.install(nullptr);
  EXPECT_TRUE(nested);
  EXPECT_NE(std::find(g_guards.begin(), g_guards.end(), 2), g_guards.end());
  EXPECT_EQ(engine::reentry_guard(), 0);
  // At depth 3 the search gives nothing at once: the rule engine's decline.
  auto deep = engine::substitution_tier(f, x, pool, engine::kMaxSubstitutionDepth);
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().text().ends_with("irreducible product of var-dependent factors"));
  auto search = engine::u_substitution_search(f, x, pool, 3);
  ASSERT_TRUE(search);
  EXPECT_EQ(*search, std::nullopt);
  // Cancellation reaches the search's gates.
  budget::request_cancel();
  auto stopped = engine::substitution_tier(f, x, pool, 0);
  budget::clear_cancel();
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

}  // namespace
}  // namespace vantorel
