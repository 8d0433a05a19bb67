// The word-sized eliminations against FLINT on random families: each size
// from 1×1 to 17×17 with entries as wide as the word bound allows (and a
// little wider, where the FLINT route must take over), singular and
// rank-deficient matrices, zero columns, fractions. Results must be the same
// nodes the FLINT route gives, and the LU factors those of plain Gaussian
// elimination over ℚ with the same pivots.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/word_elimination.hpp"

namespace vantorel {
namespace {

using linear_algebra::FlintMatrix;

class WordEliminationTest : public ::testing::Test {
 protected:
  ExprPool pool;
  std::mt19937_64 rng{2026};

  struct Family {
    std::size_t rows, cols;
    unsigned bits;    // entries below 2^bits in magnitude
    long den;         // denominators 1…den
    bool deficient;   // a repeated row and a zero column
  };

  // Entries as (numerator, denominator); the matrix of their nodes.
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> values(const Family& f) {
    const std::int64_t top =
        f.bits >= 63 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << f.bits) - 1;
    std::uniform_int_distribution<std::int64_t> num(-top, top);
    std::uniform_int_distribution<std::int64_t> den(1, f.den);
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> v(f.rows, std::vector<std::pair<std::int64_t, std::int64_t>>(f.cols));
    for (auto& row : v)
      for (auto& e : row) e = {num(rng), den(rng)};
    if (f.deficient && f.rows > 2) {
      v[f.rows - 1] = v[0];
      for (auto& row : v) row[f.cols / 2] = {0, 1};
    }
    return v;
  }
  Matrix nodes(const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>& v, bool held = false) {
    std::vector<IdList> rows;
    for (const auto& row : v) {
      IdList ids;
      for (auto [a, b] : row) ids.push_back(b == 1 ? pool.integer_i64(a) : pool.rational_i64(a, b));
      rows.push_back(std::move(ids));
    }
    // An entry left as a sum of its value and 0·1 is read by value through
    // FLINT's rationals: the route the words must agree with.
    if (held) rows[0][0] = pool.add({rows[0][0], pool.mul({pool.integer(0), pool.integer(1)})});
    return *Matrix::from_rows(std::move(rows));
  }

  // Gaussian elimination over ℚ (FLINT rationals), pivoting on the largest
  // magnitude, the topmost row on a tie, a column without pivot skipped.
  linear_algebra::LuResult reference_lu(const Matrix& m) {
    const auto n = static_cast<slong>(m.rows), c = static_cast<slong>(m.cols);
    FlintMatrix u(m.rows, m.cols), l(m.rows, m.rows);
    EXPECT_TRUE(u.assign(m, pool));
    fmpq_mat_one(l.get());
    std::vector<std::size_t> perm(m.rows);
    for (std::size_t i = 0; i < m.rows; ++i) perm[i] = i;
    fmpq_t f, t;
    fmpq_init(f);
    fmpq_init(t);
    auto U = [&](slong i, slong j) { return fmpq_mat_entry(u.get(), i, j); };
    for (slong k = 0; k < std::min(n, c); ++k) {
      slong best = k;
      for (slong r = k + 1; r < n; ++r) {
        fmpq_abs(f, U(r, k));
        fmpq_abs(t, U(best, k));
        if (fmpq_cmp(f, t) > 0) best = r;
      }
      if (!fmpq_is_zero(U(best, k)) && best != k) {
        fmpq_mat_swap_rows(u.get(), nullptr, best, k);
        std::swap(perm[static_cast<std::size_t>(best)], perm[static_cast<std::size_t>(k)]);
        for (slong j = 0; j < k; ++j) fmpq_swap(fmpq_mat_entry(l.get(), best, j), fmpq_mat_entry(l.get(), k, j));
      }
      if (fmpq_is_zero(U(k, k))) continue;
      for (slong i = k + 1; i < n; ++i) {
        fmpq_div(f, U(i, k), U(k, k));
        fmpq_set(fmpq_mat_entry(l.get(), i, k), f);
        for (slong j = k; j < c; ++j) {
          fmpq_mul(t, f, U(k, j));
          fmpq_sub(U(i, j), U(i, j), t);
        }
      }
    }
    fmpq_clear(f);
    fmpq_clear(t);
    return {l.to_matrix(pool), u.to_matrix(pool), std::move(perm)};
  }

