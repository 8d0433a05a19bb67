// The quadratic sieve on its own (factor_integer would hide a failure behind
// FLINT's fallback): random products of primes of 17 to 55 digits in all,
// checked by division and primality proofs, a stop between blocks, and the
// large-prime graph whose cycles turn partial relations into full ones.
#include <flint/fmpz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/flint/qsieve.hpp"

namespace vantorel::flint {
namespace {

Fmpz random_prime(flint_rand_t st, ulong bits) {
  Fmpz p;
  fmpz_randprime(p.get(), st, bits, 1);
  return p;
}

TEST(QuadraticSieve, SplitsRandomProductsOfPrimes) {
  flint_rand_t st;
  flint_randinit(st);
  // Bit sizes of the primes: balanced semiprimes of 20 to 55 digits, and
  // products of three and four primes.
  const std::vector<std::vector<ulong>> shapes = {
      {28, 29}, {33, 34}, {33, 34}, {40, 41}, {50, 50}, {50, 51}, {58, 60}, {66, 67}, {75, 76}, {83, 84},
      {91, 92}, {30, 30, 31}, {40, 42, 44}, {30, 31, 32, 33}};
  for (const auto& shape : shapes) {
    Fmpz n(1), f, q;
    std::vector<Fmpz> primes;
    for (ulong bits : shape) {
      primes.push_back(random_prime(st, bits));
      fmpz_mul(n.get(), n.get(), primes.back().get());
    }
    ASSERT_EQ(qs::split(f.get(), n.get(), [] { return false; }), qs::Outcome::found) << fmpz_get_str(nullptr, 10, n.get());
    // A proper divisor made only of the chosen primes.
    ASSERT_GT(fmpz_cmp_ui(f.get(), 1), 0);
    ASSERT_LT(fmpz_cmp(f.get(), n.get()), 0);
    ASSERT_TRUE(fmpz_divisible(n.get(), f.get()));
    fmpz_set(q.get(), f.get());
    for (const Fmpz& p : primes)
      if (fmpz_divisible(q.get(), p.get())) fmpz_divexact(q.get(), q.get(), p.get());
    EXPECT_TRUE(fmpz_is_one(q.get()));
  }
  flint_randclear(st);
}

// n = p·q with p and q of `digits` / 2 digits each (n has digits − 1 or digits).
void random_semiprime(flint_rand_t st, int digits, Fmpz& n, Fmpz& p, Fmpz& q) {
  Fmpz lo(10), span;
  fmpz_pow_ui(lo.get(), lo.get(), static_cast<ulong>(digits / 2 - 1));
  for (Fmpz* x : {&p, &q}) {
    fmpz_mul_ui(span.get(), lo.get(), 9);
    fmpz_randm(x->get(), st, span.get());
    fmpz_add(x->get(), x->get(), lo.get());
    fmpz_nextprime(x->get(), x->get(), 1);
  }
  fmpz_mul(n.get(), p.get(), q.get());
}

// The split must be one of the two primes: then f · (n / f) is the product.
void expect_splits(const Fmpz& n, const Fmpz& p, const Fmpz& q, const Fmpz& f) {
  EXPECT_TRUE(fmpz_equal(f.get(), p.get()) || fmpz_equal(f.get(), q.get()))
      << fmpz_get_str(nullptr, 10, n.get()) << " gave " << fmpz_get_str(nullptr, 10, f.get());
}

TEST(QuadraticSieve, SplitsSeededBalancedSemiprimesOf40To55Digits) {
  flint_rand_t st;
  flint_randinit(st);
  for (int digits = 40; digits <= 55; digits += 2) {
    Fmpz n, p, q, f;
    random_semiprime(st, digits, n, p, q);
    ASSERT_EQ(qs::split(f.get(), n.get(), [] { return false; }), qs::Outcome::found) << fmpz_get_str(nullptr, 10, n.get());
    expect_splits(n, p, q, f);
  }
  flint_randclear(st);
}

// A factor base far too small for its n leaves most relations with large
// primes, and only cycles through relations with two of them make up the
// matrix; the product of every combined relation is checked in the
// dependency step, and the factor here.
TEST(QuadraticSieve, DoubleLargePrimeCyclesSplitWithASmallBase) {
  flint_rand_t st;
  flint_randinit(st);
  for (int digits : {30, 32, 34}) {
    Fmpz n, p, q, f;
    random_semiprime(st, digits, n, p, q);
    qs::Params prm = qs::params_for(n.get());
    prm.primes /= 3;
    prm.lp_mult = 200;
    prm.dlp_bits = 40;
    prm.slack += 8;
    qs::Counts counts;
    ASSERT_EQ(qs::split_with(f.get(), n.get(), prm, [] { return false; }, &counts), qs::Outcome::found)
        << fmpz_get_str(nullptr, 10, n.get());
    expect_splits(n, p, q, f);
    EXPECT_GT(counts.two_large, 0u);
    EXPECT_GT(counts.cycles_with_two, 0u);
    EXPECT_GT(counts.cycles, counts.full) << "cycles should carry most of the matrix";
  }
  flint_randclear(st);
}

// Random edges on a few primes (and 1). Each relation's row list holds only
// its own edge number, so a combined relation shows which edges it took.
// Oracle: the large part squared equals the product of the edges' primes,
// y is the product of the edges' y, and the cycles number E − V + C by an
// independent count of components.
TEST(LargePrimeGraph, CyclesSquareEveryLargePrime) {
  const std::vector<std::uint64_t> primes = {1, 1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049};
  std::mt19937_64 rng(7);
  Fmpz n(1000000007);
  fmpz_mul_ui(n.get(), n.get(), 998244353);
  for (int trial = 0; trial < 20; ++trial) {
    qs::LargePrimeGraph g;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
    const int count = 3 + static_cast<int>(rng() % 14);
    for (int e = 0; e < count; ++e) {
      std::uint64_t a = primes[rng() % primes.size()], b = primes[rng() % primes.size()];
      if (a == 1 && b == 1) b = primes[1];
      if (b == 1) std::swap(a, b);  // a single large prime is (p, 1)
      qs::Relation rel;
      fmpz_set_ui(rel.y.get(), 1000 + static_cast<ulong>(e));
      rel.rows = {static_cast<std::uint32_t>(e)};
      g.add(std::move(rel), b, a);
      edges.emplace_back(b, a);
    }

    std::map<std::uint64_t, std::uint64_t> root;
    std::function<std::uint64_t(std::uint64_t)> find = [&](std::uint64_t v) {
      if (!root.count(v)) root[v] = v;
      return root[v] == v ? v : root[v] = find(root[v]);
    };
    std::size_t expected = 0;
    for (auto [a, b] : edges) {
      const std::uint64_t ra = find(a), rb = find(b);
      if (ra == rb) ++expected;
      else root[ra] = rb;
    }
    std::vector<qs::Relation> out;
    g.combine_cycles(out, n.get());
    ASSERT_EQ(out.size(), expected);
    EXPECT_EQ(g.cycles(), expected);
    std::set<std::vector<std::uint32_t>> distinct;
    for (const qs::Relation& rel : out) {
      Fmpz prod(1), y(1), sq;
      for (std::uint32_t e : rel.rows) {
        fmpz_mul_ui(prod.get(), prod.get(), edges[e].first * edges[e].second);
        fmpz_mul_ui(y.get(), y.get(), 1000 + e);
        fmpz_mod(y.get(), y.get(), n.get());
      }
      fmpz_mul(sq.get(), rel.large.get(), rel.large.get());
      EXPECT_TRUE(fmpz_equal(sq.get(), prod.get()));
      EXPECT_TRUE(fmpz_equal(y.get(), rel.y.get()));
      std::vector<std::uint32_t> key = rel.rows;
      std::sort(key.begin(), key.end());
      EXPECT_TRUE(distinct.insert(key).second) << "each cycle once";
    }
  }
}

TEST(QuadraticSieve, StopsWhenAskedBetweenBlocks) {
  flint_rand_t st;
  flint_randinit(st);
  Fmpz n, f;
  fmpz_mul(n.get(), random_prime(st, 83).get(), random_prime(st, 84).get());
  int asked = 0;
  EXPECT_EQ(qs::split(f.get(), n.get(), [&] { return ++asked == 3; }), qs::Outcome::stopped);
  EXPECT_EQ(asked, 3);
  flint_randclear(st);
}

}  // namespace
}  // namespace vantorel::flint
