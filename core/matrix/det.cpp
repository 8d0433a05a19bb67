// The determinant: closed formulas up to 2×2, FLINT's integer determinant
// when every entry is a rational constant, fraction-free elimination over
// the polynomial ring of the entries' atoms from 4×4 on, Laplace expansion
// along row 0 otherwise (3×3, and entries that route refuses).
#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/multimodular.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/matrix/word_entries.hpp"

namespace vantorel {
namespace {

// Up to this size the fraction-free elimination below, most of whose
// updates stay in words, beats FLINT's determinant; past it FLINT's
// multimodular determinant wins.
constexpr std::size_t kFractionFreeDetMaxSize = 24;

// Bareiss on the rows of a, in place: the last pivot, negated for an odd
// number of row swaps, is the determinant.
void fraction_free_det(flint::IntMatrix& a, std::size_t n, fmpz* det) {
  flint::Fmpz prev(1);
  bool negate = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t r = k;
    while (r < n && fmpz_is_zero(a.at(r, k))) ++r;
    if (r == n) {
      fmpz_zero(det);
      return;
    }
    if (r != k) {
      std::swap(a.get()->rows[r], a.get()->rows[k]);
      negate = !negate;
    }
    const linear_algebra::FractionFreeStep step(a.at(k, k), prev.get());
    for (std::size_t i = k + 1; i < n; ++i) step.update(a.at(i, 0), a.at(k, 0), k, k + 1, n);
    fmpz_set(prev.get(), a.at(k, k));
  }
  if (negate) fmpz_neg(det, prev.get());
  else fmpz_set(det, prev.get());
}

// The determinant of the integer rows a, each row of the rational matrix
// scaled by the lcm of its denominators (product: those scales' product),
// as its node: det(M) = det(S·M) / det(S), S the diagonal of the row scales.
// `words` holds the same rows in words when they fit; a small matrix of them
// is eliminated in words. The memory budget is charged once for the whole
// computation; under a memory limit the determinant's size (Hadamard's
// bound) is asked room for first.
MatrixResult<ExprId> scaled_det(flint::IntMatrix& a, std::size_t n, const flint::Fmpz& product,
                                const std::optional<linear_algebra::WordMatrix>& words, ExprPool& pool) {
  flint::Fmpz det;
  auto value = [&]() -> ExprId {
    if (fmpz_is_one(product.get()) && fmpz_fits_si(det.get())) return pool.integer_i64(fmpz_get_si(det.get()));
    return pool.from_big_rational(BigRat(flint::integer_from_fmpz(det), flint::integer_from_fmpz(product)));
  };
  if (words && words->minors_fit)
    if (auto d = linear_algebra::word_det(*words)) {
      fmpz_set_si(det.get(), *d);
      return value();
    }
  if (budget::memory_limited() &&
      linear_algebra::refuse_room(
          linear_algebra::rational_bytes(1, linear_algebra::minor_bits(a.get()) + fmpz_bits(product.get()))))
    return std::unexpected(MatrixError::dimension_mismatch("determinant stopped by the budget"));
  if (n <= kFractionFreeDetMaxSize) fraction_free_det(a, n, det.get());
  else if (!flint::det_stoppable(det.get(), a.get(), [] { return !budget::parked_stop(); }))
    return std::unexpected(MatrixError::dimension_mismatch("determinant stopped by the budget"));
  return value();
}

// Every entry an Integer or Rational node: FLINT's integer determinant
// (multimodular with a proven bound for large matrices) of the rows scaled
// to integers. The nodes are read in place, each converted once.
std::optional<MatrixResult<ExprId>> rational_det(const Matrix& m, ExprPool& pool) {
  memory::LocalTally tally;
  const std::size_t n = m.rows;
  flint::IntMatrix a(n, n);
  flint::Fmpz product(1);
  std::optional<linear_algebra::WordMatrix> words;
  if (!linear_algebra::scaled_integer_rows(m, pool, a, product.get(), &words)) return std::nullopt;
  return scaled_det(a, n, product, words, pool);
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
  if (auto d = rational_det(*this, pool)) return *d;
  // A 3×3 keeps its expansion's compact printed form; beyond it the
  // expansion's n! terms do not pay.
  if (n >= matrix::kPolyEliminationMinSize)
    if (auto d = matrix::poly_det(*this, pool)) return *d;
  // The elimination declined on a stop (time, cancellation or memory): the
  // expansion would only run into it again, n! times over.
  if (budget::trip_slot()) return std::unexpected(MatrixError::dimension_mismatch("determinant stopped by the budget"));

  IdList terms;
  terms.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    // The expansion has n! leaves: every minor checks the budget. A stop is
    // parked for the caller, which raises it in place of this error.
    if (auto ok = budget::check(); !ok) {
      budget::store_trip(ok.error());
      return std::unexpected(MatrixError::dimension_mismatch("determinant stopped by the budget"));
    }
    auto d = minor(0, j).det(pool);
    if (!d) return d;
    terms.push_back(pool.mul({pool.integer(j % 2 == 0 ? 1 : -1), entries[j], *d}));
  }
  return matrix::simplified(pool.add(std::move(terms)), pool);
}

MatrixResult<ExprId> matrix::det_of_words(const WordEntries& m, ExprPool& pool) {
  if (m.rows != m.cols) return std::unexpected(MatrixError::not_square());
  const std::size_t n = m.rows;
  // Up to 2×2 the formulas give the entry nodes themselves or simplify them.
  if (n <= 2) return m.to_matrix(pool).det(pool);
  memory::LocalTally tally;
  std::optional<linear_algebra::WordMatrix> words = linear_algebra::word_matrix(m, linear_algebra::WordScaling::Rows);
  if (!words) return m.to_matrix(pool).det(pool);  // a scale past a word
  flint::IntMatrix a(n, n);
  flint::Fmpz product(1);
  linear_algebra::words_to_integer_rows(*words, a, product.get());
  return scaled_det(a, n, product, words, pool);
}

}  // namespace vantorel
