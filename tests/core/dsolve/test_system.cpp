// The eigenvalue-gap decision of the linear-system solver, and a triangular
// system whose residuals simplify to zero without sampling.
#include <gtest/gtest.h>

#include "core/dsolve/system.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using namespace dsolve;

TEST(DsolveSystem, EigenGapNote) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId ka = pool.symbol("ka"), ke = pool.symbol("ke");
  DsolveContext context;
  EXPECT_FALSE(eigen_gap_note(context, ka, ka, pool));
  EXPECT_FALSE(eigen_gap_note(context, s("(+ ka ka)"), s("(* 2 ka)"), pool));
  auto numeric = eigen_gap_note(context, pool.integer(3), pool.integer(1), pool);
  ASSERT_TRUE(numeric);
  EXPECT_EQ(to_text(pool, *numeric), "2");
  EXPECT_TRUE(context.side_conditions.empty() && context.notes.empty());
  // A symbolic gap: one side condition and one note, however often asked.
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(eigen_gap_note(context, ka, ke, pool));
  ASSERT_EQ(context.side_conditions.size(), 1u);
  ASSERT_EQ(context.notes.size(), 1u);
  EXPECT_TRUE(context.notes[0].starts_with("two eigenvalues of the coefficient matrix differ by "));
  // Settled by a fact on a multiple of the gap: nothing recorded.
  const std::vector<SideCondition> facts{SideCondition::non_zero(s("(+ (* 2 ke) (* -2 ka))"))};
  DsolveContext settled;
  settled.assumptions = facts;
  ASSERT_TRUE(eigen_gap_note(settled, ka, ke, pool));
  EXPECT_TRUE(settled.side_conditions.empty() && settled.notes.empty());
}

TEST(DsolveSystem, TriangularSystemProvedWithoutNotes) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId t = pool.symbol("t"), x = pool.symbol("x"), y = pool.symbol("y");
  auto ode = ode::ODE::make({x, y}, {s("(* -1 x)"), s("(+ x (* -3 y))")}, t, pool);
  ASSERT_TRUE(ode);
  auto r = dsolve_system_entry(*ode, {}, pool, testing::production_integrator());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->method, kSystemMethod);
  EXPECT_TRUE(r->notes.empty() && r->side_conditions.empty());
  EXPECT_EQ(r->fundamental_matrix.size(), 2u);
  auto mismatched = ode::ODE{{x, y}, {}, {s("x")}, {}, t};
  auto refused = dsolve_system_entry(mismatched, {}, pool, testing::production_integrator());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "dsolve_system: system is not linear in the state: state variable and right-hand-side counts differ");
}

}  // namespace
}  // namespace vantorel
