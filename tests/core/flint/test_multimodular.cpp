// The multimodular determinant and characteristic polynomial against FLINT's
// single calls on a random family (signs, zero and singular matrices, big
// entries, rational matrices), and their stop between primes.
#include <gtest/gtest.h>

#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>

#include <random>

#include "core/flint/matrix.hpp"
#include "core/flint/multimodular.hpp"

namespace vantorel {
namespace multimodular_suite {
namespace {

using flint::IntMatrix;

// Answers every question with "go on", so a false result in the comparison tests can't come from a
// refusal.
bool always() { return true; }

// Random entries of up to `bits` bits with random signs; `shape` 1 makes
// the last row a combination of two others (det 0), 2 makes the matrix
// diagonal-heavy, 0 leaves it dense.
void random_matrix(IntMatrix& a, std::mt19937_64& rng, slong n, int bits, int shape) {
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j) {
      fmpz* e = a.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
      fmpz_zero(e);
      // Builds the magnitude in whole 32-bit words, then shifts off the surplus low bits. For bits
      // = 33 the loop runs twice and gives up to 64 bits; the shift is 64 - 33 = 31, which leaves
      // at most 33.
      for (int b = 0; b < bits; b += 32) {
        fmpz_mul_2exp(e, e, 32);
        fmpz_add_ui(e, e, rng() & 0xffffffffu);
      }
      fmpz_fdiv_q_2exp(e, e, static_cast<ulong>((bits + 31) / 32 * 32 - bits));
      if (rng() & 1) fmpz_neg(e, e);
      // Clears about three in four entries off the diagonal. The extra draw happens for shape 2
      // alone, so the shape also changes which random numbers later entries get.
      if (shape == 2 && i != j && rng() % 4 != 0) fmpz_zero(e);
    }
  // Needs a third row to overwrite, so smaller matrices stay dense under shape 1. The new last row
  // is 3·row 0 - 7·row 1: entries 2 and 5 above give 6 - 35 = -29.
  if (shape == 1 && n >= 3)
    for (slong j = 0; j < n; ++j) {
      fmpz* e = a.at(static_cast<std::size_t>(n - 1), static_cast<std::size_t>(j));
      fmpz_mul_si(e, a.at(0, static_cast<std::size_t>(j)), 3);
      fmpz_submul_ui(e, a.at(1, static_cast<std::size_t>(j)), 7);
    }
}

TEST(Multimodular, DeterminantAndCharpolyMatchFlint) {
  // The fixed seed makes a failing trial repeatable, but one more or one fewer draw anywhere
  // changes the matrices of all later trials.
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 120; ++trial) {
    // Sizes run from 0 to 13, so the empty matrix is covered too; its determinant and
    // characteristic polynomial are both 1.
    const slong n = static_cast<slong>(rng() % 14);
    const int bits = 1 + static_cast<int>(rng() % 300);
    IntMatrix a(static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    random_matrix(a, rng, n, bits, trial % 3);
    fmpz_t want, got;
    fmpz_init(want);
    fmpz_init(got);
    fmpz_mat_det(want, a.get());
    ASSERT_TRUE(flint::det_multimodular(got, a.get(), always));
    EXPECT_TRUE(fmpz_equal(want, got)) << "trial " << trial << " n " << n << " bits " << bits;
    fmpz_poly_t pw, pg;
    fmpz_poly_init(pw);
    fmpz_poly_init(pg);
    fmpz_mat_charpoly(pw, a.get());
    ASSERT_TRUE(flint::charpoly_multimodular(pg, a.get(), always));
    EXPECT_TRUE(fmpz_poly_equal(pw, pg)) << "trial " << trial << " n " << n << " bits " << bits;
    fmpz_poly_clear(pw);
    fmpz_poly_clear(pg);
    fmpz_clear(want);
    fmpz_clear(got);
  }
}

TEST(Multimodular, AdjugateOverDeterminantIsFlintsInverse) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    const slong n = 1 + static_cast<slong>(rng() % 10);
    const int bits = 1 + static_cast<int>(rng() % 200);
    IntMatrix a(static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    random_matrix(a, rng, n, bits, trial % 3);
    IntMatrix adj(static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    fmpz_t det;
    fmpz_init(det);
    fmpq_mat_t want;
    fmpq_mat_init(want, n, n);
    fmpq_mat_set_fmpz_mat(want, a.get());
    // The inverse is computed in place, and a zero return means singular; want is then not read
    // again.
    const bool invertible = fmpq_mat_inv(want, want) != 0;
    const flint::Inverted got = flint::inverse_multimodular(adj.get(), det, a.get(), always);
    ASSERT_EQ(got, invertible ? flint::Inverted::Done : flint::Inverted::Singular) << "trial " << trial;
    if (invertible) {
      fmpq_t e;
      fmpq_init(e);
      for (slong i = 0; i < n; ++i)
        for (slong j = 0; j < n; ++j) {
          // Reduces adj/det to lowest terms with a positive denominator, which fmpq_equal relies
          // on: 4 over -6 becomes -2/3. Only the quotient is compared, so a factor common to adj
          // and det would go unnoticed here.
          fmpq_set_fmpz_frac(e, adj.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j)), det);
          EXPECT_TRUE(fmpq_equal(e, fmpq_mat_entry(want, i, j))) << "trial " << trial;
        }
      fmpq_clear(e);
    }
    fmpq_mat_clear(want);
    fmpz_clear(det);
  }
}

