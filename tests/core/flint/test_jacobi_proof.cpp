// The Jacobi-sum proof with our word arithmetic, against FLINT: the
// powering in Z[ζ_m]/(n) element by element, every kind of pair check
// against FLINT's check of the same pair, and the whole proof on primes
// (proved) and on composites of the shapes that fool weaker tests (never
// proved).
#include <flint/aprcl.h>
#include <flint/fmpz.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/integer_factor.hpp"
#include "core/flint/jacobi_proof.hpp"

namespace vantorel::flint {
namespace {

struct Rand {
  flint_rand_t st;
  Rand() { flint_randinit(st); }
  ~Rand() { flint_randclear(st); }
};

// One word count after another, up to the largest the kernels take, and past it.
constexpr ulong kBits[] = {95, 200, 331, 500, 700, 1000, 1100};

TEST(JacobiProof, PoweringAgreesWithFlintInEveryRing) {
  Rand r;
  const ulong rings[][2] = {{2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 1}, {3, 2}, {3, 3}, {5, 1}, {5, 2}, {7, 1}, {11, 1}, {13, 1}};
  for (ulong bits : kBits)
    for (const auto& pk : rings) {
      Fmpz n, e, c;
      fmpz_randbits(n.get(), r.st, bits);
      fmpz_abs(n.get(), n.get());
      fmpz_setbit(n.get(), 0);
      fmpz_setbit(n.get(), bits - 1);
      fmpz_randbits(e.get(), r.st, bits);
      fmpz_abs(e.get(), e.get());
      unity_zp g, want, got;
      unity_zp_init(g, pk[0], pk[1], n.get());
      unity_zp_init(want, pk[0], pk[1], n.get());
      unity_zp_init(got, pk[0], pk[1], n.get());
      // All m coefficients set: the input is not yet reduced by Φ_m.
      for (ulong i = 0; i < n_pow(pk[0], pk[1]); ++i) {
        fmpz_randm(c.get(), r.st, n.get());
        unity_zp_coeff_set_fmpz(g, i, c.get());
      }
      unity_zp_pow_fmpz(want, g, e.get());
      _unity_zp_reduce_cyclotomic(want);
      if (cyclotomic_pow(got, g, e.get())) {
        EXPECT_TRUE(unity_zp_equal(want, got)) << bits << " " << pk[0] << "^" << pk[1];
      } else {
        EXPECT_GT(bits, 1000u) << pk[0] << "^" << pk[1];  // refused only past the word kernels
      }
      unity_zp_clear(g);
      unity_zp_clear(want);
      unity_zp_clear(got);
    }
}

// FLINT's check of the same pair.
slong flint_check(ulong p, ulong k, ulong q, const fmpz_t n) {
  Fmpz u;
  const ulong m = n_pow(p, k);
  fmpz_fdiv_q_ui(u.get(), n, m);
  const ulong v = fmpz_fdiv_ui(n, m);
  unity_zp j, j1, j2;
  unity_zp_init(j, p, k, n);
  unity_zp_init(j1, p, k, n);
  unity_zp_init(j2, p, k, n);
  unity_zp_jacobi_sum_pq(j, q, p);
  slong h;
  if (p == 2 && k == 1) {
    h = _aprcl_is_prime_jacobi_check_21(q, n);
  } else if (p != 2) {
    h = _aprcl_is_prime_jacobi_check_pk(j, u.get(), v);
  } else if (k == 2) {
    h = _aprcl_is_prime_jacobi_check_22(j, u.get(), v, q);
  } else {
    unity_zp_jacobi_sum_2q_one(j1, q);
    unity_zp_jacobi_sum_2q_two(j2, q);
    h = _aprcl_is_prime_jacobi_check_2k(j, j1, j2, u.get(), v);
  }
  unity_zp_clear(j);
  unity_zp_clear(j1);
  unity_zp_clear(j2);
  return h;
}

TEST(JacobiProof, PairChecksAgreeWithFlintOnPrimesAndComposites) {
  Rand r;
  // q with q - 1 = p^k·(prime to p) for p^k = 2, 4, 8, 16, 32, 3, 9, 27, 5, 25, 7, 11, 13.
  const ulong pairs[][3] = {{2, 1, 3},  {2, 1, 23}, {2, 2, 5},  {2, 2, 13}, {2, 3, 41}, {2, 3, 73},  {2, 4, 17}, {2, 4, 113},
                            {2, 5, 97}, {3, 1, 7},  {3, 1, 31}, {3, 2, 19},  {3, 2, 37}, {3, 3, 109},
                            {5, 1, 11}, {5, 1, 31}, {5, 2, 101}, {7, 1, 29}, {7, 1, 43}, {11, 1, 23},
                            {13, 1, 53}};
  int roots = 0;
  for (int t = 0; t < 24; ++t) {
    const ulong bits = kBits[t % 6];
    Fmpz n;
    fmpz_randbits(n.get(), r.st, bits);
    fmpz_abs(n.get(), n.get());
    fmpz_setbit(n.get(), bits - 1);
    if (t % 2 == 0) fmpz_nextprime(n.get(), n.get(), 1);
    else fmpz_setbit(n.get(), 0);
    for (const auto& pkq : pairs) {
      if (fmpz_fdiv_ui(n.get(), pkq[2]) == 0) continue;
      const slong want = flint_check(pkq[0], pkq[1], pkq[2], n.get());
      EXPECT_EQ(jacobi_pair_check(pkq[0], pkq[1], pkq[2], n.get()), want)
          << "n bits " << bits << " pair " << pkq[0] << "^" << pkq[1] << ", " << pkq[2];
      if (t % 2 == 0) {
        EXPECT_GE(want, 0);  // a prime passes every check
      }
      roots += want >= 0;
    }
  }
  EXPECT_GT(roots, 0);
}

primality_test_status proof_of(const fmpz_t n) {
  aprcl_config config;
  aprcl_config_jacobi_init(config, n);
  const primality_test_status s = jacobi_sum_proof(n, config);
  aprcl_config_jacobi_clear(config);
  return s;
}

TEST(JacobiProof, ProvesPrimesOfEverySize) {
  Rand r;
  for (ulong bits : {100UL, 200UL, 331UL, 332UL, 400UL, 500UL, 664UL}) {
    for (int i = 0; i < 3; ++i) {
      Fmpz n;
      fmpz_randprime(n.get(), r.st, bits, 1);
      EXPECT_EQ(proof_of(n.get()), PRIME) << bits;
      EXPECT_TRUE(is_proved_prime(n.get())) << bits;
    }
  }
}

TEST(JacobiProof, NeverProvesAComposite) {
  Rand r;
  std::vector<Fmpz> composites;
  auto push = [&](const Fmpz& a, const Fmpz& b) {
    Fmpz n;
    fmpz_mul(n.get(), a.get(), b.get());
    composites.push_back(std::move(n));
  };
  for (ulong bits : {60UL, 100UL, 170UL, 250UL}) {
    // Two close primes, and a prime times the prime after it.
    Fmpz p, q;
    fmpz_randprime(p.get(), r.st, bits, 1);
    fmpz_nextprime(q.get(), p.get(), 1);
    push(p, q);
    push(p, p);
    // p·(2p - 1) and p·(4p - 3) with both prime pass many Fermat-style tests.
    for (ulong a : {2UL, 4UL}) {
      fmpz_set(q.get(), p.get());
      for (int tries = 0; tries < 4000; ++tries) {
        fmpz_nextprime(p.get(), p.get(), 1);
        fmpz_mul_ui(q.get(), p.get(), a);
        fmpz_sub_ui(q.get(), q.get(), a - 1);
        if (fmpz_is_probabprime(q.get())) {
          push(p, q);
          break;
        }
      }
    }
  }
  // Carmichael numbers (6m+1)(12m+1)(18m+1) of 60 to 130 bits.
  for (ulong m0 : {100'000UL, 100'000'000UL, 100'000'000'000UL, 4'000'000'000'000UL}) {
    for (ulong m = m0; m < m0 + 2'000'000; ++m) {
      Fmpz a, b, c, ab;
      fmpz_set_ui(a.get(), 6 * m + 1);
      fmpz_set_ui(b.get(), 12 * m + 1);
      fmpz_set_ui(c.get(), 18 * m + 1);
      if (fmpz_is_probabprime(a.get()) && fmpz_is_probabprime(b.get()) && fmpz_is_probabprime(c.get())) {
        fmpz_mul(ab.get(), a.get(), b.get());
        push(ab, c);
        break;
      }
    }
  }
  ASSERT_GE(composites.size(), 20u);
  for (const Fmpz& n : composites) {
    EXPECT_NE(proof_of(n.get()), PRIME) << fmpz_decimal(n);
    EXPECT_FALSE(is_proved_prime(n.get())) << fmpz_decimal(n);
  }
}

}  // namespace
}  // namespace vantorel::flint
