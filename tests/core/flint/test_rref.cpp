// The elimination in pieces against FLINT's fmpz_mat_rref on a random family
// (random ranks, dependent rows, big entries, sparse tall systems, zero and
// empty matrices), on matrices whose first prime misleads it, and its stop
// between pieces.
#include <gtest/gtest.h>

#include <flint/fmpz_mat.h>
#include <flint/ulong_extras.h>

#include <random>

#include "core/flint/rref.hpp"

namespace vantorel {
namespace rref_suite {
namespace {

using flint::Fmpz;
using flint::IntMatrix;

bool always() { return true; }
int calls_left = 0;
bool a_few() { return calls_left-- > 0; }

// An m×n matrix of rank at most k: a product of random m×k and k×n factors
// of `bits`-bit entries, with about `zeros` per cent of the first factor's
// entries zero (sparse rows, and some rows wholly zero).
void random_matrix(IntMatrix& a, std::mt19937_64& rng, slong m, slong n, slong k, int bits, int zeros) {
  IntMatrix left(static_cast<std::size_t>(m), static_cast<std::size_t>(k)),
      right(static_cast<std::size_t>(k), static_cast<std::size_t>(n));
  std::uniform_int_distribution<int> pct(0, 99);
  flint_rand_t state;
  flint_randinit(state);
  flint_randseed(state, rng(), rng());
  for (slong i = 0; i < m; ++i)
    for (slong j = 0; j < k; ++j)
      if (pct(rng) >= zeros) fmpz_randtest(left.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j)), state, bits);
  for (slong i = 0; i < k; ++i)
    for (slong j = 0; j < n; ++j)
      fmpz_randtest(right.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j)), state, bits);
  flint_randclear(state);
  if (k == 0) {
    fmpz_mat_zero(a.get());
    return;
  }
  fmpz_mat_mul(a.get(), left.get(), right.get());
}

// b/den is FLINT's rref of a, and b has the promised form.
void expect_flint_rref(const IntMatrix& a, const IntMatrix& b, const Fmpz& den, std::size_t rank, int round) {
  const slong m = fmpz_mat_nrows(a.get()), n = fmpz_mat_ncols(a.get());
  IntMatrix want(static_cast<std::size_t>(m), static_cast<std::size_t>(n));
  Fmpz want_den;
  const slong want_rank = fmpz_mat_rref(want.get(), want_den.get(), a.get());
  ASSERT_EQ(static_cast<slong>(rank), want_rank) << round;
  if (rank == 0) {
    EXPECT_TRUE(fmpz_mat_is_zero(b.get())) << round;
    return;
  }
  ASSERT_FALSE(fmpz_is_zero(den.get())) << round;
  EXPECT_TRUE(fmpz_mat_is_in_rref_with_rank(b.get(), den.get(), want_rank)) << round;
  Fmpz l, r;
  for (slong i = 0; i < m; ++i)
    for (slong j = 0; j < n; ++j) {
      fmpz_mul(l.get(), fmpz_mat_entry(b.get(), i, j), want_den.get());
      fmpz_mul(r.get(), fmpz_mat_entry(want.get(), i, j), den.get());
      ASSERT_TRUE(fmpz_equal(l.get(), r.get())) << round << ": entry (" << i << ", " << j << ")";
    }
}

void expect_both_routes(const IntMatrix& a, int round) {
  const std::size_t m = static_cast<std::size_t>(fmpz_mat_nrows(a.get())),
                    n = static_cast<std::size_t>(fmpz_mat_ncols(a.get()));
  for (auto* route : {&flint::rref_pieces, &flint::rref_checked}) {
    IntMatrix b(m, n);
    Fmpz den;
    const auto rank = route(b, den, a, &always);
    ASSERT_TRUE(rank) << round;
    expect_flint_rref(a, b, den, *rank, round);
  }
}

