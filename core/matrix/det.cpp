// The determinant: closed formulas up to 2×2, fraction-free elimination when
// every entry is a rational constant, Laplace expansion along row 0 otherwise.
#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {
namespace {

// Bareiss elimination carried out on exact rationals: every division by the
// previous pivot is exact in the integer case and harmless in the rational
// one. Rows are swapped only to escape a zero pivot.
ExprId rational_det(std::vector<BigRat> a, std::size_t n, ExprPool& pool) {
  auto at = [&](std::size_t i, std::size_t j) -> mpq_ptr { return a[i * n + j].get(); };
  int sign = 1;
  BigRat prev(BigInt(1), BigInt(1));
  BigRat t1, t2;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (mpq_sgn(at(k, k)) == 0) {
      std::size_t r = k + 1;
      while (r < n && mpq_sgn(at(r, k)) == 0) ++r;
      if (r == n) return pool.integer(0);
      for (std::size_t j = 0; j < n; ++j) mpq_swap(at(k, j), at(r, j));
      sign = -sign;
    }
    for (std::size_t r = k + 1; r < n; ++r) {
      for (std::size_t j = k + 1; j < n; ++j) {
        mpq_mul(t1.get(), at(r, j), at(k, k));
        mpq_mul(t2.get(), at(r, k), at(k, j));
        mpq_sub(t1.get(), t1.get(), t2.get());
        mpq_div(at(r, j), t1.get(), prev.get());
      }
    }
    mpq_set(prev.get(), at(k, k));
  }
  BigRat d = std::move(a[n * n - 1]);
  if (sign < 0) mpq_neg(d.get(), d.get());
  return pool.from_big_rational(std::move(d));
}

}  // namespace

MatrixResult<ExprId> Matrix::det(ExprPool& pool) const {
  if (rows != cols) return std::unexpected(MatrixError::not_square());
  const std::size_t n = rows;
  if (n == 0) return pool.integer(1);
  if (n == 1) return entries[0];
  if (n == 2) {
    const ExprId p = pool.mul({entries[0], entries[3]});
    const ExprId q = pool.mul({entries[1], entries[2]});
    const ExprId r = pool.mul({pool.integer(-1), q});
    return matrix::simplified(pool.add({p, r}), pool);
  }
  if (auto q = rational_entries(pool)) return rational_det(std::move(*q), n, pool);

  IdList terms;
  terms.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    auto d = minor(0, j).det(pool);
    if (!d) return d;
    terms.push_back(pool.mul({pool.integer(j % 2 == 0 ? 1 : -1), entries[j], *d}));
  }
  return matrix::simplified(pool.add(std::move(terms)), pool);
}

}  // namespace vantorel
