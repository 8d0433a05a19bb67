// Numeric values of root sums.
#include <gtest/gtest.h>

#include <cmath>

#include "core/eval/root_sum.hpp"
#include "core/kernel/pool.hpp"

using namespace vantorel;

namespace {

class RootSum : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId v = pool.symbol("v"), a = pool.symbol("a");
  ExprId i(int n) { return pool.integer(n); }
  ExprId pw(ExprId b, int n) { return pool.pow(b, i(n)); }
  std::optional<double> eval(ExprId p, ExprId body, std::unordered_map<ExprId, double> b = {}) {
    return root_sum::evaluate_numeric(p, v, body, b, pool);
  }
};

TEST_F(RootSum, SpecialCases) {
  EXPECT_NEAR(*eval(pool.add({pw(v, 2), i(-2)}), pw(v, 2)), 4.0, 1e-12);
  EXPECT_NEAR(*eval(pool.add({pw(v, 2), i(1)}), v), 0.0, 1e-12);
  // Roots ±i: the sum of I·v² is -2i, which does not cancel.
  EXPECT_FALSE(eval(pool.add({pw(v, 2), i(1)}), pool.mul({pool.imaginary_unit(), pw(v, 2)})));
  // Three zero roots, no iteration.
  EXPECT_EQ(*eval(pw(v, 3), pool.add({v, i(1)})), 3.0);
  EXPECT_NEAR(*eval(pool.add({v, i(-1)}), pool.func("log", {v})), 0.0, 1e-15);
  EXPECT_FALSE(eval(v, pool.func("log", {v})));  // log at the root 0
  EXPECT_FALSE(eval(i(5), v));                   // degree 0
  EXPECT_FALSE(eval(pool.add({pw(v, 65), i(-1)}), v));  // above the degree cap
  EXPECT_FALSE(eval(pool.add({pw(v, 2), i(-2)}), pool.add({v, pool.symbol("w")})));
  EXPECT_FALSE(eval(pool.add({pool.func("sin", {v}), i(-2)}), v));  // not a polynomial
}

TEST_F(RootSum, BindingsReachTheBodyButNotTheVariable) {
  ExprId p = pool.add({pw(v, 2), pool.mul({i(-3), v}), i(2)});  // roots 1 and 2
  EXPECT_NEAR(*eval(p, pool.mul({a, v}), {{a, 10.0}, {v, 100.0}}), 30.0, 1e-12);
}

TEST_F(RootSum, PowerSumsMatchNewtonIdentities) {
  // p = v^5 - 3v^4/2 + 2v^2 - 7 (rational coefficients are cleared): the sum
  // of the roots is 3/2, of their squares (3/2)^2 - 2·0 = 9/4, of their
  // cubes e1^3 - 3e1e2 + 3e3 with e1 = 3/2, e2 = 0, e3 = -2 → 27/8 - 6.
  ExprId p = pool.add({pw(v, 5), pool.mul({pool.rational(-3, 2), pw(v, 4)}),
                       pool.mul({i(2), pw(v, 2)}), i(-7)});
  EXPECT_NEAR(*eval(p, v), 1.5, 1e-9);
  EXPECT_NEAR(*eval(p, pw(v, 2)), 2.25, 1e-9);
  EXPECT_NEAR(*eval(p, pw(v, 3)), 27.0 / 8 - 6.0, 1e-9);
  // Repeated roots: (v - 1)^3 (v + 2), sum of v² = 3 + 4.
  ExprId q = pool.add({pw(v, 4), pool.mul({i(-1), pw(v, 3)}), pool.mul({i(-3), pw(v, 2)}),
                       pool.mul({i(5), v}), i(-2)});
  EXPECT_NEAR(*eval(q, pw(v, 2)), 7.0, 1e-4);
  // A degree-24 polynomial with roots of widely different size.
  ExprId big = pool.add({pw(v, 24), i(-1000000)});
  EXPECT_NEAR(*eval(big, pw(v, 24)), 24e6, 1e-3);
}

}  // namespace
