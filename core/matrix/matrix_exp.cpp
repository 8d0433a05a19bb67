// The matrix exponential driver: diagonal, diagonalisable and Putzer routes.
#include "core/matrix/matrix_exp.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/eigen_field.hpp"
#include "core/matrix/exp_gate.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/putzer.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::matrix {
namespace {

using LE = LinearAlgebraError;

bool proven_zero(ExprId e, ExprPool& pool) {
  return zero_test::is_zero(pool, simplified(e, pool)) == ZeroDecision::Zero;
}

// Every (i, j) with keep(i, j) proven zero, scanned in row-major order.
template <class Keep>
bool entries_vanish(const Matrix& a, ExprPool& pool, Keep keep) {
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < a.cols; ++j)
      if (keep(i, j) && !proven_zero(a.at(i, j), pool)) return false;
  return true;
}

LinalgResult<IdList> eigenvalue_list(const Matrix& a, ExprPool& pool) {
  const std::size_t n = a.rows;
  if (entries_vanish(a, pool, [](std::size_t i, std::size_t j) { return i > j; }) ||
      entries_vanish(a, pool, [](std::size_t i, std::size_t j) { return i < j; }))
    return simplify_diagonal(a, 0, n, pool);
  auto pairs = eigenvals(a, pool);
  if (!pairs) return std::unexpected(linear_algebra::from_eigen_error(pairs.error()));
  IdList list;
  for (const auto& [value, mult] : *pairs)
    for (std::uint64_t k = 0; k < mult; ++k) list.push_back(simplified(value, pool));
  if (list.size() != n) return std::unexpected(LE::IrreducibleFactor{static_cast<unsigned>(n)});
  return list;
}

}  // namespace

Matrix exp_diagonal(const Matrix& a, ExprPool& pool) {
  const std::size_t n = a.rows;
  Matrix out = Matrix::filled(n, n, pool.integer(0));
  for (std::size_t i = 0; i < n; ++i) out.at(i, i) = simplified(pool.func(fn::exp, {a.at(i, i)}), pool);
  return out;
}

LinalgResult<Matrix> check_exp_result(const Matrix& a, Matrix candidate, ExprPool& pool) {
  ExpGateOutcome outcome = exp_gate::check(a, candidate, pool);
  // A gate stopped by the budget compared less than it would have: the
  // candidate is not returned unchecked, and the parked stop is raised.
  if (budget::trip_slot()) return std::unexpected(LE::UnsupportedField{});
  if (outcome.kind == ExpGateOutcome::Kind::Mismatch) {
    exp_gate::store_report(1, std::move(outcome.message));
    return std::unexpected(LE::UnsupportedField{});
  }
  return candidate;
}

LinalgResult<Matrix> matrix_exp(const Matrix& a, ExprPool& pool) {
  exp_gate::reset_report();
  if (!a.is_square()) return std::unexpected(LE::SquareRequired{});
  const std::size_t n = a.rows;
  if (n == 0 || entries_vanish(a, pool, [](std::size_t i, std::size_t j) { return i != j; }))
    return exp_diagonal(a, pool);

  // With a cubic factor, every other route carries the Cardano or
  // trigonometric forms through products and inverses until the expression
  // swells past use; in the factors' number fields each entry stays three
  // rationals until the roots are put in at the end.
  if (auto spectrum = eigen::field_spectrum(a, pool); spectrum && spectrum->has_degree(3))
    if (auto candidate = eigen::field_matrix_exp(*spectrum, pool))
      return check_exp_result(a, std::move(*candidate), pool);
  // A route that gave up on a stop leaves it parked; the next route would
  // only run past it (a 300 ms budget was answered after 0.8 s).
  if (budget::parked_stop()) return std::unexpected(LE::UnsupportedField{});

  auto pd = diagonalize(a, pool);
  if (!pd && budget::parked_stop()) return std::unexpected(LE::UnsupportedField{});
  if (pd) {
    const Matrix e = exp_diagonal(pd->second, pool);
    auto inverse = linear_algebra::inverse(pd->first, pool);
    if (!inverse) return std::unexpected(LE::SimilarityTransformFailed{});
    // An inverse that rests on det P ≠ 0 for symbolic parameters (for
    // [[a, 1], [0, b]], det P = b − a) is valid only where the eigenvalues
    // stay apart, and this route has no place to say so. Putzer's expansion
    // records exactly that hypothesis as eigenvalue gaps, so it takes over.
    const bool generic_only = !linear_algebra::take_inverse_side_conditions().empty();
    if (!generic_only) {
      // Matrix::mul leaves its entries unsimplified; the product is
      // simplified before the gate reads it.
      Matrix candidate = pd->first.mul(e, pool).value().mul(*inverse, pool).value().simplify(pool);
      return check_exp_result(a, std::move(candidate), pool);
    }
  }

  auto list = eigenvalue_list(a, pool);
  if (!list) return std::unexpected(list.error());
  const SpectrumOutcome spectrum = spectrum::check_eigenvalues(a, *list, pool);
  if (spectrum.kind == SpectrumOutcome::Kind::Refused) {
    spectrum::store_report(*spectrum.refusal);
    return std::unexpected(LE::IrreducibleFactor{static_cast<unsigned>(n)});
  }
  if (spectrum.kind == SpectrumOutcome::Kind::Unchecked) {
    exp_gate::store_report(
        0, fmt::format("the eigenvalues of this {}×{} matrix could not be evaluated at any sample, so nothing "
                       "confirms they are its spectrum — and Putzer's expansion of e^A is built entirely on them. "
                       "Refusing rather than returning a matrix whose correctness rests on an unchecked eigenvalue "
                       "list",
                       n, n));
    return std::unexpected(LE::UnsupportedField{});
  }
  IdList gaps;
  auto expansion = putzer::matrix_exp(
      a, *list, pool.integer(1),
      [&gaps](ExprId mu, ExprId lambda, ExprPool& p) { return putzer::decide_gap(gaps, mu, lambda, p); }, pool);
  if (!expansion) return std::unexpected(LE::IrreducibleFactor{static_cast<unsigned>(n)});
  auto checked = check_exp_result(a, expansion->simplify(pool), pool);
  if (checked) exp_gate::store_side_conditions(std::move(gaps));
  return checked;
}

}  // namespace vantorel::matrix

namespace vantorel {

LinalgResult<Matrix> Matrix::matrix_exp(ExprPool& pool) const { return matrix::matrix_exp(*this, pool); }

}  // namespace vantorel
