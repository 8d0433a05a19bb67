// The singular-head test inside a SingularHeadScope answers as a fresh call
// does: one kept answer per node must not leak between points, variables,
// the poles-only question or pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel {
namespace {

struct Query {
  ExprId e, var, point;
  bool poles_only;
};

TEST(SingularHeadScope, KeptAnswersMatchFreshOnesInAnyOrder) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const ExprId half_pi = pool.mul({pool.rational(1, 2), pool.pi()});
  auto f = [&](std::string_view name, ExprId a) { return pool.func(name, {a}); };
  const ExprId tan2 = f(fn::tan, f(fn::tan, x));
  const ExprId shared = pool.mul({f(fn::tan, x), f(fn::log, x)});  // a pole at π/2, a log at 0
  const ExprId shifted = f(fn::tan, pool.add({x, half_pi}));       // singular at 0 only once simplified
  const ExprId mixed = pool.add({shared, f(fn::sin, y), f(fn::log, y)});
  const ExprId zero = pool.integer(0);
  std::vector<Query> queries;
  for (ExprId e : {tan2, f(fn::tan, x), shared, f(fn::log, x), shifted, mixed})
    for (ExprId var : {x, y})
      for (ExprId point : {zero, half_pi, pool.integer(1)})
        for (bool poles_only : {false, true}) queries.push_back({e, var, point, poles_only});
  std::vector<bool> fresh;
  for (const Query& q : queries) fresh.push_back(rules::has_singular_head_at(q.e, q.var, q.point, pool, q.poles_only));
  // The fresh answers are the expected ones on a few rows.
  EXPECT_TRUE(rules::has_singular_head_at(shared, x, zero, pool));
  EXPECT_FALSE(rules::has_singular_head_at(shared, x, zero, pool, true));
  EXPECT_TRUE(rules::has_singular_head_at(shared, x, half_pi, pool, true));
  EXPECT_TRUE(rules::has_singular_head_at(shifted, x, zero, pool, true));
  EXPECT_FALSE(rules::has_singular_head_at(tan2, x, zero, pool));

  for (bool reversed : {false, true}) {
    rules::SingularHeadScope scope(pool);
    for (int round = 0; round < 2; ++round)
      for (std::size_t k = 0; k < queries.size(); ++k) {
        const std::size_t i = reversed ? queries.size() - 1 - k : k;
        const Query& q = queries[i];
        EXPECT_EQ(rules::has_singular_head_at(q.e, q.var, q.point, pool, q.poles_only), fresh[i]) << "query " << i;
      }
    EXPECT_EQ(rules::simplify_value_shared(shifted, pool), rules::simplify(shifted, pool).value);
  }
}

TEST(SingularHeadScope, AnotherPoolIsAskedAfresh) {
  ExprPool a, b;
  rules::SingularHeadScope scope(a);
  for (ExprPool* pool : {&a, &b}) {
    const ExprId x = pool->symbol("x");
    const ExprId half_pi = pool->mul({pool->rational(1, 2), pool->pi()});
    EXPECT_TRUE(rules::has_singular_head_at(pool->func(fn::tan, {x}), x, half_pi, *pool));
    EXPECT_FALSE(rules::has_singular_head_at(pool->func(fn::tan, {x}), x, pool->integer(0), *pool));
  }
}

}  // namespace
}  // namespace vantorel
