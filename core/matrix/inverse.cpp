// The inverse: Gauss–Jordan over ℚ, or the adjugate over a determinant that
// is proven not to be the zero function, with that hypothesis recorded.
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::linear_algebra {
namespace {

// The determinants the latest inverse on this thread assumed non-zero.
thread_local IdList t_inverse_side_conditions;

MatrixResult<Matrix> rational_inverse(RationalRows a, ExprPool& pool) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    a[i].resize(2 * n);
    a[i][n + i] = BigRat(BigInt(1), BigInt(1));
  }
  BigRat scratch, inv;
  for (std::size_t t = 0; t < n; ++t) {
    std::size_t j = t;
    while (j < n && a[j][t].sign() == 0) ++j;
    if (j == n) {
      zero_test::clear_refusal();
      return std::unexpected(MatrixError::singular());
    }
    std::swap(a[j], a[t]);
    mpq_inv(inv.get(), a[t][t].get());
    for (BigRat& x : a[t]) mpq_mul(x.get(), x.get(), inv.get());
    for (std::size_t k = 0; k < n; ++k) {
      if (k == t || a[k][t].sign() == 0) continue;
      const BigRat f = a[k][t];
      for (std::size_t c = 0; c < 2 * n; ++c) submul(a[k][c].get(), f.get(), a[t][c].get(), scratch);
    }
  }
  for (auto& row : a) row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
  return rational_rows_to_matrix(a, n, pool);
}

MatrixResult<Matrix> adjugate_inverse(const Matrix& m, ExprPool& pool) {
  auto d = m.det(pool);
  if (!d) return std::unexpected(d.error());
  const ExprId det = rules::simplify_expanded(*d, pool).value;
  switch (zero_test::is_zero(pool, det)) {
    case ZeroDecision::Unknown:
      zero_test::record_refusal(pool, det, true);
      return std::unexpected(MatrixError::singular());
    case ZeroDecision::Zero:
      zero_test::clear_refusal();
      return std::unexpected(MatrixError::singular());
    case ZeroDecision::NonZero: break;
  }
  if (!entry_to_rational(pool, det)) record_inverse_side_condition(det);
  const ExprId r = reciprocal(det, pool);
  const std::size_t n = m.rows;
  Matrix out = Matrix::filled(n, n, ExprId{});
  for (std::size_t w = 0; w < n; ++w) {
    for (std::size_t i = 0; i < n; ++i) {
      ExprId q = pool.integer(1);
      if (n > 1) {
        auto c = m.minor(i, w).det(pool);
        if (!c) return std::unexpected(c.error());
        q = rules::simplify_expanded(*c, pool).value;
      }
      const ExprId s = pool.integer((i + w) % 2 == 0 ? 1 : -1);
      out.at(w, i) = S(pool.mul({s, q, r}), pool);
    }
  }
  return out;
}

}  // namespace

void record_inverse_side_condition(ExprId det) { t_inverse_side_conditions.push_back(det); }

IdList take_inverse_side_conditions() { return std::exchange(t_inverse_side_conditions, {}); }

MatrixResult<Matrix> inverse(const Matrix& m, ExprPool& pool) {
  t_inverse_side_conditions.clear();
  if (!m.is_square()) return std::unexpected(MatrixError::not_square());
  zero_test::clear_refusal();
  if (auto grid = rational_grid(m, pool)) return rational_inverse(std::move(*grid), pool);
  return adjugate_inverse(m, pool);
}

}  // namespace vantorel::linear_algebra
