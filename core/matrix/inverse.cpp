// The inverse: Gauss–Jordan over ℚ, or the adjugate over a determinant that
// is proven not to be the zero function, with that hypothesis recorded.
#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/flint/multimodular.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::linear_algebra {
namespace {

// The determinants the latest inverse on this thread assumed non-zero.
thread_local IdList t_inverse_side_conditions;

// Under a memory limit the n² entries, ratios of minors, are asked room for
// before they are formed; a large matrix is inverted with stops between
// primes.
MatrixResult<Matrix> rational_inverse(FlintMatrix& a, std::size_t n, ExprPool& pool) {
  if (n == 0) return Matrix();
  if (budget::memory_limited() && refuse_room(rational_bytes(n * n, ratio_of_minors_bits(a.get()))))
    return std::unexpected(MatrixError::dimension_mismatch("inverse stopped by the budget"));
  FlintMatrix inverse(n, n);
  switch (flint::rational_inverse_stoppable(inverse.get(), a.get(), [] { return !budget::parked_stop(); })) {
    case flint::Inverted::Stopped: return std::unexpected(MatrixError::dimension_mismatch("inverse stopped by the budget"));
    case flint::Inverted::Singular:
      zero_test::clear_refusal();
      return std::unexpected(MatrixError::singular());
    case flint::Inverted::Done: break;
  }
  return inverse.to_matrix(pool);
}

// Up to this size FLINT's fraction-free LU solver inverts faster than its
// rational solvers; past it, slower.
constexpr std::size_t kFfluInverseMaxRows = 32;

// Entries and row scales in words (B = S·M, the rows scaled to integers):
// M⁻¹ = B⁻¹·S. A small matrix whose minors fit a word runs Gauss–Jordan in
// words, which gives d·B⁻¹; any other takes B⁻¹ from FLINT's fraction-free
// LU solver up to kFfluInverseMaxRows, and solves B·X = S by FLINT's own
// choice of rational solver beyond, without FLINT rationals on the input side.
// Nothing when an entry or a scale is not a word.
std::optional<MatrixResult<Matrix>> word_read_inverse(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows;
  if (n == 0) return std::nullopt;
  auto w = word_matrix(m, pool, WordScaling::Rows, n);
  if (!w) return std::nullopt;
  if (w->minors_fit) {
    WordMatrix inverted = *w;
    std::int64_t d = 0;
    if (word_inverse(inverted, d)) {
      if (d == 0) return std::unexpected(MatrixError::singular());
      RationalInterner intern(pool);
      IdList entries;
      entries.reserve(n * n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          entries.push_back(intern.ratio(static_cast<__int128>(inverted.at(i, j)) * w->scales[j], static_cast<__int128>(d)));
      return Matrix(n, n, std::move(entries));
    }
  }
  memory::LocalTally tally;
  flint::IntMatrix b(n, n), rhs(n, n);
  words_to_integer_rows(*w, b, nullptr);
  const bool fflu = n <= kFfluInverseMaxRows;
  std::uint64_t scale_bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The fflu route solves B·X = I and scales X's columns after.
    fmpz_set_si(rhs.at(i, i), fflu ? 1 : w->scales[i]);
    scale_bits = std::max<std::uint64_t>(scale_bits, std::bit_width(static_cast<std::uint64_t>(w->scales[i])));
  }
  if (budget::memory_limited() && refuse_room(rational_bytes(n * n, minor_bits(b.get()) + scale_bits)))
    return std::unexpected(MatrixError::dimension_mismatch("inverse stopped by the budget"));
  const auto singular = [] {
    zero_test::clear_refusal();
    return std::unexpected(MatrixError::singular());
  };
  if (!fflu) {
    FlintMatrix inverse(n, n);
    if (!fmpq_mat_solve_fmpz_mat(inverse.get(), b.get(), rhs.get())) return singular();
    return inverse.to_matrix(pool);
  }
  flint::IntMatrix x(n, n);
  flint::Fmpz d;
  if (!fmpz_mat_solve_fflu(x.get(), d.get(), b.get(), rhs.get())) return singular();
  for (std::size_t j = 0; j < n; ++j)
    if (w->scales[j] != 1)
      for (std::size_t i = 0; i < n; ++i) fmpz_mul_si(x.at(i, j), x.at(i, j), w->scales[j]);
  return ratios_to_matrix(x, d.get(), pool);
}

MatrixResult<Matrix> adjugate_inverse(const Matrix& m, ExprPool& pool) {
  // From 4×4 on one fraction-free elimination gives the determinant and all
  // n² minors, each the node Matrix::det would give, in O(n³) ring operations.
  std::optional<matrix::PolyMinors> elim;
  if (m.rows >= matrix::kPolyEliminationMinSize) elim = matrix::poly_minors(m, pool);
  // The elimination declined on a stop: the n² cofactor expansions would
  // only run into it again.
  if (!elim && budget::trip_slot()) return std::unexpected(MatrixError::dimension_mismatch("inverse stopped by the budget"));
  auto d = elim ? MatrixResult<ExprId>(matrix::simplified(elim->det, pool)) : m.det(pool);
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
      // Each entry is a simplified quotient of polynomials with as many
      // terms as a minor: the nodes it adds count against the memory limit.
      if (auto ok = budget::check(); !ok) {
        budget::store_trip(ok.error());
        return std::unexpected(MatrixError::dimension_mismatch("inverse stopped by the budget"));
      }
      ExprId q = pool.integer(1);
      if (n > 1) {
        auto c = elim ? MatrixResult<ExprId>(matrix::simplified(elim->minors.at(w, i), pool))
                      : m.minor(i, w).det(pool);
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
  if (auto r = word_read_inverse(m, pool)) return *std::move(r);
  {
    memory::LocalTally tally;
    FlintMatrix a(m.rows, m.cols);
    if (a.assign(m, pool)) return rational_inverse(a, m.rows, pool);
  }
  return adjugate_inverse(m, pool);
}

}  // namespace vantorel::linear_algebra