TEST(RrefPieces, AgreesWithFlintOnRandomFamily) {
  std::mt19937_64 rng(11);
  struct Shape {
    slong m, n;
    int bits, zeros;
  };
  // Square, wide, tall; small and 150-bit entries; dense and mostly zero.
  const Shape shapes[] = {{1, 1, 4, 0},    {6, 6, 3, 0},     {12, 30, 8, 20}, {40, 12, 4, 60},
                          {25, 25, 150, 0}, {90, 20, 6, 85}, {30, 31, 2, 40}, {60, 45, 40, 50}};
  int round = 0;
  for (const Shape& s : shapes)
    for (int rep = 0; rep < 6; ++rep, ++round) {
      const slong full = std::min(s.m, s.n);
      // Full rank, rank-deficient by one, random, and (rarely) zero.
      const slong ranks[] = {full, std::max<slong>(0, full - 1), static_cast<slong>(rng() % (full + 1)), 0};
      const slong k = ranks[rep % 4];
      IntMatrix a(static_cast<std::size_t>(s.m), static_cast<std::size_t>(s.n));
      random_matrix(a, rng, s.m, s.n, k, s.bits, s.zeros);
      expect_both_routes(a, round);
    }
}

TEST(RrefPieces, EmptyAndZeroMatricesAndMisleadingPrimes) {
  int round = 100;
  for (auto [m, n] : {std::pair<std::size_t, std::size_t>{0, 5}, {5, 0}, {0, 0}, {7, 3}}) {
    IntMatrix a(m, n);
    expect_both_routes(a, round++);
  }
  // The prime that picks the rows, and the first one of the rref, each see
  // a rank one less than over Q: the second row is the first plus p·e_2.
  const mp_limb_t picker = n_nextprime(flint::kRowPrimeAbove, 1), first = n_nextprime(flint::kImagePrimesAbove, 1);
  for (mp_limb_t p : {picker, first}) {
    IntMatrix a(3, 3);
    for (std::size_t j = 0; j < 3; ++j) {
      fmpz_set_si(a.at(0, j), static_cast<slong>(j) + 1);
      fmpz_set_si(a.at(1, j), static_cast<slong>(j) + 1);
      fmpz_set_si(a.at(2, j), 2 * static_cast<slong>(j) + 2);
    }
    fmpz_add_ui(a.at(1, 1), a.at(1, 1), p);
    expect_both_routes(a, round++);
  }
  // Column 0 vanishes mod the first prime only: the same rank there, with
  // the later pivots 1, 2, 3 in place of 0, 1, 2.
  IntMatrix a(3, 4);
  const slong rows[3][4] = {{0, 0, 1, 1}, {0, 1, 0, 0}, {0, 2, 1, 1}};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 4; ++j) fmpz_set_si(a.at(i, j), rows[i][j]);
  fmpz_set_ui(a.at(1, 0), first);
  fmpz_add_ui(a.at(2, 3), a.at(2, 3), picker);
  expect_both_routes(a, round++);
}

TEST(RrefPieces, StopsWhenToldBetweenPieces) {
  std::mt19937_64 rng(3);
  // Above the direct threshold, and a rank-deficient system of 120-bit
  // entries whose rref needs far more primes than the stop allows.
  IntMatrix a(300, 60), b(300, 60);
  random_matrix(a, rng, 300, 60, 55, 120, 30);
  Fmpz den;
  for (int allowed : {0, 1, 3, 10}) {
    calls_left = allowed;
    EXPECT_FALSE(flint::rref_pieces(b, den, a, &a_few)) << allowed;
    calls_left = allowed;
    EXPECT_FALSE(flint::rref_checked(b, den, a, &a_few)) << allowed;
  }
  const auto rank = flint::rref_checked(b, den, a, &always);
  ASSERT_TRUE(rank);
  expect_flint_rref(a, b, den, *rank, 0);
}

}  // namespace
}  // namespace rref_suite
}  // namespace vantorel
