#pragma once
// Matrix: a dense matrix of expressions of one pool, and its basic algebra.
//
// Entries are ids in row-major order; empty shapes (0×0, n×0, 0×n) are legal.
// Construction and arithmetic build nodes with the pool's canonical
// constructors only and never simplify; `simplify`, `det` and the routines
// of linear_algebra.hpp simplify as they go. Reading an entry outside the
// shape panics (an invariant violation, not an error value).
//
// The echelon forms, inverse and factorisations are in linear_algebra.hpp,
// the tri-state zero test every symbolic routine rests on in zero_test.hpp.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;
class LinearAlgebraError;

// The error of construction, arithmetic, the determinant and the inverse.
enum class MatrixErrorKind : std::uint8_t { DimensionMismatch, NotSquare, SingularMatrix };

class MatrixError : public errors::KindAndText<MatrixErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::Matrix;

  static MatrixError dimension_mismatch(std::string msg) { return MatrixError(Kind::DimensionMismatch, std::move(msg)); }
  static MatrixError not_square() { return MatrixError(Kind::NotSquare, {}); }
  static MatrixError singular() { return MatrixError(Kind::SingularMatrix, {}); }

  const std::string& msg() const { return text_; }  // DimensionMismatch only
  // "dimension mismatch: {}", "matrix is not square", "matrix is singular, …".
  std::string message() const;
  // NotSquare, SingularMatrix, DimensionMismatch { msg: "…" }.
  std::string debug() const;
  bool operator==(const MatrixError&) const = default;

 private:
  using KindAndText::KindAndText;
};

template <class T>
using MatrixResult = std::expected<T, MatrixError>;

class Matrix {
 public:
  IdList entries;  // entry (i, j) at i·cols + j
  std::size_t rows = 0;
  std::size_t cols = 0;

  Matrix() = default;
  // Panics unless entries.size() == rows·cols.
  Matrix(std::size_t rows, std::size_t cols, IdList entries);
  // rows×cols copies of one id.
  static Matrix filled(std::size_t rows, std::size_t cols, ExprId value);

  // ---- construction --------------------------------------------------------
  // No rows: 0×0. Ragged rows: DimensionMismatch "expected {} columns, got {}".
  static MatrixResult<Matrix> from_rows(std::vector<IdList> rows);
  // The n×m matrix whose columns are the given n×1 vectors, in order.
  static MatrixResult<Matrix> from_columns(const std::vector<Matrix>& columns);
  static Matrix identity(std::size_t n, ExprPool& pool);
  // e_i as an n×1 column.
  static Matrix unit_column(std::size_t i, std::size_t n, ExprPool& pool);
  // The square blocks down the diagonal, Integer 0 elsewhere ([] gives 0×0).
  static Matrix block_diagonal(const std::vector<Matrix>& blocks, ExprPool& pool);

  // ---- access (checked) ----------------------------------------------------
  ExprId at(std::size_t i, std::size_t j) const;
  ExprId& at(std::size_t i, std::size_t j);
  bool is_square() const { return rows == cols; }
  std::vector<IdList> to_rows() const;
  // Row i, columns c0..c1 (exclusive); column j, rows r0..r1 (exclusive).
  IdList row_entries(std::size_t i, std::size_t c0, std::size_t c1) const;
  IdList column_entries(std::size_t j, std::size_t r0, std::size_t r1) const;
  // Every entry as a rational when each is an Integer or Rational node.
  std::optional<std::vector<BigRat>> rational_entries(const ExprPool& pool) const;

  // ---- shape ----------------------------------------------------------------
  Matrix transpose() const;
  // Without row i and column j (square matrices).
  Matrix minor(std::size_t i, std::size_t j) const;

  // ---- arithmetic, unsimplified ----------------------------------------------
  MatrixResult<Matrix> add(const Matrix& b, ExprPool& pool) const;
  MatrixResult<Matrix> sub(const Matrix& b, ExprPool& pool) const;
  MatrixResult<Matrix> mul(const Matrix& b, ExprPool& pool) const;
  // Entry (i, j) is the product self(i, j)·b(i, j); the shapes must agree.
  MatrixResult<Matrix> hadamard(const Matrix& b, ExprPool& pool) const;
  Matrix scalar_mul(ExprId scalar, ExprPool& pool) const;
  // M − λI (square M), the diagonal built as m_jj + (−1)·λ.
  Matrix sub_scalar_identity(ExprId lambda, ExprPool& pool) const;
  // Every entry through the default simplifier.
  Matrix simplify(ExprPool& pool) const;

  // The determinant: formulas up to 2×2, fraction-free elimination over ℚ,
  // Laplace expansion along row 0 with simplification otherwise.
  MatrixResult<ExprId> det(ExprPool& pool) const;

  // The minimal polynomial and the fresh λ it is written in
  // (poly::matrix_minimal_polynomial, minimal_polynomial.hpp).
  std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> forward_minimal_polynomial(ExprPool& pool) const;
  // (P, F) with A·P = P·F proven (normal_form::rational_canonical_form, frobenius.hpp).
  std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(ExprPool& pool) const;
  // e^A, gated (matrix::matrix_exp, matrix_exp.hpp).
  std::expected<Matrix, LinearAlgebraError> matrix_exp(ExprPool& pool) const;

  // "[[a, b], [c, d]]"; 0×0 is "[]".
  std::string fmt_display(const ExprPool& pool) const;

  bool operator==(const Matrix&) const = default;
};

// The index panic of a vector of length `len` unless index < len.
void check_index(std::size_t len, std::size_t index);

// n copies of one id.
IdList vec_of_expr(ExprId id, std::size_t n);

namespace matrix {

// Entry-wise maps; each returns the new ids in the order of its input.
IdList simplify_each(const IdList& ids, ExprPool& pool);
IdList scale_each(const IdList& ids, ExprId factor, ExprPool& pool);
IdList scale_each_simplified(const IdList& ids, ExprId factor, ExprPool& pool);
IdList simplify_row_segment(const Matrix& m, std::size_t i, std::size_t c0, std::size_t c1, ExprPool& pool);
// Diagonal entries (i, i) for i in r0..r1.
IdList simplify_diagonal(const Matrix& m, std::size_t r0, std::size_t r1, ExprPool& pool);
IdList simplify_expanded_diagonal(const Matrix& m, std::size_t r0, std::size_t r1, ExprPool& pool);
// simplify(f·m(i, 0)) for rows i in r0..r1.
IdList scale_column0_simplified(const Matrix& m, std::size_t r0, std::size_t r1, ExprId factor,
                                ExprPool& pool);

// Column 0 of a and b (b read with its own column count): simplify of the sum
// of simplify(aᵢ·bᵢ). Callers pass at least one row.
ExprId column_dot(const Matrix& a, const Matrix& b, ExprPool& pool);
// simplify(sqrt(t)), t the expanded sum of squares with square-root powers merged.
ExprId column_norm(const Matrix& v, ExprPool& pool);

// The default simplifier's value, steps dropped.
ExprId simplified(ExprId id, ExprPool& pool);

}  // namespace matrix
}  // namespace vantorel
