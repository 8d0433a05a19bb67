// The determinant: closed formulas up to 2×2, FLINT's integer determinant
// when every entry is a rational constant, fraction-free elimination over
// the polynomial ring of the entries' atoms from 4×4 on, Laplace expansion
// along row 0 otherwise (3×3, and entries that route refuses).
#include "core/flint/matrix.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/poly_elimination.hpp"

namespace vantorel {
namespace {

// Each row is scaled to integers by the lcm of its denominators (the
// determinant scales by their product), and FLINT takes the integer
// determinant (multimodular with a proven bound for large matrices); the
// entries are converted once each way.
ExprId rational_det(std::vector<BigRat> q, std::size_t n, ExprPool& pool) {
  flint::IntMatrix a(n, n);
  BigInt scale(1), l, e;
  for (std::size_t i = 0; i < n; ++i) {
    mpz_set_ui(l.get(), 1);
    for (std::size_t j = 0; j < n; ++j) mpz_lcm(l.get(), l.get(), mpq_denref(q[i * n + j].get()));
    for (std::size_t j = 0; j < n; ++j) {
      mpz_divexact(e.get(), l.get(), mpq_denref(q[i * n + j].get()));
      mpz_mul(e.get(), e.get(), mpq_numref(q[i * n + j].get()));
      fmpz_set_mpz(a.at(i, j), e.get());
    }
    mpz_mul(scale.get(), scale.get(), l.get());
  }
  fmpz_t det;
  fmpz_init(det);
  fmpz_mat_det(det, a.get());
  BigInt d;
  fmpz_get_mpz(d.get(), det);
  fmpz_clear(det);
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
  // A 3×3 keeps its expansion's compact printed form; beyond it the
  // expansion's n! terms do not pay.
  if (n >= matrix::kPolyEliminationMinSize)
    if (auto d = matrix::poly_det(*this, pool)) return *d;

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
