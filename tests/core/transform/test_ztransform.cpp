// The Z transform tables: shape readers, nesting limit, the power cap and
// budget stop of the differentiation property, and the side-condition slot.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/transform/ztransform.hpp"

namespace vantorel::ztransform {
namespace {

using Kind = ZTransformError::Kind;

// Each TEST_F gets a fresh fixture and so a pool of its own. The pool is declared first because
// the initialisers of n, z and a already call it. The tests compare ExprId values directly, so the
// expected expression has to be built in the same pool as the one passed to the transform.
struct ZFixture : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n"), z = pool.symbol("z"), a = pool.symbol("a");
  ExprId i(int v) { return pool.integer(v); }
  ExprId pw(ExprId b, int e) { return pool.pow(b, i(e)); }
  // Quotients are written as powers of −1, so z/d is the product of z and recip(d).
  ExprId recip(ExprId b) { return pw(b, -1); }
};

TEST_F(ZFixture, ShapeReaders) {
  // 3z² + a·z − 4z... : not monic; z² + a·z + 2 is.
  auto bc = monic_quadratic_parts(pool.add({pw(z, 2), pool.mul({a, z}), i(2)}), z, pool);
  // ASSERT and not EXPECT, because the next lines dereference the result. The pair is the
  // coefficient of z, then the constant term.
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->first, a);
  EXPECT_EQ(bc->second, i(2));
  EXPECT_FALSE(monic_quadratic_parts(pool.add({pool.mul({i(3), pw(z, 2)}), i(1)}), z, pool));
  // z² + z³ has a term above degree two, so the monic z² alone is not enough for a match.
  EXPECT_FALSE(monic_quadratic_parts(pool.add({pw(z, 2), pw(z, 3)}), z, pool));

  auto pq = quadratic_numerator_parts(pool.add({pool.mul({i(5), pw(z, 2)}), pool.mul({a, z})}), z, pool);
  // The pair is the z² coefficient, then the z coefficient: 5z² + a·z reads as (5, a). A constant
  // term has no place in it, which is why z² + 1 is refused below.
  ASSERT_TRUE(pq);
  EXPECT_EQ(pq->first, i(5));
  EXPECT_EQ(pq->second, a);
  EXPECT_FALSE(quadratic_numerator_parts(pool.add({pw(z, 2), i(1)}), z, pool));

  // A sum takes the largest degree of its terms, here 3 out of 3, 1 and 0, while a product adds
  // them, 1 + 2 = 3 for a·z·z². sin(z) and z⁻¹ are not polynomials in z and give no degree at all,
  // not degree 0.
  EXPECT_EQ(degree_in(pool.add({pw(z, 3), z, i(1)}), z, pool), std::optional<std::uint64_t>(3));
  EXPECT_EQ(degree_in(pool.mul({a, z, pw(z, 2)}), z, pool), std::optional<std::uint64_t>(3));
  EXPECT_FALSE(degree_in(pool.func("sin", {z}), z, pool));
  EXPECT_FALSE(degree_in(pool.add({recip(z), i(1)}), z, pool));

  // Several terms in n are collected into one slope: 2n + n·a + 7 gives slope 2 + a and constant
  // 7. n·n is quadratic and has no such split.
  auto ab = affine_parts(pool.add({pool.mul({i(2), n}), pool.mul({n, a}), i(7)}), n, pool);
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->first, pool.add({i(2), a}));
  EXPECT_EQ(ab->second, i(7));
  EXPECT_FALSE(affine_parts(pool.mul({n, n}), n, pool));

  // N = A·z·sin(1) found after simplification of each factor.
  const ExprId s1 = pool.func("sin", {i(1)});
  EXPECT_EQ(match_scaled_product(pool.mul({i(4), z, s1}), z, s1, z, pool), std::optional<ExprId>(i(4)));
  // Taking out one z and sin(1) leaves the other z as the scale, and a scale may not depend on z.
  EXPECT_FALSE(match_scaled_product(pool.mul({z, s1, z}), z, s1, z, pool));
}

TEST_F(ZFixture, NestingBeyondThirtyTwoLevelsIsRefused) {
  // c·(… + c): each level is a product around a sum, two levels of the
  // recursion; the innermost n of 16 levels sits at depth 32, one more sum
  // around them puts it at 33.
  auto nested = [&](int k) {
    ExprId e = n;
    // Every level brings its own symbol c0, c1 and so on, so no factor is shared between levels
    // and the nesting stays as deep as it was built.
    for (int d = 0; d < k; ++d) {
      const ExprId c = pool.symbol("c" + std::to_string(d));
      e = pool.mul({c, pool.add({e, c})});
    }
    return e;
  };
  EXPECT_TRUE(z_transform(nested(16), n, z, pool));
  auto r = z_transform(pool.add({nested(16), i(1)}), n, z, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "z_transform: no rule for recursion depth exceeded");
}

