// Terms kept in FLINT's form until read: the map read back, copies, changes
// through the map, and concurrent first reads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/poly.hpp"
#include "core/poly/walk.hpp"

using namespace vantorel;

namespace {

struct TermStoreFixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  IdList vars{x, y, z};
  // (x + 2y - z + 3)^n, expanded by FLINT (large enough to leave the schoolbook).
  MultiPoly power(std::int32_t n) {
    const ExprId s = p.add({x, p.mul({p.integer(2), y}), p.mul({p.integer(-1), z}), p.integer(3)});
    return *MultiPoly::from_symbolic(p, p.pow(s, p.integer(n)), vars);
  }
  // The same polynomial by repeated schoolbook products of small factors.
  TermMap power_by_hand(std::int32_t n) {
    const MultiPoly base = power(1);
    TermMap acc{{{}, BigInt(1)}};
    for (int k = 0; k < n; ++k) {
      TermMap next;
      for (const auto& [k1, c1] : acc)
        for (const auto& [k2, c2] : base.terms.map()) {
          Exponents key(std::max(k1.size(), k2.size()), 0);
          for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = (i < k1.size() ? k1[i] : 0) + (i < k2.size() ? k2[i] : 0);
          while (!key.empty() && key.back() == 0) key.pop_back();
          BigInt prod;
          mpz_mul(prod.get(), c1.get(), c2.get());
          poly::detail::mterms_add(next, key, prod);
        }
      acc = std::move(next);
    }
    return acc;
  }
};

TEST_F(TermStoreFixture, FlintResultsReadBackAsTheCanonicalMap) {
  const MultiPoly a = power(9), b = power(7);
  ASSERT_NE(a.terms.flint(), nullptr);
  EXPECT_EQ(a.terms.size(), power_by_hand(9).size());
  EXPECT_EQ(a.terms.map(), power_by_hand(9));
  const MultiPoly prod = MultiPoly::mul(a, b);
  ASSERT_NE(prod.terms.flint(), nullptr);
  EXPECT_EQ(prod.terms.map(), power_by_hand(16));
  EXPECT_EQ(prod, power(16));
  // Sums, differences and negation of FLINT-held operands agree with the map's.
  MultiPoly mapped_b{vars, TermMap(b.terms.map())};
  EXPECT_EQ(MultiPoly::add(a, b).terms.map(), MultiPoly::add(MultiPoly{vars, TermMap(a.terms.map())}, mapped_b).terms.map());
  EXPECT_TRUE(MultiPoly::sub(a, a).is_zero());
  EXPECT_EQ(MultiPoly::add(MultiPoly::neg(a), a).to_string(), "0");
  // gcd and exact division keep FLINT's form and read back canonically.
  auto g = MultiPoly::gcd(a, b);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->terms.map(), power_by_hand(7));
  auto q = MultiPoly::exact_div(prod, b);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, a);
}

TEST_F(TermStoreFixture, ChangingACopyLeavesTheOriginal) {
  const MultiPoly a = power(8);
  const std::string before = a.to_string();
  MultiPoly c = a;
  c.terms[{}] = BigInt(0);  // through the map: the copy no longer shares FLINT's form
  c.terms.erase(Exponents{});
  EXPECT_EQ(c.terms.flint(), nullptr);
  EXPECT_NE(c, a);
  EXPECT_EQ(a.to_string(), before);
  MultiPoly d = a;
  d.terms = TermMap{};
  EXPECT_TRUE(d.is_zero());
  EXPECT_FALSE(a.is_zero());
}

TEST_F(TermStoreFixture, ConcurrentFirstReadsSeeOneMap) {
  const MultiPoly a = power(12);
  const TermMap expected = power_by_hand(12);
  std::vector<const TermMap*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = &a.terms.map(); });
  for (auto& th : threads) th.join();
  for (const TermMap* m : seen) EXPECT_EQ(m, seen[0]);
  EXPECT_EQ(*seen[0], expected);
}

}  // namespace
