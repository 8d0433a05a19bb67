// The spectrum check, the λ counter, printed-form order, exact rational
// values and the routes of the eigen routines that Python cannot reach
// directly. SymPy and mpmath oracles are in tests/python/test_matrix_eigen.py.
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "core/flint/poly.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/charpoly.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/spectrum.hpp"

namespace vantorel {
namespace {

class EigenTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId a = pool.symbol("a"), b = pool.symbol("b");
  ExprId n(int v) { return pool.integer(v); }
  Matrix rows(std::vector<IdList> r) { return *Matrix::from_rows(std::move(r)); }
  std::string text(ExprId e) { return to_text(pool, e); }
  ExprId i() { return eigen::sqrt_minus_one(pool); }
};

TEST_F(EigenTest, SpectrumCheckTable) {
  const Matrix rot = rows({{n(0), n(-1)}, {n(1), n(0)}});
  const ExprId mi = pool.mul({n(-1), i()});
  SpectrumOutcome refused = spectrum::check_eigenvalues(rot, {mi, mi}, pool);
  ASSERT_EQ(refused.kind, SpectrumOutcome::Kind::Refused);
  EXPECT_EQ(refused.refusal->eigenvalue_texts, (std::vector<std::string>{text(mi), text(mi)}));
  EXPECT_EQ(refused.refusal->z.re, 0.53);
  const std::string msg = refused.refusal->display();
  EXPECT_TRUE(msg.starts_with("the closed-form eigenvalues [" + text(mi) + ", " + text(mi) + "] are not roots"));
  EXPECT_NE(msg.find("at z = 0.53 + 0.29i"), std::string::npos) << msg;

  SpectrumOutcome ok = spectrum::check_eigenvalues(rot, {i(), mi}, pool);
  EXPECT_EQ(ok.kind, SpectrumOutcome::Kind::Confirmed);
  const Matrix sym = rows({{n(1), n(2)}, {n(2), n(1)}});
  SpectrumOutcome six = spectrum::check_eigenvalues(sym, {n(3), n(-1)}, pool);
  EXPECT_EQ(six.kind, SpectrumOutcome::Kind::Confirmed);
  EXPECT_EQ(six.confirmed, 6u);
  // Symbols are bound by printed order from the sample sets: diag(a, b) has
  // the spectrum {a, b} whatever the values, and {b, b} is refused.
  const Matrix ab = rows({{a, n(0)}, {n(0), b}});
  EXPECT_EQ(spectrum::check_eigenvalues(ab, {b, a}, pool).kind, SpectrumOutcome::Kind::Confirmed);
  EXPECT_EQ(spectrum::check_eigenvalues(ab, {b, b}, pool).kind, SpectrumOutcome::Kind::Refused);
  // Nothing to compare: wrong length, non-square, an unevaluable entry.
  EXPECT_EQ(spectrum::check_eigenvalues(sym, {n(3)}, pool).kind, SpectrumOutcome::Kind::Unchecked);
  EXPECT_EQ(spectrum::check_eigenvalues(rows({{n(1), n(2)}}), {n(1)}, pool).kind,
            SpectrumOutcome::Kind::Unchecked);
  const ExprId f = pool.func("undefined_f", {a});
  EXPECT_EQ(spectrum::check_eigenvalues(rows({{f}}), {f}, pool).kind, SpectrumOutcome::Kind::Unchecked);
  // The report slot: last write wins, taking empties it.
  spectrum::store_report(*refused.refusal);
  EXPECT_EQ(spectrum::take_report(), msg);
  EXPECT_FALSE(spectrum::take_report());
}

TEST_F(EigenTest, SpectrumCheckRefusesOnlyWhatBallsConfirm) {
  // λ³ + 10¹⁰λ² + 3λ + 1: its Cardano roots subtract numbers near 10²⁸, and
  // in doubles their product at the test points is off in the fifth digit.
  // The roots are right, so the check must confirm them; a list that is
  // wrong by 10⁻³ in one root (a root near 10⁻⁵) is still refused, with values
  // the balls computed.
  const Matrix c = rows({{n(0), n(0), n(-1)}, {n(1), n(0), n(-3)}, {n(0), n(1), pool.integer_i64(-10000000000)}});
  auto list = eigen::eigenvalues(c, pool);
  ASSERT_TRUE(list);
  IdList flat;
  for (const auto& [value, mult] : *list) flat.insert(flat.end(), mult, value);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(spectrum::check_eigenvalues(c, flat, pool).kind, SpectrumOutcome::Kind::Confirmed);
  IdList off = flat;
  off[0] = pool.add({off[0], pool.rational(1, 1000)});
  SpectrumOutcome refused = spectrum::check_eigenvalues(c, off, pool);
  ASSERT_EQ(refused.kind, SpectrumOutcome::Kind::Refused);
  // det(zI − C) at z = 0.53 + 0.29i is z³ + 10¹⁰z² + 3z + 1.
  const double re = 0.53, im = 0.29;
  const double det_re = re * re * re - 3 * re * im * im + 1e10 * (re * re - im * im) + 3 * re + 1;
  EXPECT_NEAR(refused.refusal->determinant.re, det_re, 1e-6 * std::abs(det_re));
}

TEST_F(EigenTest, LambdaCounterAndOrder) {
  auto first = matrix::characteristic_polynomial(rows({{n(1)}}), pool);
  ASSERT_TRUE(first);
  const std::string name = text(first->second);
  const std::uint64_t k = std::stoull(name.substr(std::string("__eigen_lambda_").size()));
  auto bad = matrix::characteristic_polynomial(rows({{n(1), n(2)}}), pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "eigen decomposition requires a square matrix");
  auto next = matrix::characteristic_polynomial(rows({{n(1)}}), pool);
  EXPECT_EQ(text(next->second), "__eigen_lambda_" + std::to_string(k + 1));

  const ExprId ab = pool.symbol("ab");
  EXPECT_TRUE(display_order::is_less(pool, a, ab));   // a prefix comes first
  EXPECT_FALSE(display_order::is_less(pool, ab, a));
  EXPECT_FALSE(display_order::is_less(pool, a, a));
  EXPECT_TRUE(display_order::is_less(pool, ab, b));   // the byte 'a' before 'b'
  EXPECT_EQ(eigen::order_pair(b, a, pool), std::pair(a, b));
  const EigenList sorted = eigen::sort_by_printed_form({{b, 1}, {a, 2}, {ab, 3}}, pool);
  EXPECT_EQ(sorted, (EigenList{{a, 2}, {ab, 3}, {b, 1}}));
}

TEST_F(EigenTest, RationalValueRefusesHugePowers) {
  EXPECT_EQ(eigen::rational_value(pool.pow(n(2), n(10)), pool), BigRat(BigInt(1024), BigInt(1)));
  EXPECT_EQ(eigen::rational_value(pool.add({pool.rational(1, 2), pool.pow(n(0), n(2147483647))}), pool),
            BigRat(BigInt(1), BigInt(2)));
  const auto start = std::chrono::steady_clock::now();
  const ExprId huge = pool.pow(n(2), pool.integer_i64(2147483647));
  EXPECT_FALSE(eigen::rational_value(huge, pool));
  EXPECT_FALSE(eigen::rational_value(pool.pow(n(2), pool.integer_i64(2147483648LL)), pool));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The matrix holding it takes the next route rather than hanging.
  auto basis = eigen::nullspace(rows({{huge, n(0)}, {n(0), n(0)}}), pool, eigen::NullspaceMode::Plain);
  ASSERT_TRUE(basis);
  EXPECT_EQ(basis->size(), 1u);
}

// Square matrices of Integer and Rational nodes whose characteristic
// polynomials cover the shapes that matter: dense, sparse, nilpotent (λⁿ
// alone), diagonal and companion matrices (coefficients −1, 0, 1 and
// fractions), and entries of one and of several machine words.
std::vector<Matrix> charpoly_family(ExprPool& pool, int count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  std::vector<Matrix> out;
  for (int t = 0; t < count; ++t) {
    const std::size_t n = 4 + static_cast<std::size_t>(pick(0, 8));
    std::vector<IdList> rows(n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const bool last = i + 1 == n, next = i + 1 == j;
        long num = 0, den = 1;
        switch (t % 8) {
          case 0: num = pick(-9, 9); break;
          case 1: num = pick(-1, 1); break;
          case 2: num = i < j ? pick(-5, 5) : 0; break;
          case 3: num = i == j ? pick(-2, 2) : 0; break;
          case 4: num = pick(-9, 9), den = pick(1, 6); break;
          case 5: num = next ? 1 : last ? pick(-1, 1) : 0; break;
          case 6: num = next ? 1 : last ? pick(-3, 3) : 0, den = last ? pick(1, 3) : 1; break;
          case 7: num = pick(-999999999L, 999999999L) * (pick(0, 1) ? 999999999L : 1); break;
        }
        rows[i].push_back(den == 1 ? pool.integer_i64(num) : pool.rational_i64(num, den));
      }
    out.push_back(*Matrix::from_rows(std::move(rows)));
  }
  return out;
}

TEST_F(EigenTest, CharacteristicPolynomialIsTheSimplifiedEliminationNode) {
  // The polynomial is built without a simplification pass: it must already be
  // the simplifier's fixed point and the node that elimination over ℚ[λ]
  // gives for det(λ·I − M), simplified.
  for (const Matrix& m : charpoly_family(pool, 160, 43)) {
    auto got = matrix::characteristic_polynomial(m, pool);
    ASSERT_TRUE(got);
    const auto [p, lambda] = *got;
    Matrix shifted = m;
    for (std::size_t i = 0; i < m.rows; ++i)
      for (std::size_t j = 0; j < m.cols; ++j) {
        const ExprId neg = pool.mul({n(-1), m.at(i, j)});
        shifted.at(i, j) = i == j ? pool.add({lambda, neg}) : neg;
      }
    auto det = shifted.det(pool);
    ASSERT_TRUE(det);
    EXPECT_EQ(p, matrix::simplified(*det, pool)) << text(p) << "\n" << text(*det);
    EXPECT_EQ(matrix::simplified(p, pool), p) << text(p);
  }
}

// Row-major entries of an n×n matrix of `bits`-bit words of either sign
// (or alternating INT64_MIN / INT64_MAX when `extreme`, with every third row
// zero when `zero_rows`), also written into m.
std::vector<std::int64_t> random_words(std::mt19937_64& rng, std::size_t n, int bits, bool extreme, bool zero_rows,
                                       fmpz_mat_t m) {
  std::vector<std::int64_t> a(n * n);
  for (std::size_t k = 0; k < n * n; ++k) {
    const std::uint64_t r = rng();
    a[k] = bits == 64 ? static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r >> (64 - bits)) - (std::int64_t{1} << (bits - 1));
    if (extreme) a[k] = k % 2 ? INT64_MIN : INT64_MAX;
    if (zero_rows && k / n % 3 == 1) a[k] = 0;
    fmpz_set_si(fmpz_mat_entry(m, static_cast<slong>(k / n), static_cast<slong>(k % n)), a[k]);
  }
  return a;
}

