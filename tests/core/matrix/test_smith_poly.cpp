// Smith form over ℚ[x]: the shape and construction table, and on random
// characteristic matrices xI − A the identity S = U·M·V, constant non-zero
// determinants of U and V, and the diagonal against FLINT's charpoly and
// minpoly of A; the transform-free diagonal against the full form.
#include <gtest/gtest.h>

#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>

#include <random>

#include "core/common/panic.hpp"
#include "core/matrix/smith_poly.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using P = RatUniPoly;

using testing::q;
// Checks the Smith form S = U·M·V of matrices with rational polynomial entries. One shared checker
// tests the properties that define the form, so U and V need not match fixed values, and it is
// applied to a table of shapes and to random matrices xI − A. For the random ones FLINT supplies a
// second opinion through the characteristic and minimal polynomials of A. Coefficients are written
// with the constant term first and trimmed here, so {0, 1} is x and {} is zero.
P poly(std::initializer_list<long> c) {
  P p;
  for (long v : c) p.push_back(q(v));
  return P::trim(p);
}
PolyMatrix pm(PolyRows rows) { return PolyMatrix::from_rows(std::move(rows)).value(); }

PolyMatrix product(const PolyMatrix& a, const PolyMatrix& b, const PolyMatrix& c) {
  return a.mul(b).value().mul(c).value();
}

// Fraction-free elimination over ℚ[x] (every division exact).
P det(PolyMatrix m) {
  const std::uint64_t n = m.rows;
  // Each step divides by the pivot of the step before, and the first has none, hence 1. That is
  // also the right determinant for an empty matrix.
  P prev = poly({1});
  int sign = 1;
  for (std::uint64_t k = 0; k < n; ++k) {
    std::uint64_t piv = k;
    while (piv < n && m.at(piv, k).is_zero()) ++piv;
    // No pivot is left in this column, so the determinant is zero.
    if (piv == n) return {};
    if (piv != k) {
      for (std::uint64_t j = 0; j < n; ++j) std::swap(m.at(k, j), m.at(piv, j));
      sign = -sign;
    }
    // For [[x, 1], [1, x]] the first step gives (x·x − 1·1)/1 = x² − 1 in the last cell, which is
    // the determinant. Entries below the pivot are not cleared, because no later step reads them.
    for (std::uint64_t i = k + 1; i < n; ++i)
      for (std::uint64_t j = k + 1; j < n; ++j)
        m.at(i, j) = P::exquo(P::sub(P::mul(m.at(k, k), m.at(i, j)), P::mul(m.at(i, k), m.at(k, j))), prev);
    prev = m.at(k, k);
  }
  // After the last step the pivot is the determinant up to the sign collected from row swaps.
  return sign > 0 ? prev : P::sub({}, prev);
}

void expect_smith(const PolyMatrix& m) {
  auto [s, u, v] = smith_poly::smith_normal_form(m);
  // A failed ASSERT leaves only this helper; the calling test carries on with its next matrix.
  ASSERT_EQ(product(u, m, v), s);
  const P du = det(u), dv = det(v);
  // Degree 0 means a non-zero constant, so U and V have inverses with polynomial entries. A
  // determinant such as x would satisfy the product identity but not this.
  EXPECT_EQ(du.degree(), 0);
  EXPECT_EQ(dv.degree(), 0);
  bool zero_seen = false;
  for (std::uint64_t i = 0; i < std::min(s.rows, s.cols); ++i) {
    const P& d = s.at(i, i);
    if (d.is_zero()) {
      zero_seen = true;
      continue;
    }
    EXPECT_FALSE(zero_seen) << "a non-zero invariant factor after a zero";
    EXPECT_EQ(d.back(), q(1));
    // Each factor must divide the next one. A zero predecessor is left out because divrem panics
    // on a zero divisor; the zero_seen check covers that order.
    if (i > 0 && !s.at(i - 1, i - 1).is_zero()) EXPECT_TRUE(P::divrem(d, s.at(i - 1, i - 1)).second.is_zero());
  }
  for (std::uint64_t i = 0; i < s.rows; ++i)
    for (std::uint64_t j = 0; j < s.cols; ++j)
      if (i != j) EXPECT_TRUE(s.at(i, j).is_zero());
  // The transform-free elimination finds the same invariant factors.
  const PolyRow diagonal = smith_poly::smith_diagonal(m);
  // The diagonal includes its zeros, so its length depends on the shape and not on the rank. The
  // length is asserted first because the loop indexes by it.
  ASSERT_EQ(diagonal.size(), std::min(s.rows, s.cols));
  for (std::uint64_t i = 0; i < diagonal.size(); ++i) EXPECT_EQ(diagonal[i], s.at(i, i)) << "entry " << i;
}

