// The univariate building blocks of the decision: root bound, exact
// evaluation, the combined polynomial, and the exact sign at an irrational
// root, which a test at the middle of its isolating interval would get wrong.
#include <gtest/gtest.h>

#include "core/flint/poly.hpp"
#include "core/kernel/pool.hpp"
#include "core/real/cad/cad.hpp"
#include "core/real/cad/univariate.hpp"
#include "test_values.hpp"

using namespace vantorel;

namespace {

using vantorel::testing::q;

struct Cad : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x");
  UniPoly u(std::vector<std::int64_t> c) { return UniPoly::from_coefficients(c, x); }
};

TEST_F(Cad, BoundsAndEvaluation) {
  EXPECT_EQ(cad::root_bound(u({1, -3, 2})), q(4));  // 2 + (1 + 3)/2
  EXPECT_EQ(cad::root_bound(u({7})), q(1));
  EXPECT_EQ(cad::midpoint(q(1, 3), q(1, 2)), q(5, 12));
  EXPECT_EQ(cad::eval_at_rational(u({1, -3, 2}), q(1, 3)), q(2, 9));
  EXPECT_EQ(cad::eval_at_rational(UniPoly(FmpzPoly(), x), q(5)), q(0));
  for (long n : {-7, -1, 0, 2, 9})
    for (long d : {1, 3, 8}) {
      const BigRat r = q(n, d);
      const BigRat v = cad::eval_at_rational(u({-5, 0, 3, 1}), r);
      EXPECT_EQ(cad::sign_at(u({-5, 0, 3, 1}).coefficients(), r), v.sign());
    }
}

TEST_F(Cad, CombinedPolynomialHasEachRootOnce) {
  // (x − 1)²(x + 2) and (x − 1)(x² − 2): roots 1, −2, ±√2.
  const UniPoly c = cad::combined_poly(x, {u({2, -3, 0, 1}), u({2, -1, -2, 1}), UniPoly(FmpzPoly(), x)});
  EXPECT_EQ(c.degree(), 4);
  auto roots = real_roots::isolate_real_roots(c);
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->size(), 4u);
  EXPECT_EQ(cad::combined_poly(x, {}).degree(), 0);
}

TEST_F(Cad, SignAtAnIrrationalRootIsExact) {
  // √2 in the coarse interval [1, 2]; x − 1.4143 is negative there although
  // it is positive at the midpoint 3/2, and x² − 2 vanishes.
  const cad::RootSample sqrt2{q(1), q(2), u({-2, 0, 1})};
  const UniPoly near = UniPoly::from_coefficients(std::vector<std::int64_t>{-14143, 10000}, x);
  EXPECT_EQ(cad::sign_at_root(near, sqrt2).value(), -1);
  EXPECT_EQ(cad::sign_at_root(u({-2, 0, 1}), sqrt2).value(), 0);
  EXPECT_EQ(cad::sign_at_root(u({-4, 0, 2}), sqrt2).value(), 0);
  EXPECT_EQ(cad::sign_at_root(u({-3, 0, 1}), sqrt2).value(), -1);  // √3 is outside, x² − 3 < 0 at √2
  EXPECT_EQ(cad::sign_at_root(u({0, 1}), sqrt2).value(), 1);
  EXPECT_EQ(cad::sign_at_root(u({5}), sqrt2).value(), 1);
}

TEST_F(Cad, BudgetStopIsParkedAndReported) {
  budget::request_cancel();
  auto r = cad::project({p.add({p.pow(x, p.integer(2)), p.integer(-2)})}, x, p);
  budget::clear_cancel();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_stop());
  auto parked = budget::take_pending_error();
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->code(), "E-BUDGET-003");
}

}  // namespace
