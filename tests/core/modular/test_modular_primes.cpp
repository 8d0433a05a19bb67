// The word primality test and the lucky-prime search against FLINT.
#include <flint/ulong_extras.h>
#include <gtest/gtest.h>

#include <random>

#include "core/modular/modular.hpp"

namespace vantorel {
namespace {

TEST(ModularPrimes, MillerRabinAgreesWithFlint) {
  std::mt19937_64 rng(64);
  // Strong pseudoprimes to small bases, Carmichael numbers and the edges of
  // the two base sets.
  const std::uint64_t special[] = {0, 1, 2, 3, 4, 25, 561, 1729, 2047, 3215031751ULL, 3215031749ULL,
                                   4759123141ULL, 1122004669633ULL, 3825123056546413051ULL,
                                   18446744073709551557ULL, 18446744073709551615ULL};
  for (std::uint64_t n : special) EXPECT_EQ(modular::is_prime_u64(n), n_is_prime(n) != 0) << n;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t n = rng() >> (rng() % 64);
    EXPECT_EQ(modular::is_prime_u64(n), n_is_prime(n) != 0) << n;
  }
}

TEST(ModularPrimes, ResiduesOfNegativeIntegers) {
  EXPECT_EQ(modular::to_u64(BigInt(-1), 7), 6u);
  EXPECT_EQ(modular::to_u64(BigInt(-14), 7), 0u);
  EXPECT_EQ(modular::to_u64(BigInt(20), 7), 6u);
}

TEST(ModularPrimes, LuckyPrimes) {
  const std::uint64_t used[] = {2, 3};
  EXPECT_EQ(select_lucky_prime(BigInt(0), {}), 2u);
  EXPECT_EQ(select_lucky_prime(BigInt(6), {}), 5u);
  EXPECT_EQ(select_lucky_prime(BigInt(0), used), 5u);
  EXPECT_EQ(select_lucky_prime(BigInt(2 * 3 * 5 * 7 * 11), used), 13u);
}

}  // namespace
}  // namespace vantorel
