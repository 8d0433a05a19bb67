// Homotopy continuation below the Python layer: γ bit for bit, the start
// points, Newton polygons and the path budget, the linear solves, and the
// option edge cases of the tracker that Python cannot set.
#include <gtest/gtest.h>

#include <cmath>

#include "core/kernel/pool.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/homotopy.hpp"
#include "core/solver/homotopy_ball.hpp"

namespace vantorel::solver::homotopy {
namespace {

TEST(Homotopy, DefaultGammaBitForBit) {
  EXPECT_EQ(gamma_angle(std::nullopt), 0.9402557798756768);
  EXPECT_EQ(gamma_angle(31415926535897ULL), gamma_angle(std::nullopt));
  const Complex g = gamma_constant(std::nullopt);
  EXPECT_EQ(g.re, 0.5895814486298746);
  EXPECT_EQ(g.im, 0.8077089298946116);
  EXPECT_NE(gamma_angle(1), gamma_angle(2));
}

TEST(Homotopy, StartPointsVaryTheLastEquationFastest) {
  const auto pts = start_points({2, 3});
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_EQ(pts[0][0], (Complex{1, 0}));
  EXPECT_EQ(pts[0][1], (Complex{1, 0}));
  EXPECT_NEAR(pts[1][1].re, -0.5, 1e-15);
  EXPECT_NEAR(pts[1][1].im, std::sqrt(3.0) / 2, 1e-15);
  EXPECT_NEAR(pts[3][0].re, -1.0, 1e-15);
  EXPECT_EQ(pts[3][1], (Complex{1, 0}));
  EXPECT_TRUE(start_points({}).empty());
}

std::vector<GbPoly> system(ExprPool& pool, const IdList& eqs, const IdList& vars) {
  std::vector<GbPoly> out;
  for (ExprId e : eqs) out.push_back(*expr_to_gbpoly(pool, e, vars, vars.size()));
  return out;
}

TEST(Polyhedral, HullsAndMixedAreas) {
  using polyhedral::Point;
  EXPECT_EQ(polyhedral::convex_hull({{0, 0}, {1, 1}, {2, 2}}), (std::vector<Point>{{0, 0}, {2, 2}}));
  EXPECT_EQ(polyhedral::convex_hull({{3, 3}, {3, 3}}), (std::vector<Point>{{3, 3}}));
  EXPECT_EQ(polyhedral::convex_hull({{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}}),
            (std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  EXPECT_EQ(polyhedral::mixed_area({{0, 0}, {2, 0}}, {{0, 0}, {0, 2}}), 4u);
  // Two generic dense quadrics: MV = Bézout = 4.
  EXPECT_EQ(polyhedral::mixed_area({{0, 0}, {2, 0}, {0, 2}}, {{0, 0}, {2, 0}, {0, 2}}), 4u);

  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const IdList v{x, y};
  const ExprId xy = pool.mul({x, y});
  struct Row {
    IdList eqs;
    std::uint64_t mv;
    bool prefers;
  };
  const Row rows[] = {
      {{pool.add({pool.pow(x, pool.integer(2)), pool.integer(-1)}),
        pool.add({pool.pow(y, pool.integer(2)), pool.integer(-4)})}, 4, false},
      {{pool.add({xy, pool.integer(-1)}), pool.add({x, y, pool.integer(-3)})}, 2, false},
      {{pool.add({xy, pool.integer(-1)}), pool.add({xy, x, pool.integer(-2)})}, 1, true},
      // A constant equation: degree product 0, the test fails.
      {{pool.integer(3), pool.add({x, y})}, 0, false},
  };
  for (const Row& r : rows) {
    const auto sys = system(pool, r.eqs, v);
    EXPECT_EQ(polyhedral::mixed_volume_2d(sys), r.mv);
    EXPECT_EQ(polyhedral::prefers_mixed_volume(sys), r.prefers);
  }
  // The mixed volume, not the Bézout number, is what the budget shows.
  auto err = solve_homotopy(rows[2].eqs, v, pool, HomotopyOpts{.max_bezout_paths = 0});
  ASSERT_FALSE(err);
  auto* budget = std::get_if<homotopy_error::BezoutBudget>(&std::get<HomotopyError>(err.error()).variant());
  ASSERT_NE(budget, nullptr);
  EXPECT_EQ(budget->count, 1u);
}

TEST(Homotopy, BezoutOverflowShowsTheLargestCount) {
  ExprPool pool;
  IdList eqs, vars;
  for (int i = 0; i < 20; ++i) {
    const ExprId v = pool.symbol("x" + std::to_string(i));
    vars.push_back(v);
    eqs.push_back(pool.add({pool.pow(v, pool.integer(10)), pool.integer(-1)}));
  }
  auto r = solve_homotopy(eqs, vars, pool);
  ASSERT_FALSE(r);
  const auto& err = std::get<HomotopyError>(r.error());
  EXPECT_EQ(err.message(), "Bézout path budget 18446744073709551615 exceeds HomotopyOpts::max_bezout_paths");
}

TEST(Homotopy, LinearSolves) {
  EXPECT_FALSE(solve_complex_linear({{1e-19, 0}}, {{1, 0}}));
  auto swapped = solve_complex_linear({{0, 0}, {1, 0}, {1, 0}, {0, 0}}, {{2, 0}, {3, 0}});
  ASSERT_TRUE(swapped);
  EXPECT_EQ((*swapped)[0], (Complex{3, 0}));
  EXPECT_EQ((*swapped)[1], (Complex{2, 0}));
  EXPECT_FALSE(solve_real_linear({1, 2, 2, 4}, {1, 1}));
  auto r = solve_real_linear({2, 0, 0, 4}, {2, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<double>{1, 0.5}));
}

TEST(Homotopy, TrackerOptionEdges) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const IdList eqs{pool.add({pool.pow(x, pool.integer(2)), pool.integer(-1)})};
  // One step per path: none reaches t = 1 from dt = 0.02 …
  auto capped = solve_homotopy(eqs, {x}, pool, HomotopyOpts{.max_tracker_steps = 0});
  ASSERT_FALSE(capped);
  EXPECT_EQ(std::get<HomotopyError>(capped.error()).message(), "path tracker failed: no continuation path reached t = 1");
  // … but with dt = 1 each path gets there in its single step.
  auto one = solve_homotopy(eqs, {x}, pool, HomotopyOpts{.max_tracker_steps = 0, .dt_initial = 1.0});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 2u);
  EXPECT_EQ((*one)[0].coordinates, std::vector<double>{-1.0});
  EXPECT_EQ((*one)[1].coordinates, std::vector<double>{1.0});
  // No equations at all: no path, no solution, no failure.
  auto empty = solve_homotopy({}, {}, pool);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Homotopy, DoubleRootIsNeverCertified) {
  // x² = 0: the polished point is not exactly 0, alpha is 0.5 there.
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  auto r = solve_homotopy({pool.pow(x, pool.integer(2))}, {x}, pool);
  ASSERT_TRUE(r);
  for (const CertifiedSolution& s : *r) {
    EXPECT_FALSE(s.smale_certified);
    if (s.smale_alpha && s.coordinates[0] != 0) {
      EXPECT_NEAR(*s.smale_alpha, 0.5, 1e-9);
    }
  }
}

TEST(Homotopy, StopsOnTheStepBudget) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  budget::Scope scope(budget::Budget{.max_steps = 5});
  auto r = solve_homotopy({pool.add({pool.pow(x, pool.integer(3)), pool.integer(-2)})}, {x}, pool);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
}

TEST(Homotopy, PathAccounting) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  struct Case {
    IdList eqs, vars;
    std::size_t certified, singular, at_infinity, failed;
    bool complete;
  };
  const std::vector<Case> cases{
      // x·y = 1, x = 2: one root, the other path diverges (the exact count
      // says so).
      {{pool.add({pool.mul({x, y}), pool.integer(-1)}), pool.add({x, pool.integer(-2)})}, {x, y}, 1, 0, 1, 0, true},
      // A double root ends both paths unproved.
      {{pool.pow(x, pool.integer(2))}, {x}, 0, 2, 0, 0, false},
      // x² + 1: two proved non-real roots, no real record, complete.
      {{pool.add({pool.pow(x, pool.integer(2)), pool.integer(1)})}, {x}, 2, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    HomotopyStats st;
    auto r = solve_homotopy(c.eqs, c.vars, pool, {}, &st);
    ASSERT_TRUE(r);
    EXPECT_EQ(st.certified, c.certified);
    EXPECT_EQ(st.singular, c.singular);
    EXPECT_EQ(st.at_infinity, c.at_infinity);
    EXPECT_EQ(st.failed, c.failed);
    EXPECT_EQ(st.complete, c.complete);
    EXPECT_EQ(st.certified + st.singular + st.at_infinity + st.failed, st.started);
  }
}

TEST(Homotopy, KrawczykProofAtARootDoublesRound) {
  // x = 10^6 + 1/3: the double nearest the root misses it by 4e-11; the
  // proved ball is narrower than that and holds the root exactly.
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const BigRat root(BigInt(3000001), BigInt(3));
  const ExprId eq = pool.add({x, pool.rational(-3000001, 3)});
  const BallSystem sys({*expr_to_gbpoly(pool, eq, {x}, 1)});
  auto proof = prove_root(sys, {{1000000.3333333334, 0}}, true, 128);
  ASSERT_TRUE(proof);
  EXPECT_TRUE(proof->real);
  BigRat mid, rad;
  mpfr_get_q(mid.get(), proof->re[0].mid().get());
  mpfr_get_q(rad.get(), proof->re[0].rad().get());
  mpq_sub(mid.get(), mid.get(), root.get());
  mpq_abs(mid.get(), mid.get());
  EXPECT_LE(mpq_cmp(mid.get(), rad.get()), 0);
  EXPECT_LT(proof->re[0].rad_f64(), 1e-25);
  // A double root has no proof at any precision.
  const BallSystem square({*expr_to_gbpoly(pool, pool.pow(x, pool.integer(2)), {x}, 1)});
  EXPECT_FALSE(prove_root(square, {{1e-9, 0}}, true, 128));
}

}  // namespace
}  // namespace vantorel::solver::homotopy
