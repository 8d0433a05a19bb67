// The Laplace rules' structural readers, and the recursion bound of the
// forward table, on nodes built exactly as the pool holds them.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/transform/laplace.hpp"

using namespace vantorel;

namespace {

struct Readers : ::testing::Test {
  ExprPool p;
  ExprId t = p.symbol("t"), s = p.symbol("s"), a = p.symbol("a");
  ExprId i(int v) { return p.integer(v); }
  ExprId intern(ExprData n) { return p.intern(std::move(n)); }
};

TEST_F(Readers, AffineParts) {
  // 3·t + 2·a + 1: the free terms stay one Add.
  auto r = laplace::affine_parts(p.add({p.mul({i(3), t}), p.mul({i(2), a}), i(1)}), t, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, i(3));
  EXPECT_EQ(r->second, p.add({p.mul({i(2), a}), i(1)}));
  // a·t + b·t adds the coefficients.
  const ExprId b = p.symbol("b");
  r = laplace::affine_parts(p.add({p.mul({a, t}), p.mul({b, t})}), t, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, p.add({a, b}));
  EXPECT_EQ(r->second, i(0));
  // 3 − 3·(t + 1), a shift's spelling of −3·t: the offsets cancel.
  r = laplace::affine_parts(p.add({i(3), p.mul({i(-3), p.add({t, i(1)})})}), t, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, i(-3));
  EXPECT_EQ(r->second, i(0));
  EXPECT_FALSE(laplace::affine_parts(p.add({i(1), p.mul({t, p.add({t, i(1)})})}), t, p));
  EXPECT_FALSE(laplace::affine_parts(p.pow(t, i(2)), t, p));
  EXPECT_FALSE(laplace::affine_parts(intern(node::Mul{{t, t}}), t, p));
}

TEST_F(Readers, DegreesAndCofactors) {
  EXPECT_EQ(laplace::monomial_degree(p.mul({i(5), p.pow(s, i(2)), a}), s, p), 2u);
  EXPECT_FALSE(laplace::monomial_degree(p.add({s, i(1)}), s, p));
  EXPECT_EQ(laplace::divide_power(p.mul({i(7), p.pow(s, i(2))}), s, 2, p), i(7));
  EXPECT_FALSE(laplace::divide_power(p.mul({i(7), s}), s, 2, p));
  EXPECT_EQ(laplace::as_u64(i(5), p), 5u);
  EXPECT_FALSE(laplace::as_u64(i(-5), p));
  EXPECT_FALSE(laplace::as_u64(p.integer_big(*BigInt::parse("18446744073709551616", 10)), p));
}

TEST_F(Readers, ExactSquareRoots) {
  EXPECT_EQ(laplace::exact_sqrt(p.rational(9, 4), p), p.rational(3, 2));
  EXPECT_FALSE(laplace::exact_sqrt(i(2), p));
  EXPECT_FALSE(laplace::exact_sqrt(i(-4), p));
  EXPECT_EQ(laplace::exact_sqrt(p.mul({i(4), p.pow(a, i(2))}), p), p.mul({i(2), a}));
  EXPECT_EQ(laplace::exact_sqrt(p.pow(a, i(6)), p), p.pow(a, i(3)));
  EXPECT_EQ(laplace::factorial(0, p), i(1));
  EXPECT_EQ(laplace::factorial(1, p), i(1));
  EXPECT_EQ(laplace::factorial(5, p), i(120));
  EXPECT_EQ(laplace::product_except({a}, 0, p), i(1));
}

TEST_F(Readers, ProductOfSeparateFactorsIsBoundedByDepth) {
  // t·t·…·t held as one Mul: 33 factors reach the innermost t at depth 32.
  auto product = [&](int n) { return intern(node::Mul{IdList(static_cast<std::size_t>(n), t)}); };
  auto ok = laplace::laplace_transform(p, product(33), t, s);
  EXPECT_TRUE(ok);
  auto deep = laplace::laplace_transform(p, product(34), t, s);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "laplace_transform: no rule for recursion depth exceeded");
}

}  // namespace
