// The determinant: closed formulas up to 2×2, fraction-free elimination when
// every entry is a rational constant, Laplace expansion along row 0 otherwise.
#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {
namespace {

// Bareiss elimination. Each row is first scaled to integers by the lcm of
// its denominators (the determinant scales by their product), so every step
// is an exact integer division by the previous pivot instead of a rational
// operation with its gcds. Rows are swapped only to escape a zero pivot:
// scaling does not change which entries are zero, so the route is that of
// the elimination on the rationals themselves.
ExprId rational_det(std::vector<BigRat> q, std::size_t n, ExprPool& pool) {
  std::vector<BigInt> a(n * n);
  BigInt scale(1), l;
  for (std::size_t i = 0; i < n; ++i) {
    mpz_set_ui(l.get(), 1);
    for (std::size_t j = 0; j < n; ++j) mpz_lcm(l.get(), l.get(), mpq_denref(q[i * n + j].get()));
    for (std::size_t j = 0; j < n; ++j) {
      mpz_divexact(a[i * n + j].get(), l.get(), mpq_denref(q[i * n + j].get()));
      mpz_mul(a[i * n + j].get(), a[i * n + j].get(), mpq_numref(q[i * n + j].get()));
    }
    mpz_mul(scale.get(), scale.get(), l.get());
  }
  auto at = [&](std::size_t i, std::size_t j) -> mpz_ptr { return a[i * n + j].get(); };
  int sign = 1;
  BigInt prev(1), t;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (mpz_sgn(at(k, k)) == 0) {
      std::size_t r = k + 1;
      while (r < n && mpz_sgn(at(r, k)) == 0) ++r;
      if (r == n) return pool.integer(0);
      for (std::size_t j = 0; j < n; ++j) mpz_swap(at(k, j), at(r, j));
      sign = -sign;
    }
    for (std::size_t r = k + 1; r < n; ++r) {
      for (std::size_t j = k + 1; j < n; ++j) {
        mpz_mul(at(r, j), at(r, j), at(k, k));
        mpz_mul(t.get(), at(r, k), at(k, j));
        mpz_sub(at(r, j), at(r, j), t.get());
        mpz_divexact(at(r, j), at(r, j), prev.get());
      }
    }
    mpz_set(prev.get(), at(k, k));
  }
  BigInt d = std::move(a[n * n - 1]);
  if (sign < 0) mpz_neg(d.get(), d.get());
  return pool.from_big_rational(BigRat(std::move(d), std::move(scale)));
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
