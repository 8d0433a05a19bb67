// ECM on its own (factor_integer would hide a failure behind the sieve):
// for every word count of the Montgomery arithmetic, and past it, a small
// prime times a large one is split into its two primes (past eight words
// FLINT's ECM answers).
#include <flint/fmpz.h>
#include <gtest/gtest.h>

#include "core/flint/ecm.hpp"
#include "core/flint/integer.hpp"

namespace vantorel::flint {
namespace {

TEST(Ecm, SplitsASmallFactorOffAtEveryWordCount) {
  flint_rand_t st;
  flint_randinit(st);
  for (ulong bits : {60UL, 100UL, 180UL, 250UL, 300UL, 380UL, 440UL, 500UL, 700UL}) {
    Fmpz p, q, n, f;
    fmpz_randprime(p.get(), st, 32, 1);
    fmpz_randprime(q.get(), st, bits - 32, 1);
    fmpz_mul(n.get(), p.get(), q.get());
    ASSERT_TRUE(ecm_split(f.get(), n.get(), 300, 2000, 100000, st)) << bits;
    EXPECT_TRUE(fmpz_equal(f.get(), p.get()) || fmpz_equal(f.get(), q.get())) << bits;
  }
  flint_randclear(st);
}

}  // namespace
}  // namespace vantorel::flint
