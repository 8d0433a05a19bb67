// The prime-by-prime gcd over Q against FLINT's fmpq_poly_gcd on random
// pairs with and without common factors, on pairs built so the first prime
// misleads it, and its stop between primes.
#include <gtest/gtest.h>

#include <flint/fmpq_poly.h>
#include <flint/ulong_extras.h>

#include <random>

#include "core/flint/qpoly_gcd.hpp"

namespace vantorel {
namespace qpoly_gcd_suite {
namespace {

FmpqPoly random_poly(std::mt19937_64& rng, int degree, int bits, bool integral = false) {
  FmpqPoly p;
  std::uniform_int_distribution<long> coeff(-(1L << bits), 1L << bits), den(1, 1L << (bits / 2 + 1));
  for (int i = 0; i <= degree; ++i) {
    fmpq_t c;
    fmpq_init(c);
    fmpq_set_si(c, i == degree ? coeff(rng) | 1 : coeff(rng), integral ? 1 : static_cast<ulong>(den(rng)));
    fmpq_poly_set_coeff_fmpq(p.get(), i, c);
    fmpq_clear(c);
  }
  return p;
}

FmpqPoly power(const FmpqPoly& p, ulong e) {
  FmpqPoly r;
  fmpq_poly_pow(r.get(), p.get(), e);
  return r;
}

FmpqPoly from_si(std::initializer_list<long> c) {
  FmpqPoly p;
  slong i = 0;
  for (long v : c) fmpq_poly_set_coeff_si(p.get(), i++, v);
  return p;
}

bool always() { return true; }
int calls_left = 0;
bool a_few() { return calls_left-- > 0; }

void expect_flint_gcd(const FmpqPoly& a, const FmpqPoly& b, int round) {
  const FmpqPoly want = FmpqPoly::gcd(a, b);
  const auto got = flint::gcd_modular(a, b, &always);
  ASSERT_TRUE(got) << round;
  EXPECT_TRUE(fmpq_poly_equal(got->get(), want.get())) << round << ": degree " << got->degree() << " for "
                                                       << want.degree();
  const auto routed = flint::gcd_checked(a, b, &always);
  ASSERT_TRUE(routed) << round;
  EXPECT_TRUE(fmpq_poly_equal(routed->get(), want.get())) << round;
}

TEST(QPolyGcd, AgreesWithFlintOnRandomPairs) {
  std::mt19937_64 rng(2026);
  int shared = 0;
  for (int round = 0; round < 120; ++round) {
    FmpqPoly a = random_poly(rng, round % 17, 20 + round % 40), b = random_poly(rng, (round * 7) % 13, 30);
    if (round % 3 != 0) {
      // A common factor, repeated on one side, sometimes a scaled copy with
      // a leading coefficient that both sides share.
      const FmpqPoly c = random_poly(rng, 1 + round % 5, 4 + round % 50, round % 2 == 0);
      a = FmpqPoly::mul(a, power(c, 1 + round % 3));
      b = FmpqPoly::mul(b, c);
      ++shared;
    }
    expect_flint_gcd(a, b, round);
  }
  EXPECT_GT(shared, 60);
}

TEST(QPolyGcd, LargeInputsTakeTheModularRouteAndAgree) {
  // Above the direct threshold: a degree-160 common factor with wide
  // coefficients, and products of many powers of linear factors.
  std::mt19937_64 rng(9);
  const FmpqPoly c = random_poly(rng, 160, 60, true);
  const FmpqPoly a = FmpqPoly::mul(c, random_poly(rng, 90, 60)), b = FmpqPoly::mul(c, random_poly(rng, 70, 50));
  expect_flint_gcd(a, b, 0);
  FmpqPoly f = from_si({1});
  for (long j = 1; j <= 60; ++j) f = FmpqPoly::mul(f, power(from_si({j, 1}), 2 + j % 4));
  FmpqPoly df;
  fmpq_poly_derivative(df.get(), f.get());
  expect_flint_gcd(f, df, 1);
}

TEST(QPolyGcd, EdgeCasesAndMisleadingPrimes) {
  const long p0 = static_cast<long>(n_nextprime(UWORD(1) << 62, 1));  // the first prime tried
  const FmpqPoly zero, three = from_si({3}), x1 = from_si({1, 1});
  const FmpqPoly cases[][2] = {
      {zero, zero},
      {zero, from_si({4, 2})},
      {from_si({0, 0, 5}), zero},
      {three, from_si({1, 2, 3})},
      // Coprime over Q, but x is common modulo p0.
      {from_si({0, 1}), from_si({p0, 1})},
      // gcd x + 1; modulo p0 it is x(x + 1), so the first image is dropped.
      {FmpqPoly::mul(x1, from_si({0, 1})), FmpqPoly::mul(x1, from_si({p0, 1}))},
      // p0 divides a leading coefficient: that prime says nothing.
      {FmpqPoly::mul(x1, from_si({1, p0})), FmpqPoly::mul(x1, from_si({-1, 2}))},
      // Equal inputs, and one dividing the other.
      {from_si({-1, 0, 1}), from_si({-1, 0, 1})},
      {FmpqPoly::mul(x1, x1), x1},
  };
  int round = 0;
  for (const auto& [a, b] : cases) expect_flint_gcd(a, b, round++);
}

TEST(QPolyGcd, StopsWhenToldBetweenPrimes) {
  std::mt19937_64 rng(5);
  // Above the direct threshold, and a gcd c³ of ~200-bit coefficients
  // needs more primes than the stop allows.
  const FmpqPoly c = random_poly(rng, 50, 62, true);
  const FmpqPoly a = FmpqPoly::mul(power(c, 5), random_poly(rng, 40, 62)),
                 b = FmpqPoly::mul(power(c, 3), random_poly(rng, 25, 62));
  calls_left = 3;
  EXPECT_FALSE(flint::gcd_modular(a, b, &a_few));
  calls_left = 0;
  EXPECT_FALSE(flint::gcd_checked(a, b, &a_few));
  EXPECT_TRUE(flint::gcd_checked(a, b, &always));
}

}  // namespace
}  // namespace qpoly_gcd_suite
}  // namespace vantorel