TEST_F(EigenTest, WordCharpolyAgreesWithFlintOrDeclines) {
  // Entries from single digits up to the edge of 64 bits: the recurrence
  // either gives FLINT's coefficients or declines, never a wrapped value.
  std::mt19937_64 rng(4302);
  int answered = 0, declined = 0;
  for (int t = 0; t < 600; ++t) {
    const std::size_t n = 1 + t % matrix::kWordCharpolyMaxSize;
    const int bits = std::array{4, 8, 16, 30, 62, 64}[(t / 12) % 6];
    fmpz_mat_t m;
    fmpz_mat_init(m, static_cast<slong>(n), static_cast<slong>(n));
    const std::vector<std::int64_t> a = random_words(rng, n, bits, t % 50 == 49, false, m);
    fmpz_poly_t want;
    fmpz_poly_init(want);
    fmpz_mat_charpoly(want, m);
    std::vector<std::int64_t> got(n + 1);
    if (matrix::word_charpoly(a, n, got)) {
      ++answered;
      for (std::size_t k = 0; k <= n; ++k)
        EXPECT_EQ(fmpz_cmp_si(fmpz_poly_get_coeff_ptr(want, static_cast<slong>(k)), got[k]), 0) << t << " " << k;
    } else {
      ++declined;
    }
    fmpz_poly_clear(want);
    fmpz_mat_clear(m);
  }
  EXPECT_GT(answered, 200);
  EXPECT_GT(declined, 100);
}