TEST(SmithPoly, Table) {
  {
    auto [s, u, v] = smith_poly::smith_normal_form(PolyMatrix{});
    EXPECT_EQ(s.rows + s.cols + u.rows + v.rows, 0u);
  }
  {
    // Two empty rows make a 2×0 matrix, so U is still 2×2 while V has no rows.
    PolyMatrix m = pm({{}, {}});
    EXPECT_EQ(m.rows, 2u);
    EXPECT_EQ(m.cols, 0u);
    auto [s, u, v] = smith_poly::smith_normal_form(m);
    EXPECT_TRUE(s.entries.empty());
    EXPECT_EQ(s.rows, 2u);
    EXPECT_EQ(u, PolyMatrix::identity(2));
    EXPECT_EQ(v.rows, 0u);
  }
  {
    // 2x + 4 is made monic as x + 2; the factor 1/2 goes into U and V stays 1.
    auto [s, u, v] = smith_poly::smith_normal_form(pm({{poly({4, 2})}}));
    EXPECT_EQ(s, pm({{poly({2, 1})}}));
    EXPECT_EQ(u, pm({{P::constant(q(1, 2))}}));
    EXPECT_EQ(v, pm({{poly({1})}}));
  }
  const PolyMatrix cases[] = {
      pm({{poly({0, 1}), {}}, {{}, poly({1})}}),
      pm({{poly({0, 1}), {}}, {{}, poly({1, 1})}}),
      pm({{{}, {}}, {{}, poly({-1, 1})}}),
      pm({{{}, {}}, {{}, {}}}),
      pm({{poly({0, 1}), poly({1}), {}}, {{}, {}, poly({2, 0, 1})}}),
      pm({{poly({0, 1})}, {poly({1, 1})}, {{}}}),
      // No unit entry: the pivots are remainders of falling degree.
      pm({{poly({0, 0, 1}), poly({1, 1})}, {poly({0, 2}), poly({-1, 0, 1})}}),
      pm({{poly({0, 0, 2}), poly({0, 1}), {}}, {poly({0, 3}), {}, poly({1, 1})}, {{}, poly({0, 0, 0, 1}), poly({4})}}),
      pm({{poly({0, 1}), {}, {}}, {{}, poly({0, 0, 1}), {}}, {{}, {}, poly({1, 1})}}),
  };
  EXPECT_TRUE(smith_poly::smith_diagonal(PolyMatrix{}).empty());
  EXPECT_TRUE(smith_poly::smith_diagonal(pm({{}, {}})).empty());
  for (const PolyMatrix& m : cases) expect_smith(m);
  auto s0 = std::get<0>(smith_poly::smith_normal_form(cases[0]));
  EXPECT_EQ(s0, pm({{poly({1}), {}}, {{}, poly({0, 1})}}));
  // x and x + 1 have no common factor, so diag(x, x + 1) becomes diag(1, x² + x) and not a
  // reordering of itself.
  auto s1 = std::get<0>(smith_poly::smith_normal_form(cases[1]));
  EXPECT_EQ(s1, pm({{poly({1}), {}}, {{}, poly({0, 1, 1})}}));
  // The zero entry comes first in the input and has to move behind x − 1.
  auto s2 = std::get<0>(smith_poly::smith_normal_form(cases[2]));
  EXPECT_EQ(s2, pm({{poly({-1, 1}), {}}, {{}, {}}}));
  auto [z, zu, zv] = smith_poly::smith_normal_form(cases[3]);
  EXPECT_EQ(z, cases[3]);
  EXPECT_EQ(zu, PolyMatrix::identity(2));
  EXPECT_EQ(zv, PolyMatrix::identity(2));
}

