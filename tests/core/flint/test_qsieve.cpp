// The quadratic sieve on its own (factor_integer would hide a failure behind
// FLINT's fallback): random products of primes of 17 to 55 digits in all,
// checked by division and primality proofs, and a stop between blocks.
#include <flint/fmpz.h>
#include <gtest/gtest.h>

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
