#pragma once
// Linear algebra over symbolic matrices: echelon forms, rank and subspaces,
// inverse, LU, QR and Cholesky, and the error they share.
//
// Every routine takes the exact rational path when every entry has a
// rational value (rational_grid), and otherwise eliminates over simplified
// expressions, asking the zero test before it divides by an entry or drops
// one. An undecidable pivot is never assumed non-zero: the routine returns
// UnsupportedField and leaves the undecided expression in the zero-test
// refusal slot (zero_test.hpp).
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"
#include "core/matrix/matrix.hpp"
#include "core/poly/errors.hpp"

namespace vantorel {

// Variants in catalogue order (E-LINALG-001 … 009).
namespace linear_algebra_error {
struct SquareRequired {};
struct NullspaceFailed {};
struct NotPositiveDefinite {};
struct CharacteristicPolynomial { PolyConversionError inner; auto fields() const { return std::tuple(inner.message()); } };
struct FactorizationFailed { FactorError inner; auto fields() const { return std::tuple(inner.message()); } };
// `symbolic`: no eigenvalues in closed form because the characteristic
// polynomial does not have rational coefficients (the minimal polynomial
// was never factored), not an irreducible factor of the given degree.
struct IrreducibleFactor {
  unsigned degree;
  bool symbolic = false;
  auto fields() const {
    const std::string n = std::to_string(degree);
    return std::tuple(symbolic ? "no closed-form eigenvalues for this " + n + "×" + n +
                                     " matrix: its characteristic polynomial does not have rational coefficients, "
                                     "and closed forms for entries outside ℚ are built only for 2×2 and 3×3 matrices"
                               : "irreducible factor of degree " + n + " in minimal polynomial");
  }
};
struct UnsupportedField {};
struct SimilarityTransformFailed {};
struct EntryNotRational {};
}  // namespace linear_algebra_error

#define VANTOREL_ERROR_TYPE LinearAlgebraError
#define VANTOREL_ERROR_ROWS "core/common/errors_linear_algebra.def"
#define VANTOREL_ERROR_NS linear_algebra_error
#define VANTOREL_ERROR_FAMILY LinearAlgebra
#define VANTOREL_ERROR_OUT_OF_LINE
#include "core/common/error_family_type.inc"
};

template <class T>
using LinalgResult = std::expected<T, LinearAlgebraError>;

namespace linear_algebra {

using RationalRows = std::vector<std::vector<BigRat>>;

// ---- rational grids ----------------------------------------------------------------
// The value of an Integer or Rational node, or of an Add or Mul of such values.
std::optional<BigRat> entry_to_rational(const ExprPool& pool, ExprId e);
// The matrix as rows of rationals when every entry has a value.
std::optional<RationalRows> rational_grid(const Matrix& m, const ExprPool& pool);
// Integer nodes for whole values, Rational nodes otherwise.
std::vector<IdList> rational_rows_to_ids(const RationalRows& rows, ExprPool& pool);
Matrix rational_rows_to_matrix(const RationalRows& rows, std::size_t cols, ExprPool& pool);

// ---- pivots ----------------------------------------------------------------------
struct Pivot {
  std::size_t row;
  ExprId value;  // the simplified entry
};
// Rows r0..r1 (exclusive) of column c: the first entry proven non-zero;
// proven zeros are overwritten with 0; nothing when all are proven zero;
// UnsupportedField, with the first undecided entry recorded, otherwise.
LinalgResult<std::optional<Pivot>> find_pivot(std::vector<IdList>& rows, std::size_t r0, std::size_t r1,
                                              std::size_t c, ExprPool& pool);
// √n when n ≥ 0 is a perfect square.
std::optional<BigInt> exact_isqrt(const BigInt& n);

// ---- echelon forms ---------------------------------------------------------------
struct RrefResult {
  std::vector<std::size_t> pivots;  // pivot columns, increasing
  std::vector<bool> pivot_rows;     // one per row
  Matrix rref;
};
LinalgResult<RrefResult> rref(const Matrix& m, ExprPool& pool);
LinalgResult<std::size_t> rank(const Matrix& m, ExprPool& pool);
// The non-zero rows of the reduced form, as 1×cols matrices.
LinalgResult<std::vector<Matrix>> row_space(const Matrix& m, ExprPool& pool);
// The pivot columns of m itself, as rows×1 matrices.
LinalgResult<std::vector<Matrix>> column_space(const Matrix& m, ExprPool& pool);
std::optional<Matrix> rref_row_vector(const Matrix& reduced, std::size_t i, bool is_pivot_row);

// ---- inverse ----------------------------------------------------------------------
// Exact over ℚ (FLINT), else adj(M)/det(M) once det(M) is proven not to be the
// zero function; a non-rational determinant is recorded as a side condition.
MatrixResult<Matrix> inverse(const Matrix& m, ExprPool& pool);
void record_inverse_side_condition(ExprId det);
// The determinants the latest inverse on this thread assumed non-zero.
IdList take_inverse_side_conditions();

// ---- factorisations ---------------------------------------------------------------
struct LuResult {
  Matrix l, u;
  std::vector<std::size_t> perm;  // row i of P·M is row perm[i] of M
};
LinalgResult<LuResult> lu(const Matrix& m, ExprPool& pool);
// The exact LU of a rational matrix as its fraction-free elimination leaves
// it: the working integers, the previous pivots and the row scales, from
// which L and U are read. Reading them makes the nodes lu() returns (both
// at once, in the same order); each entry costs a gcd, as much as the
// elimination itself on small matrices, so a caller that may not look at
// both factors keeps this form.
class FractionFreeLu {
 public:
  virtual ~FractionFreeLu() = default;
  LuResult factors(ExprPool& pool) const;
  Matrix l(ExprPool& pool) const;
  Matrix u(ExprPool& pool) const;
  const std::vector<std::size_t> perm;  // as LuResult::perm
  const std::size_t cols;               // the rows are perm.size()

 protected:
  FractionFreeLu(std::vector<std::size_t> p, std::size_t c) : perm(std::move(p)), cols(c) {}
  // The factors asked for (the other one left empty).
  virtual LuResult read(ExprPool& pool, bool want_l, bool want_u) const = 0;
};
// Nothing when some entry has no exact rational value (lu() then eliminates
// over expressions); UnsupportedField when a budget stopped it.
std::optional<LinalgResult<std::shared_ptr<const FractionFreeLu>>> fraction_free_lu(const Matrix& m, ExprPool& pool);
// M = Q·R by Gram–Schmidt with r = rank M: Q is rows × r with orthonormal
// columns, R is r × cols in row echelon form (a dependent column adds no
// column to Q and no row to R).
LinalgResult<std::pair<Matrix, Matrix>> qr(const Matrix& m, ExprPool& pool);
// M = L·Lᵀ; L·D·Lᵀ over ℚ, the row recurrence otherwise.
LinalgResult<Matrix> cholesky(const Matrix& m, ExprPool& pool);

}  // namespace linear_algebra
}  // namespace vantorel