TEST_F(EigenTest, WideCharpolyAgreesWithFlintOrDeclines) {
  // Sizes past the 128-bit range too, entries from single digits to 64 bits:
  // small entries cross 2^63 and 2^127 somewhere in 13..24, so both the
  // answers and the declines near each edge are met.
  std::mt19937_64 rng(4303);
  int answered = 0, declined = 0, past_words = 0;
  for (int t = 0; t < 480; ++t) {
    const std::size_t n = 1 + t % 24;
    const int bits = std::array{2, 4, 8, 16, 30, 64}[(t / 24) % 6];
    fmpz_mat_t m;
    fmpz_mat_init(m, static_cast<slong>(n), static_cast<slong>(n));
    // Zero rows: sums with nothing to bound.
    const std::vector<std::int64_t> a = random_words(rng, n, bits, t % 40 == 39, t % 5 == 2, m);
    fmpz_poly_t want;
    fmpz_poly_init(want);
    fmpz_mat_charpoly(want, m);
    std::vector<__int128> got(n + 1);
    if (matrix::wide_charpoly(a, n, got)) {
      ++answered;
      std::vector<std::int64_t> words(n + 1);
      if (n > matrix::kWordCharpolyMaxSize || !matrix::word_charpoly(a, n, words)) ++past_words;
      for (std::size_t k = 0; k <= n; ++k) {
        fmpz_t c;
        fmpz_init(c);
        const auto u = static_cast<unsigned __int128>(got[k]);
        fmpz_set_uiui(c, static_cast<ulong>(u >> 64), static_cast<ulong>(u));
        if (got[k] < 0) {  // the two's complement read as unsigned, less 2^128
          fmpz_t two128;
          fmpz_init(two128);
          fmpz_setbit(two128, 128);
          fmpz_sub(c, c, two128);
          fmpz_clear(two128);
        }
        EXPECT_TRUE(fmpz_equal(c, fmpz_poly_get_coeff_ptr(want, static_cast<slong>(k)))) << t << " " << k;
        fmpz_clear(c);
      }
    } else {
      ++declined;
      std::vector<std::int64_t> words(n + 1);  // 128 bits hold whatever 64 bits hold
      EXPECT_FALSE(n <= matrix::kWordCharpolyMaxSize && matrix::word_charpoly(a, n, words)) << t;
    }
    fmpz_poly_clear(want);
    fmpz_mat_clear(m);
  }
  EXPECT_GT(answered, 150);
  EXPECT_GT(past_words, 60);
  EXPECT_GT(declined, 60);
}