  std::vector<Family> families() {
    std::vector<Family> out;
    for (std::size_t n = 1; n <= 17; ++n) {
      // The widest entries whose n×n minors Hadamard's bound keeps below 2^62,
      // then some that pass it.
      const unsigned spread = static_cast<unsigned>((n * std::bit_width(n) + 1) / 2);
      const unsigned fit = spread + n < 62 ? (61 - spread) / static_cast<unsigned>(n) : 1;
      for (unsigned bits : {1u, std::max(1u, fit / 2), fit, fit + 1, fit + 3})
        for (bool deficient : {false, true}) out.push_back({n, n, bits, 1, deficient});
      out.push_back({n, n, 3, n <= 6 ? 6 : 2, false});
      out.push_back({n, n + 2, fit, 1, false});
      if (n > 1) out.push_back({n + 2, n, fit, 1, true});
    }
    return out;
  }
};

TEST_F(WordEliminationTest, DeterminantMatchesFlint) {
  for (const Family& f : families()) {
    if (f.rows != f.cols) continue;
    for (int rep = 0; rep < 3; ++rep) {
      const auto v = values(f);
      FlintMatrix q(f.rows, f.cols);
      ASSERT_TRUE(q.assign(nodes(v), pool));
      fmpq_t d;
      fmpq_init(d);
      fmpq_mat_det(d, q.get());
      linear_algebra::RationalRows want_rows{{BigRat()}};
      fmpq_get_mpq(want_rows[0][0].get(), d);
      fmpq_clear(d);
      const ExprId want = linear_algebra::rational_rows_to_ids(want_rows, pool)[0][0];
      auto got = nodes(v).det(pool);
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, want) << f.rows << " rows, " << f.bits << " bits, rep " << rep;
    }
  }
}

TEST_F(WordEliminationTest, InverseAndLuMatchTheFlintRoute) {
  auto all = families();
  // Past the word bound, where the working entries of the LU cross from one
  // word to several and back.
  for (std::size_t n : {20, 24, 32})
    for (unsigned bits : {3u, 20u, 40u, 61u}) all.push_back({n, n, bits, bits == 3 ? 4 : 1, bits == 20});
  for (const Family& f : all) {
    for (int rep = 0; rep < 2; ++rep) {
      const auto v = values(f);
      const Matrix plain = nodes(v), held = nodes(v, true);
      auto lu = linear_algebra::lu(plain, pool), lu_held = linear_algebra::lu(held, pool);
      const auto want = reference_lu(plain);
      ASSERT_TRUE(lu && lu_held);
      EXPECT_EQ(lu->l, want.l) << f.rows << "×" << f.cols << ", " << f.bits << " bits";
      EXPECT_EQ(lu->u, want.u) << f.rows << "×" << f.cols << ", " << f.bits << " bits";
      EXPECT_EQ(lu->perm, want.perm);
      EXPECT_EQ(lu_held->l, want.l);
      EXPECT_EQ(lu_held->u, want.u);
      if (f.rows != f.cols) continue;
      auto inv = linear_algebra::inverse(plain, pool), inv_held = linear_algebra::inverse(held, pool);
      ASSERT_EQ(inv.has_value(), inv_held.has_value()) << f.rows << " rows, " << f.bits << " bits";
      if (inv) {
        EXPECT_EQ(*inv, *inv_held);
      } else {
        EXPECT_EQ(inv.error(), MatrixError::singular());
        EXPECT_EQ(inv_held.error(), MatrixError::singular());
      }
    }
  }
}