TEST(Multimodular, RationalCharpolyMatchesFlint) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    const slong n = 1 + static_cast<slong>(rng() % 9);
    fmpq_mat_t a;
    fmpq_mat_init(a, n, n);
    // Numerators lie in -1000..1000. Denominators go up to 7 on even trials and up to 1000000 on
    // odd ones, so both small and large common denominators occur.
    for (slong i = 0; i < n; ++i)
      for (slong j = 0; j < n; ++j)
        fmpq_set_si(fmpq_mat_entry(a, i, j), static_cast<slong>(rng() % 2001) - 1000,
                    1 + static_cast<ulong>(rng() % (trial % 2 ? 1000000 : 7)));
    fmpq_poly_t want, got;
    fmpq_poly_init(want);
    fmpq_poly_init(got);
    fmpq_mat_charpoly(want, a);
    ASSERT_TRUE(flint::rational_charpoly_stoppable(got, a, always));
    EXPECT_TRUE(fmpq_poly_equal(want, got)) << "trial " << trial;
    fmpq_poly_clear(want);
    fmpq_poly_clear(got);
    fmpq_mat_clear(a);
  }
}

TEST(Multimodular, StopsBetweenPrimes) {
  // Thousands of primes are needed; the loop must ask before each and stop
  // at the first refusal.
  std::mt19937_64 rng(3);
  IntMatrix a(30, 30);
  random_matrix(a, rng, 30, 2000, 0);
  int asked = 0;
  // Says yes three times and no at the fourth question. A final count of exactly 4 shows that the
  // call went on after each yes and asked nothing after the no.
  auto few = [&] { return ++asked <= 3; };
  fmpz_t d;
  fmpz_init(d);
  EXPECT_FALSE(flint::det_multimodular(d, a.get(), few));
  EXPECT_EQ(asked, 4);
  fmpz_clear(d);
  // The lambda shares this counter, so it must restart before each call; left at 4, the next call
  // would be refused at its first question.
  asked = 0;
  fmpz_poly_t p;
  fmpz_poly_init(p);
  EXPECT_FALSE(flint::charpoly_stoppable(p, a.get(), few));
  EXPECT_EQ(asked, 4);
  fmpz_poly_clear(p);
  asked = 0;
  IntMatrix adj(30, 30);
  // d was cleared after the determinant call, so it has to be initialised again before it is
  // reused.
  fmpz_init(d);
  EXPECT_EQ(flint::inverse_multimodular(adj.get(), d, a.get(), few), flint::Inverted::Stopped);
  EXPECT_EQ(asked, 4);
  fmpz_clear(d);
}

}  // namespace
}  // namespace multimodular_suite
}  // namespace vantorel
