// The prime-by-prime inverse modulo m against FLINT's extended gcd on random
// pairs, including pairs that share a factor, and its stop between primes.
#include <gtest/gtest.h>

#include <flint/fmpq_poly.h>

#include <random>

#include "core/flint/qpoly_inverse.hpp"

namespace vantorel {
namespace {

FmpqPoly random_poly(std::mt19937_64& rng, int degree, int bits) {
  FmpqPoly p;
  std::uniform_int_distribution<long> coeff(-(1L << bits), 1L << bits), den(1, 1L << (bits / 2 + 1));
  for (int i = 0; i <= degree; ++i) {
    fmpq_t c;
    fmpq_init(c);
    fmpq_set_si(c, i == degree ? coeff(rng) | 1 : coeff(rng), static_cast<ulong>(den(rng)));
    fmpq_poly_set_coeff_fmpq(p.get(), i, c);
    fmpq_clear(c);
  }
  return p;
}

bool always() { return true; }
int calls_left = 0;
bool a_few() { return calls_left-- > 0; }

TEST(QPolyInverse, AgreesWithTheExtendedGcd) {
  std::mt19937_64 rng(111);
  int found = 0, shared = 0;
  for (int round = 0; round < 60; ++round) {
    FmpqPoly m = random_poly(rng, 1 + round % 23, 30), a = random_poly(rng, round % 31, 40);
    if (round % 5 == 0) {  // a common factor: no inverse
      const FmpqPoly c = random_poly(rng, 1 + round % 3, 8);
      m = FmpqPoly::mul(m, c);
      a = FmpqPoly::mul(a, c);
    }
    FmpqPoly g, s, t;
    FmpqPoly::xgcd(g, s, t, a, m);
    const auto r = flint::inverse_mod(a, m, &always);
    if (g.degree() > 0 || a.is_zero()) {
      EXPECT_EQ(r.status, flint::InverseStatus::not_invertible) << round;
      ++shared;
      continue;
    }
    ASSERT_EQ(r.status, flint::InverseStatus::found) << round;
    // s·a + t·m = 1, so s mod m is the inverse.
    const FmpqPoly expected = FmpqPoly::rem(s, m);
    EXPECT_TRUE(fmpq_poly_equal(r.inverse.get(), expected.get())) << round;
    ++found;
  }
  EXPECT_GT(found, 30);
  EXPECT_GT(shared, 5);
}

TEST(QPolyInverse, StopsWhenToldBetweenPrimes) {
  std::mt19937_64 rng(7);
  // The inverse has coefficients of thousands of bits: dozens of primes.
  const FmpqPoly m = random_poly(rng, 40, 62), wide = random_poly(rng, 39, 62);
  calls_left = 3;
  EXPECT_EQ(flint::inverse_mod(wide, m, &a_few).status, flint::InverseStatus::stopped);
  EXPECT_EQ(flint::inverse_mod(wide, m, &always).status, flint::InverseStatus::found);
}

}  // namespace
}  // namespace vantorel