// Past one word: small rational matrices cleared of denominators and
// integer ones whose minors pass 2^62 go on from the first quotient that
// leaves a word in 128-bit entries, the late steps in 256-bit products;
// past 2^126 FLINT goes on from the entry where they stopped. The factors
// are those of elimination over ℚ either way.
TEST_F(WordEliminationTest, WideLuMatchesGaussianElimination) {
  std::vector<Family> all;
  for (std::size_t n = 2; n <= 20; ++n) {
    const unsigned spread = static_cast<unsigned>((n * std::bit_width(n) + 1) / 2);
    for (unsigned minor_bits : {80u, 118u, 140u, 260u}) {
      const unsigned bits = minor_bits > spread + n ? (minor_bits - spread) / static_cast<unsigned>(n) : 1;
      all.push_back({n, n, bits, 1, n % 3 == 0});
      all.push_back({n, n + 1, bits, 1, false});
    }
    all.push_back({n, n, 4, 9, false});  // numerators −15…15 over 1…9
    all.push_back({n + 3, n, 4, 1, true});
  }
  for (const Family& f : all) {
    const auto v = values(f);
    const Matrix plain = nodes(v);
    auto lu = linear_algebra::lu(plain, pool);
    const auto want = reference_lu(plain);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->l, want.l) << f.rows << "×" << f.cols << ", " << f.bits << " bits, den " << f.den;
    EXPECT_EQ(lu->u, want.u) << f.rows << "×" << f.cols << ", " << f.bits << " bits, den " << f.den;
    EXPECT_EQ(lu->perm, want.perm);
  }
  // Minors past 2^126 (3×3 of 2^61 entries): the 128-bit steps stop where
  // a quotient leaves them.
  const std::int64_t big = (std::int64_t{1} << 61) - 1;
  const Matrix m = nodes({{{big, 1}, {3, 1}, {-big, 1}}, {{5, 1}, {big, 1}, {big - 2, 1}},
                          {{big, 1}, {-big + 7, 1}, {big, 1}}});
  auto w = linear_algebra::word_matrix(m, pool, linear_algebra::WordScaling::Common);
  ASSERT_TRUE(w);
  std::vector<std::size_t> perm{0, 1, 2};
  std::vector<__int128> prevs;
  linear_algebra::WideMatrix out;
  linear_algebra::LuPoint at;
  __int128 prev = 0;
  EXPECT_FALSE(linear_algebra::wide_lu(*w, out, perm, prevs, at, prev));
  EXPECT_EQ(at.k, 1u);
  EXPECT_NE(at.i, 0u);
  auto lu = linear_algebra::lu(m, pool);
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->u, reference_lu(m).u);
}

// Past the size where the inverse leaves the fraction-free LU solver for
// FLINT's rational solvers: the same nodes as FLINT's rational inverse, and
// the same refusal of a singular matrix.
TEST_F(WordEliminationTest, LargeInverseMatchesTheFlintRoute) {
  for (std::size_t n : {33, 40})
    for (const Family& f : {Family{n, n, 3, 6, false}, Family{n, n, 30, 1, false}, Family{n, n, 5, 1, true}}) {
      const auto v = values(f);
      auto inv = linear_algebra::inverse(nodes(v), pool), inv_held = linear_algebra::inverse(nodes(v, true), pool);
      ASSERT_EQ(inv.has_value(), !f.deficient) << n << " rows, " << f.bits << " bits";
      ASSERT_EQ(inv_held.has_value(), !f.deficient);
      if (inv) EXPECT_EQ(*inv, *inv_held) << n << " rows, " << f.bits << " bits";
      else EXPECT_EQ(inv.error(), MatrixError::singular());
    }
}

// The bound decides; a matrix that passes it is eliminated in words with
// every quotient checked, one that does not is left to FLINT.
TEST_F(WordEliminationTest, BoundDecidesTheRoute) {
  auto w = linear_algebra::word_matrix(nodes({{{1, 2}, {1, 3}}, {{5, 1}, {7, 1}}}), pool,
                                       linear_algebra::WordScaling::Rows);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->a, (std::vector<std::int64_t>{3, 2, 5, 7}));
  EXPECT_EQ(w->scales, (std::vector<std::int64_t>{6, 1}));
  EXPECT_TRUE(w->minors_fit);
  EXPECT_EQ(linear_algebra::word_det(*w), 11);
  // 2^61 entries: values fit in words, a 2×2 minor does not.
  const std::int64_t big = std::int64_t{1} << 61;
  auto wide = linear_algebra::word_matrix(nodes({{{big, 1}, {1, 1}}, {{3, 1}, {big, 1}}}), pool,
                                          linear_algebra::WordScaling::Common);
  ASSERT_TRUE(wide);
  EXPECT_FALSE(wide->minors_fit);
  // Past a word: no words at all.
  std::vector<IdList> past{{pool.integer_big(BigInt::from_u64(std::uint64_t{1} << 63)), pool.integer(1)},
                           {pool.integer(1), pool.integer(1)}};
  EXPECT_FALSE(linear_algebra::word_matrix(*Matrix::from_rows(std::move(past)), pool,
                                           linear_algebra::WordScaling::Rows));
  EXPECT_FALSE(linear_algebra::word_matrix(Matrix::filled(2, 2, pool.symbol("x")), pool,
                                           linear_algebra::WordScaling::Rows));
}

}  // namespace
}  // namespace vantorel
