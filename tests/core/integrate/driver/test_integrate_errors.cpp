// Integration errors: display texts, codes and remediations, the budget-stop
// message form and its read-back, and the budget gates of the driver.
#include <gtest/gtest.h>

#include "core/common/error_catalogue.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using K = IntegrateError::Kind;

std::string_view budget_remediation(std::size_t k) {
  return errors::entry(errors::Family::Budget, k).remediation;
}
std::string_view plain_remediation() { return errors::entry(errors::Family::Integration, 0).remediation; }

TEST(IntegrateError, DisplaysCodesAndRemediations) {
  auto plain = IntegrateError::not_implemented("∫ tan(x)");
  EXPECT_EQ(plain.message(), "integrate: not implemented: ∫ tan(x)");
  EXPECT_EQ(plain.code(), "E-INT-001");
  EXPECT_EQ(plain.remediation(), plain_remediation());
  EXPECT_TRUE(plain.is_plain_decline());

  auto dz = IntegrateError::division_by_zero();
  EXPECT_EQ(dz.message(), "integrate: division by zero");
  EXPECT_EQ(dz.code(), "E-INT-002");
  EXPECT_EQ(dz.remediation(), std::nullopt);

  auto ext = IntegrateError::unsupported_extension(3);
  EXPECT_EQ(ext.message(),
            "integrate: algebraic extension of degree 3 is not supported (v1.1 supports only degree-2 / "
            "sqrt extensions)");
  EXPECT_EQ(ext.code(), "E-INT-003");
  EXPECT_EQ(ext.remediation(),
            "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0");

  auto ne = IntegrateError::non_elementary("1/log(x) is the logarithmic integral");
  EXPECT_EQ(ne.message(), "integrate: no elementary antiderivative exists: 1/log(x) is the logarithmic integral");
  EXPECT_EQ(ne.code(), "E-INT-004");
  EXPECT_TRUE(ne.is_final());
}

// Every budget stop keeps its code in the message, and reads back as that
// code with the budget error's own remediation.
TEST(IntegrateError, BudgetFailureOfEveryStop) {
  const BudgetExceeded stops[] = {
      budget::stop::WallClock{std::chrono::milliseconds(5), std::chrono::milliseconds(6)},
      budget::stop::StepLimit{10, 11},
      budget::stop::Cancelled{},
      budget::stop::MemoryLimit{1000, 2000},
      budget::stop::AddressSpace{1, 2, 3},
  };
  for (std::size_t k = 0; k < std::size(stops); ++k) {
    const IntegrateError e = engine::budget_failure(stops[k]);
    const std::string expected_text = "[[budget]][" + std::string(stops[k].code()) + "] " + stops[k].message();
    EXPECT_EQ(e.text(), expected_text);
    EXPECT_TRUE(e.is_budget_exhaustion());
    EXPECT_FALSE(e.is_plain_decline());
    EXPECT_EQ(e.code(), stops[k].code());
    EXPECT_EQ(e.remediation(), budget_remediation(k));
    EXPECT_EQ(e.message(), "integrate: " + expected_text.substr(10));
  }
}

// The read-back of budget-stop messages that are malformed.
TEST(IntegrateError, ReadBackOfMalformedMarkers) {
  struct Case {
    std::string text;
    bool budget;
    std::string_view code;
    std::string display;
  };
  const Case cases[] = {
      // Nine bytes of the marker: a plain message everywhere.
      {"[[budget]", false, "E-INT-001", "integrate: not implemented: [[budget]"},
      // The marker and a short tail: a budget exhaustion, but no code.
      {"[[budget]][E-BUD", true, "E-INT-001", "integrate: [E-BUD"},
      {"[[budget]] nothing", true, "E-INT-001", "integrate:  nothing"},
      // A code outside the budget family.
      {"[[budget]][E-BUDGET-009] x", true, "E-INT-001", "integrate: [E-BUDGET-009] x"},
      {"[[budget]][E-INT-0001] xyz", true, "E-INT-001", "integrate: [E-INT-0001] xyz"},
      // Exactly 24 bytes with a valid code.
      {"[[budget]][E-BUDGET-002]", true, "E-BUDGET-002", "integrate: [E-BUDGET-002]"},
  };
  for (const Case& c : cases) {
    auto e = IntegrateError::not_implemented(c.text);
    EXPECT_EQ(e.is_budget_exhaustion(), c.budget) << c.text;
    EXPECT_EQ(e.code(), c.code) << c.text;
    EXPECT_EQ(e.message(), c.display) << c.text;
    if (c.code == "E-INT-001") EXPECT_EQ(e.remediation(), plain_remediation()) << c.text;
  }
}

class DriverBudget : public ::testing::Test {
 protected:
  void TearDown() override { budget::clear_cancel(); }
  ExprPool pool;
  testing::Sexpr s{pool};
};

TEST_F(DriverBudget, StepLimitZeroStopsAtTheEntryGate) {
  budget::Scope scope(Budget{.max_steps = 0});
  auto r = core_integrate(s("x"), s("x"), pool, testing::production_integrator());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  // The entry gate charged the only step: no tier ran.
  EXPECT_EQ(budget::top_frame()->steps_taken, 1u);
}

TEST_F(DriverBudget, CancellationBeforeTheCallRunsNoTier) {
  const ExprId f = s("(* x (exp x))"), x = s("x");
  budget::request_cancel();
  const std::uint64_t before = pool.len();
  auto r = core_integrate(f, x, pool, testing::production_integrator());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  EXPECT_TRUE(r.error().text().starts_with("[[budget]][E-BUDGET-003] "));
  EXPECT_EQ(pool.len(), before);
  // The rule engine refuses at once too.
  std::vector<RewriteStep> steps;
  auto ruled = engine::integrate_by_rules(s("x"), s("x"), pool, steps, testing::production_integrator());
  ASSERT_FALSE(ruled);
  EXPECT_EQ(ruled.error().code(), "E-BUDGET-003");
  EXPECT_TRUE(steps.empty());
}

// A step budget that runs out inside the substitution search ends the call
// with the step stop, never with a decline.
TEST_F(DriverBudget, StepLimitInsideTheTiersIsPassedThrough) {
  for (std::uint64_t limit : {2u, 5u, 9u, 20u}) {
    budget::Scope scope(Budget{.max_steps = limit});
    auto r = core_integrate(s("(* (cos x) (exp (sin x)))"), s("x"), pool, testing::production_integrator());
    if (r) continue;  // enough steps for this limit
    EXPECT_EQ(r.error().code(), "E-BUDGET-002") << limit;
  }
}

}  // namespace
}  // namespace vantorel