TEST_F(ZFixture, LargeIndexPowersAreRefusedAndTheBudgetStopsTheRest) {
  const ExprId huge = pool.integer_i64(1'000'000'000);
  auto r = z_transform(pool.mul({pool.pow(n, huge), pool.func("sin", {n})}), n, z, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::NoRule);
  // The refusal names the offending power, so the caller can see which factor was too large.
  EXPECT_NE(r.error().text().find("n^1000000000"), std::string::npos);
  // The cap itself is still accepted: n^kMaxIndexPower is the largest single power that passes.
  EXPECT_TRUE(z_transform(pool.mul({pw(n, static_cast<int>(kMaxIndexPower)), a}), n, z, pool));
  // The allowance covers all factors n^k of one transform together, and the
  // next transform starts afresh.
  const ExprId stacked = pool.mul({pw(n, 20), pool.add({pool.mul({pw(n, 20), pool.func("sin", {n})}), a})});
  // Each n^20 alone stays under the limit of 32, but the inner one is reached while the outer one
  // is still counted, and 20 + 20 = 40 goes over.
  auto over = z_transform(stacked, n, z, pool);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().text().find("n^20 (the differentiation property is applied at most 32 times"),
            std::string::npos);
  // One n^20 passes right after the failure, so nothing of the spent allowance is carried over.
  EXPECT_TRUE(z_transform(pool.mul({pw(n, 20), a}), n, z, pool));

  // The scope lasts to the end of the test, so the transforms that have to succeed come before it.
  // n^10 is well within the power cap; only the three-step budget can stop it.
  budget::Scope scope(budget::Budget{.max_steps = 3});
  auto stopped = z_transform(pool.mul({i(3), pw(n, 10)}), n, z, pool);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), Kind::Stopped);
  // The transform's own error says just that it was stopped. Which limit tripped is kept apart as
  // the pending budget error and read here.
  auto trip = budget::take_pending_error();
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->kind(), BudgetExceeded::Kind::StepLimit);
}

TEST_F(ZFixture, OnlyTheInverseResetsAndPublishesTheSlot) {
  // A marker condition a > 0 is put in the slot. It must survive a forward transform that
  // succeeds, one that fails on exp(n), and one given the same variable twice.
  const std::vector<SideCondition> earlier{SideCondition::positive(a)};
  transform::set_side_conditions(earlier);
  ASSERT_TRUE(z_transform(pool.pow(a, n), n, z, pool));
  ASSERT_FALSE(z_transform(pool.func("exp", {n}), n, z, pool));
  ASSERT_FALSE(z_transform(i(1), n, n, pool));
  EXPECT_EQ(transform::take_side_conditions(), earlier);

  // z/(z − a)²: a double pole at a symbol records a ≠ 0.
  const ExprId double_pole = pool.mul({z, recip(pw(pool.add({z, pool.mul({i(-1), a})}), 2))});
  ASSERT_TRUE(inverse_z_transform(double_pole, z, n, pool));
  EXPECT_EQ(transform::take_side_conditions(), std::vector<SideCondition>{SideCondition::non_zero(a)});

  // The slot is filled again so that finding it empty afterwards proves the failed inverse cleared
  // it. Without the refill it would be empty anyway from the take above.
  transform::set_side_conditions(earlier);
  auto failed = inverse_z_transform(i(5), z, n, pool);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Kind::CannotInvert);
  EXPECT_TRUE(transform::take_side_conditions().empty());
  transform::set_side_conditions(earlier);
  // Even a call refused for using one variable twice clears the slot, so stale conditions cannot
  // be taken for its result.
  EXPECT_EQ(inverse_z_transform(z, z, z, pool).error().kind(), Kind::SameVariable);
  EXPECT_TRUE(transform::take_side_conditions().empty());
}

TEST_F(ZFixture, TrigonometricShapesTakeTheFastPath) {
  const ExprId theta = pool.rational(1, 3), c = pool.func("cos", {theta});
  // With θ = 1/3 this is z² − 2z·cos θ + 1, the denominator shared by the transforms of sin(θn)
  // and cos(θn).
  const ExprId d = pool.add({pw(z, 2), pool.mul({i(-2), z, c}), i(1)});
  const ExprId sine = pool.mul({z, pool.func("sin", {theta}), recip(d)});
  EXPECT_EQ(inverse_z_transform(sine, z, n, pool), ZResult(pool.func("sin", {pool.mul({theta, n})})));
  // The scale 7 has to come through to the result: 7·z·(z − cos θ)/d goes back to 7·cos(θn).
  const ExprId cosine = pool.mul({i(7), z, pool.add({z, pool.mul({i(-1), c})}), recip(d)});
  EXPECT_EQ(inverse_z_transform(cosine, z, n, pool),
            ZResult(pool.mul({i(7), pool.func("cos", {pool.mul({theta, n})})})));
  EXPECT_TRUE(transform::take_side_conditions().empty());
}

}  // namespace
}  // namespace vantorel::ztransform