TEST(SmithPoly, ConstructionAndChecks) {
  auto bad = PolyMatrix::from_rows({{poly({1}), poly({1})}, {poly({1}), poly({1})}, {poly({1}), {}, {}}});
  ASSERT_FALSE(bad);
  // The fields are the zero-based row, the width set by the first row, and the width found.
  EXPECT_EQ(bad.error(), (PolyMatrixError::DimensionMismatch{2, 2, 3}));
  EXPECT_EQ(bad.error().fmt_debug(), "DimensionMismatch { row: 2, expected_cols: 2, got: 3 }");
  auto ragged = PolyMatrix::from_rows({{}, {poly({1})}});
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error(), (PolyMatrixError::DimensionMismatch{1, 0, 1}));
  auto mismatch = PolyMatrix::identity(2).mul(PolyMatrix::identity(3));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().fmt_debug(), "IncompatibleMultiply { left_cols: 2, right_rows: 3 }");
  const PolyMatrix id = PolyMatrix::identity(2);
  EXPECT_THROW((void)id.at(2, 0), Panic);
  // The entries are held in one flat list, where one of the indices (2, 0) and (0, 2) would still
  // land inside the four entries. Row and column therefore need separate bounds checks.
  EXPECT_THROW((void)id.at(0, 2), Panic);
}

// The monic characteristic and minimal polynomials of a rational matrix.
std::pair<P, P> flint_char_min(const std::vector<std::vector<BigRat>>& a) {
  const slong n = static_cast<slong>(a.size());
  fmpq_mat_t m;
  fmpq_mat_init(m, n, n);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j) fmpq_set_mpq(fmpq_mat_entry(m, i, j), a[i][j].get());
  fmpq_poly_t c, mp;
  fmpq_poly_init(c);
  fmpq_poly_init(mp);
  fmpq_mat_charpoly(c, m);
  fmpq_mat_minpoly(mp, m);
  auto to_rat = [](const fmpq_poly_t p) {
    P r;
    fmpq_t x;
    fmpq_init(x);
    for (slong i = 0; i < fmpq_poly_length(p); ++i) {
      fmpq_poly_get_coeff_fmpq(x, p, i);
      BigRat b;
      fmpq_get_mpq(b.get(), x);
      r.push_back(b);
    }
    fmpq_clear(x);
    return r;
  };
  // Both polynomials are copied out before the FLINT objects they are read from are cleared.
  std::pair<P, P> out{to_rat(c), to_rat(mp)};
  fmpq_poly_clear(c);
  fmpq_poly_clear(mp);
  fmpq_mat_clear(m);
  return out;
}

TEST(SmithPoly, CharacteristicMatricesAgainstFlint) {
  std::mt19937 rng(121);
  std::uniform_int_distribution<long> num(-3, 3), den(1, 3), size(3, 5), pick(0, 2);
  for (int round = 0; round < 30; ++round) {
    const std::size_t n = static_cast<std::size_t>(size(rng));
    std::vector<std::vector<BigRat>> a(n, std::vector<BigRat>(n));
    // A third of the cases are block-scalar so that the form is derogatory.
    const bool derogatory = pick(rng) == 0;
    // The derogatory matrix is diag(2, 2, 1, …) with an extra 1 at (2, 3) when n > 3. For n = 3
    // the characteristic polynomial is (x − 2)²(x − 1) but the minimal one is (x − 2)(x − 1), so
    // the form has two factors other than 1.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        a[i][j] = derogatory ? (i == j ? q(i < 2 ? 2 : 1) : (i == 2 && j == 3 ? q(1) : q(0)))
                             : q(num(rng), den(rng));
    PolyRows rows(n, PolyRow(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        BigRat negated;
        mpq_neg(negated.get(), a[i][j].get());
        rows[i][j] = i == j ? P::sub(P::x(), P::constant(a[i][j])) : P::constant(negated);
      }
    const PolyMatrix m = pm(rows);
    expect_smith(m);
    auto [s, u, v] = smith_poly::smith_normal_form(m);
    // U and V have constant determinants and all factors are monic, so the product of the diagonal
    // must equal the characteristic polynomial exactly. The last factor is the minimal polynomial.
    P prod = poly({1});
    for (std::size_t i = 0; i < n; ++i) prod = P::mul(prod, s.at(i, i));
    auto [charpoly, minpoly] = flint_char_min(a);
    EXPECT_EQ(prod, charpoly);
    EXPECT_EQ(s.at(n - 1, n - 1), minpoly);
  }
}

}  // namespace
}  // namespace vantorel
