// Minimal polynomial: divisors of the factored characteristic polynomial,
// each g(A) decided by the zero test.
#include "core/matrix/minimal_polynomial.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "core/budget/budget.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/multimodular.hpp"
#include "core/flint/qpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/integral_form.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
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

// p over its content, the leading coefficient made positive: the product
// of the primitive irreducible factors with their multiplicities.
UniPoly primitive_part(const UniPoly& p) {
  FmpzPoly out;
  fmpz_poly_primitive_part(out.get(), p.poly.get());
  if (fmpz_sgn(fmpz_poly_lead(out.get())) < 0) fmpz_poly_neg(out.get(), out.get());
  return UniPoly(std::move(out), p.var);
}

// det(λI − A) of a rational matrix, from FLINT's charpoly: as the sum
// Σ c_k·λ^k in the pool (interned before the answer, as the symbolic route
// interns its determinant, so the answer's terms print in one order on both
// routes' history) and as an integer polynomial, times the lcm of the
// coefficient denominators. Nothing when the budget stopped it (the stop is
// parked for the caller).
std::optional<UniPoly> exact_characteristic_polynomial(const linear_algebra::RationalRows& a, ExprId lambda, ExprPool& pool) {
  const std::size_t n = a.size();
  linear_algebra::FlintMatrix m(a, n);
  fmpq_poly_t cp;
  fmpq_poly_init(cp);
  if (!flint::rational_charpoly_stoppable(cp, m.get(), [] { return !budget::parked_stop(); })) {
    fmpq_poly_clear(cp);
    return std::nullopt;
  }
  IdList terms;
  fmpq_t c;
  fmpq_init(c);
  for (slong k = 0; k < fmpq_poly_length(cp); ++k) {
    fmpq_poly_get_coeff_fmpq(c, cp, k);
    if (fmpq_is_zero(c)) continue;
    BigRat q;
    fmpq_get_mpq(q.get(), c);
    terms.push_back(pool.mul({pool.from_big_rational(std::move(q)),
                              pool.pow(lambda, pool.integer(static_cast<std::int32_t>(k)))}));
  }
  (void)pool.add(std::move(terms));
  fmpq_clear(c);
  FmpzPoly integral;
  fmpq_poly_get_numerator(integral.get(), cp);
  fmpq_poly_clear(cp);
  return UniPoly(std::move(integral), lambda);
}

}  // namespace

LinalgResult<std::pair<ExprId, ExprId>> matrix_minimal_polynomial(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LE::SquareRequired{});
  const auto grid = linear_algebra::rational_grid(a, pool);
  // A rational matrix skips the symbolic determinant: its characteristic
  // polynomial comes from exact elimination over ℚ, in the same fresh λ.
  ExprId c{}, lambda{};
  std::optional<UniPoly> p;
  if (grid) {
    lambda = matrix::fresh_eigen_lambda(pool);
    p = exact_characteristic_polynomial(*grid, lambda, pool);
    if (!p) return std::unexpected(LE::UnsupportedField{});  // stopped: the parked stop is raised instead
  } else {
    auto sym = matrix::characteristic_polynomial(a, pool);
    if (!sym) return std::unexpected(linear_algebra::from_eigen_error(sym.error()));
    std::tie(c, lambda) = *sym;
    auto converted = UniPoly::from_symbolic_rational(c, lambda, pool);
    if (!converted) return std::unexpected(LE::CharacteristicPolynomial{converted.error()});
    p = std::move(*converted);
  }
  std::optional<linear_algebra::IntegralForm> integral;
  if (grid) {
    integral.emplace(*grid);
    // A cyclic matrix: no proper divisor of the characteristic polynomial
    // annihilates it, so the answer is its primitive part.
    if (integral->cyclic()) return std::pair{primitive_part(*p).to_expr(pool), lambda};
    if (budget::trip_slot()) return std::unexpected(LE::UnsupportedField{});  // the parked stop is raised instead
  }
  auto f = p->factor_z();
  if (!f) return std::unexpected(LE::FactorizationFailed{f.error()});
  for (const UniPoly& g : candidate_divisors(*f, lambda)) {
    if (integral) {
      if (integral->annihilated_by(g.poly.get())) return std::pair{g.to_expr(pool), lambda};
      continue;
    }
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
