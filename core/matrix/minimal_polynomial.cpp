// Minimal polynomial: divisors of the factored characteristic polynomial,
// each g(A) decided by the zero test.
#include "core/matrix/minimal_polynomial.hpp"

#include <algorithm>

#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::poly {
namespace {

using LE = LinearAlgebraError;

// Every s·h^e for s in `list` (outer) and e = 0 … m (inner): the later
// factor's powers vary fastest.
std::vector<UniPoly> candidate_divisors(const UniPolyFactorization& f, ExprId var) {
  std::vector<UniPoly> list{UniPoly::from_coefficients(std::vector<std::int64_t>{1}, var)};
  for (const auto& [h, m] : f.factors) {
    std::vector<UniPoly> next;
    next.reserve(list.size() * (m + 1));
    for (const auto& s : list) {
      UniPoly power = s;
      for (std::uint32_t e = 0; e <= m; ++e) {
        next.push_back(power);
        if (e < m) power = power.mul(h);
      }
    }
    list = std::move(next);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const UniPoly& x, const UniPoly& y) { return x.degree() < y.degree(); });
  return list;
}

// g(A) = Σ c_k·A^k, the sums and products unsimplified; the powers of A are
// simplified entrywise since Matrix::mul is not.
Matrix evaluate_at(const UniPoly& g, const Matrix& a, ExprPool& pool) {
  const std::vector<BigInt> c = g.coefficients();
  const std::size_t n = a.rows;
  Matrix z = Matrix::filled(n, n, pool.integer(0));
  Matrix p = Matrix::identity(n, pool);
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (!c[k].is_zero()) {
      ExprId ck = pool.integer_big(c[k]);
      for (std::size_t e = 0; e < z.entries.size(); ++e)
        z.entries[e] = pool.add({z.entries[e], pool.mul({ck, p.entries[e]})});
    }
    if (k + 1 < c.size()) p = p.mul(a, pool).value().simplify(pool);
  }
  return z;
}

}  // namespace

LinalgResult<std::pair<ExprId, ExprId>> matrix_minimal_polynomial(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LE::SquareRequired{});
  auto cl = matrix::characteristic_polynomial(a, pool);
  if (!cl) return std::unexpected(linear_algebra::from_eigen_error(cl.error()));
  const auto [c, lambda] = *cl;
  auto p = UniPoly::from_symbolic_rational(c, lambda, pool);
  if (!p) return std::unexpected(LE::CharacteristicPolynomial{p.error()});
  auto f = p->factor_z();
  if (!f) return std::unexpected(LE::FactorizationFailed{f.error()});
  for (const UniPoly& g : candidate_divisors(*f, lambda)) {
    const Matrix z = evaluate_at(g, a, pool);
    bool annihilates = true;
    for (ExprId entry : z.entries) {
      const ExprId s = matrix::simplified(entry, pool);
      const ZeroDecision d = zero_test::is_zero(pool, s);
      if (d == ZeroDecision::Unknown) {
        zero_test::record_refusal(pool, s, false);
        return std::unexpected(LE::UnsupportedField{});
      }
      if (d == ZeroDecision::NonZero) {
        annihilates = false;
        break;
      }
    }
    if (annihilates) return std::pair{g.to_expr(pool), lambda};
  }
  return std::unexpected(LE::NullspaceFailed{});
}

}  // namespace vantorel::poly

namespace vantorel {

LinalgResult<std::pair<ExprId, ExprId>> Matrix::forward_minimal_polynomial(ExprPool& pool) const {
  return poly::matrix_minimal_polynomial(*this, pool);
}

}  // namespace vantorel