TEST_F(EigenTest, CubicForms) {
  // λ³ − 3λ + 4: both Cardano radicands are negative; the cube roots are the
  // real ones, written as −1 times the root of the negated radicand.
  auto roots = eigen::eigenvalues(rows({{n(0), n(0), n(-4)}, {n(1), n(0), n(3)}, {n(0), n(1), n(0)}}), pool);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 3u);
  auto checked = matrix::eigenvals(rows({{n(0), n(0), n(-4)}, {n(1), n(0), n(3)}, {n(0), n(1), n(0)}}), pool);
  ASSERT_TRUE(checked);
  // x·I in the symbolic route: p and q proven zero, one triple eigenvalue.
  auto triple = eigen::eigenvalues(rows({{a, n(0), n(0)}, {n(0), a, n(0)}, {n(0), n(0), a}}), pool);
  ASSERT_TRUE(triple);
  EXPECT_EQ(*triple, (EigenList{{a, 3}}));
  EXPECT_TRUE(eigen::last_route_was_symbolic_cubic());
}

TEST_F(EigenTest, BlockDiagonalAndIndependence) {
  const Matrix j = Matrix::block_diagonal({rows({{a, n(1)}, {n(0), a}}), rows({{b}})}, pool);
  EXPECT_EQ(j.fmt_display(pool), "[[a, 1, 0], [0, a, 0], [0, 0, b]]");
  EXPECT_EQ(Matrix::block_diagonal({}, pool).rows, 0u);
  const Matrix e0 = Matrix::unit_column(0, 2, pool), e1 = Matrix::unit_column(1, 2, pool);
  EXPECT_TRUE(normal_form::columns_independent({e0}, {e1}, pool));
  EXPECT_FALSE(normal_form::columns_independent({e0}, {e0}, pool));
  EXPECT_FALSE(normal_form::columns_independent({e0}, {rows({{n(1), n(2)}})}, pool));  // not a column
  auto empty = linear_algebra::jordan_form(Matrix(), pool);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "could not compute nullspace basis");
}

TEST_F(EigenTest, SingularTransformIsRefused) {
  // M = 2I + N with N·e1 = e2. The fallback chains can pick e2 for the 1×1
  // block after the chain (e2, e1): M·P = P·J holds, but P is singular.
  const Matrix m = rows({{n(2), n(0), n(0)}, {n(0), n(2), n(0)}, {n(0), n(1), n(2)}});
  const Matrix j = Matrix::block_diagonal({rows({{n(2), n(1)}, {n(0), n(2)}}), rows({{n(2)}})}, pool);
  const Matrix singular = rows({{n(0), n(0), n(0)}, {n(0), n(1), n(0)}, {n(1), n(0), n(1)}});
  const Matrix good = rows({{n(0), n(0), n(1)}, {n(0), n(1), n(0)}, {n(1), n(0), n(0)}});
  EXPECT_FALSE(linear_algebra::similarity_proven(m, singular, j, pool));
  EXPECT_TRUE(linear_algebra::similarity_proven(m, good, j, pool));
  const Matrix wrong_j = Matrix::block_diagonal({rows({{n(2)}}), rows({{n(2), n(1)}, {n(0), n(2)}})}, pool);
  EXPECT_FALSE(linear_algebra::similarity_proven(m, good, wrong_j, pool));
  auto jf = linear_algebra::jordan_form(m, pool);
  ASSERT_TRUE(jf);
  EXPECT_TRUE(linear_algebra::similarity_proven(m, jf->first, jf->second, pool));
}

}  // namespace
}  // namespace vantorel
