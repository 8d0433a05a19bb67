// The summation drivers on a random family of polynomial and geometric
// summands: every antidifference telescopes to the summand (exactly, at eight
// points), and a
// definite sum from a known antidifference is the one sum_definite gives.
#include <gtest/gtest.h>

#include <random>

#include "core/simplify/rules.hpp"
#include "core/sum/gosper/sums.hpp"

namespace vantorel {
namespace {

// e at k = 0 … 7, exactly: zero at each point.
bool zero_at_points(ExprPool& pool, ExprId e, ExprId k) {
  for (int j = 0; j < 8; ++j) {
    const ExprId at = rules::simplify(pool.subs(e, {{k, pool.integer(j)}}), pool).value;
    auto v = pool.as_rational(at);
    if (!v || v->sign() != 0) return false;
  }
  return true;
}

TEST(GosperSums, RandomSummandsTelescopeAndSumDefiniteFromAgrees) {
  ExprPool pool;
  const ExprId k = pool.symbol("k"), n = pool.symbol("n");
  const ExprId minus_one = pool.integer(-1);
  std::mt19937 rng(100);
  int checked = 0;
  for (int trial = 0; trial < 40; ++trial) {
    IdList terms;
    // Degrees up to 30 reach past the search bound Gosper's algorithm starts from.
    const int degree = trial % 10 == 9 ? 30 : static_cast<int>(rng() % 6);
    for (int d = 0; d <= degree; d += 1 + static_cast<int>(rng() % 3)) {
      terms.push_back(pool.mul({pool.integer(static_cast<std::int32_t>(rng() % 7) - 3), pool.pow(k, pool.integer(d))}));
    }
    terms.push_back(pool.pow(k, pool.integer(degree)));
    ExprId t = pool.add(std::move(terms));
    // A polynomial times a power of an integer is hypergeometric as well.
    if (trial % 3 == 0) t = pool.mul({t, pool.pow(pool.integer(trial % 2 ? 2 : -3), k)});
    auto s = gosper::sum_indefinite(pool, t, k);
    ASSERT_TRUE(s) << trial;
    const ExprId shifted = pool.subs(s->value, {{k, pool.add({k, pool.integer(1)})}});
    EXPECT_TRUE(zero_at_points(pool, pool.add({shifted, pool.mul({minus_one, s->value}), pool.mul({minus_one, t})}), k))
        << trial;
    for (ExprId hi : {n, pool.integer(static_cast<std::int32_t>(rng() % 9))}) {
      auto full = gosper::sum_definite(pool, t, k, pool.integer(1), hi);
      auto from = gosper::sum_definite_from(pool, t, s->value, k, pool.integer(1), hi);
      ASSERT_EQ(full.has_value(), from.has_value());
      if (full) {
        EXPECT_EQ(full->value, from->value);
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 80);
}

}  // namespace
}  // namespace vantorel
