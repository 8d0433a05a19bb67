// Matrix construction, access, unsimplified arithmetic, text form and the
// entry-wise maps.
#include "core/matrix/matrix.hpp"

#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel {

// Implements dense matrices of expression ids stored row by row; apart from the mutable `at`, the
// operations leave their operands alone and return new matrices or id lists. A shape mismatch in
// arithmetic, `from_rows` or `from_columns` comes back as a MatrixError value, while an index or
// range outside the shape panics through the two check helpers. The arithmetic methods only build
// pool nodes. Simplification is a separate pass, run by `Matrix::simplify` and by the helpers of
// namespace matrix, most of which go through `simplified`.
void check_index(std::size_t len, std::size_t index) {
  if (index >= len) panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

namespace {

// Accepts the half-open range lo..hi. For length 3, 3..3 passes as an empty range and 2..4 panics.
// Both tests together also bound lo by len.
void check_range(std::size_t len, std::size_t lo, std::size_t hi) {
  if (lo > hi) panic(fmt::format("slice index starts at {} but ends at {}", lo, hi));
  if (hi > len) panic(fmt::format("range end index {} out of range for slice of length {}", hi, len));
}

std::string shapes(const Matrix& a, const Matrix& b, std::string_view joiner) {
  return fmt::format("{}×{}{}{}×{}", a.rows, a.cols, joiner, b.rows, b.cols);
}

}  // namespace

std::string MatrixError::message() const {
  switch (kind_) {
    case Kind::DimensionMismatch: return "dimension mismatch: " + text_;
    case Kind::NotSquare: return "matrix is not square";
    case Kind::SingularMatrix: return "matrix is singular, or its determinant could not be proven non-zero";
  }
  // Reached only when kind_ holds a value outside the enumerators, since each named case returns.
  return {};
}

std::string MatrixError::debug() const {
  switch (kind_) {
    // Doubled braces are fmt's escape for literal ones. The text goes between the quotes as it is,
    // so quotes inside it are not escaped.
    case Kind::DimensionMismatch: return fmt::format("DimensionMismatch {{ msg: \"{}\" }}", text_);
    case Kind::NotSquare: return "NotSquare";
    case Kind::SingularMatrix: return "SingularMatrix";
  }
  return {};
}

Matrix::Matrix(std::size_t r, std::size_t c, IdList e) : entries(std::move(e)), rows(r), cols(c) {
  // Reads the member, not the parameter, because e has already been moved from.
  if (entries.size() != rows * cols)
    panic(fmt::format("Matrix: {} entries for a {}×{} shape", entries.size(), rows, cols));
}

Matrix Matrix::filled(std::size_t r, std::size_t c, ExprId value) { return Matrix(r, c, IdList(r * c, value)); }

MatrixResult<Matrix> Matrix::from_rows(std::vector<IdList> rows) {
  // Must come before front(), which is undefined on an empty vector.
  if (rows.empty()) return Matrix();
  const std::size_t cols = rows.front().size();
  IdList entries;
  entries.reserve(rows.size() * cols);
  for (IdList& row : rows) {
    // The first row fixes the width: rows [a, b] and [c] fail with "expected 2 columns, got 1".
    // Rows that are all empty pass and give an n×0 matrix.
    if (row.size() != cols)
      return std::unexpected(MatrixError::dimension_mismatch(fmt::format("expected {} columns, got {}", cols, row.size())));
    entries.insert(entries.end(), row.begin(), row.end());
  }
  return Matrix(rows.size(), cols, std::move(entries));
}

MatrixResult<Matrix> Matrix::from_columns(const std::vector<Matrix>& columns) {
  if (columns.empty()) return Matrix();
  const std::size_t n = columns.front().rows;
  // The default ids are placeholders; the loops below overwrite every one of them before the
  // matrix is returned.
  Matrix out = Matrix::filled(n, columns.size(), ExprId{});
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const Matrix& c = columns[j];
    // Requiring one column is what lets entry i be read as c.entries[i] below. The first column is
    // tested too, as its width has not been looked at yet.
    if (c.rows != n || c.cols != 1)
      return std::unexpected(MatrixError::dimension_mismatch(
          fmt::format("column {} is {}×{}, expected {}×1", j, c.rows, c.cols, n)));
    for (std::size_t i = 0; i < n; ++i) out.at(i, j) = c.entries[i];
  }
  return out;
}

Matrix Matrix::identity(std::size_t n, ExprPool& pool) {
  Matrix m = filled(n, n, pool.integer(0));
  const ExprId one = pool.integer(1);
  for (std::size_t i = 0; i < n; ++i) m.at(i, i) = one;
  return m;
}

Matrix Matrix::unit_column(std::size_t i, std::size_t n, ExprPool& pool) {
  Matrix m = filled(n, 1, pool.integer(0));
  // An i outside 0..n panics here, so n = 0 has no valid call.
  m.at(i, 0) = pool.integer(1);
  return m;
}

ExprId Matrix::at(std::size_t i, std::size_t j) const {
  check_index(rows, i);
  // The column needs its own check: in a 2×3 matrix, (0, 3) would otherwise compute index 3 and
  // silently read entry (1, 0).
  check_index(cols, j);
  return entries[i * cols + j];
}

ExprId& Matrix::at(std::size_t i, std::size_t j) {
  check_index(rows, i);
  check_index(cols, j);
  return entries[i * cols + j];
}

std::vector<IdList> Matrix::to_rows() const {
  std::vector<IdList> out;
  out.reserve(rows);
  // An n×0 matrix gives n empty rows, which from_rows turns back into n×0. A 0×n matrix gives no
  // rows, so its column count is lost on the way back.
  for (std::size_t i = 0; i < rows; ++i) out.push_back(row_entries(i, 0, cols));
  return out;
}

IdList Matrix::row_entries(std::size_t i, std::size_t c0, std::size_t c1) const {
  check_index(rows, i);
  check_range(cols, c0, c1);
  return IdList(entries.begin() + static_cast<std::ptrdiff_t>(i * cols + c0),
                entries.begin() + static_cast<std::ptrdiff_t>(i * cols + c1));
}

IdList Matrix::column_entries(std::size_t j, std::size_t r0, std::size_t r1) const {
  check_index(cols, j);
  check_range(rows, r0, r1);
  IdList out;
  out.reserve(r1 - r0);
  for (std::size_t i = r0; i < r1; ++i) out.push_back(entries[i * cols + j]);
  return out;
}

std::optional<std::vector<BigRat>> Matrix::rational_entries(const ExprPool& pool) const {
  std::vector<BigRat> out;
  out.reserve(entries.size());
  for (ExprId e : entries) {
    auto q = pool.as_rational(e);
    // One entry without a rational value discards the whole result. An empty matrix yields an
    // empty vector, not nullopt.
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

Matrix Matrix::transpose() const {
  Matrix t = filled(cols, rows, ExprId{});
  // The result has `rows` columns, hence the stride j·rows. For a 2×3 source, entry (0, 2) moves
  // from index 2 to index 2·2 + 0 = 4, which is (2, 0) of the 3×2 result.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) t.entries[j * rows + i] = entries[i * cols + j];
  return t;
}

Matrix Matrix::minor(std::size_t i, std::size_t j) const {
  check_index(rows, i);
  check_index(cols, j);
  IdList out;
  // The index checks above guarantee at least one row and one column, so these unsigned
  // subtractions cannot wrap. A 1×1 matrix gives 0×0.
  out.reserve((rows - 1) * (cols - 1));
  for (std::size_t r = 0; r < rows; ++r) {
    if (r == i) continue;
    for (std::size_t c = 0; c < cols; ++c)
      if (c != j) out.push_back(entries[r * cols + c]);
  }
  return Matrix(rows - 1, cols - 1, std::move(out));
}

MatrixResult<Matrix> Matrix::add(const Matrix& b, ExprPool& pool) const {
  // Both dimensions are compared because equal entry counts are not enough: 2×3 and 3×2 both hold
  // six entries.
  if (rows != b.rows || cols != b.cols) return std::unexpected(MatrixError::dimension_mismatch(shapes(*this, b, " vs ")));
  IdList out(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) out[k] = pool.add({entries[k], b.entries[k]});
  return Matrix(rows, cols, std::move(out));
}

MatrixResult<Matrix> Matrix::sub(const Matrix& b, ExprPool& pool) const {
  if (rows != b.rows || cols != b.cols) return std::unexpected(MatrixError::dimension_mismatch(shapes(*this, b, " vs ")));
  const ExprId minus_one = pool.integer(-1);
  IdList out(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    out[k] = pool.add({entries[k], pool.mul({minus_one, b.entries[k]})});
  return Matrix(rows, cols, std::move(out));
}

MatrixResult<Matrix> Matrix::mul(const Matrix& b, ExprPool& pool) const {
  if (cols != b.rows)
    return std::unexpected(MatrixError::dimension_mismatch("cannot multiply " + shapes(*this, b, " by ")));
  // The zeros are the final answer when the inner dimension is 0: n×0 times 0×m is an n×m zero
  // matrix, the empty sum in each place.
  Matrix out = filled(rows, b.cols, pool.integer(0));
  IdList terms;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < b.cols; ++j) {
      if (cols == 0) continue;
      terms.clear();
      for (std::size_t k = 0; k < cols; ++k) terms.push_back(pool.mul({entries[i * cols + k], b.entries[k * b.cols + j]}));
      // With an inner dimension of 1 the lone product is stored directly instead of being passed
      // through a one-term sum.
      out.entries[i * b.cols + j] = terms.size() == 1 ? terms.front() : pool.add(terms);
    }
  }
  return out;
}

MatrixResult<Matrix> Matrix::hadamard(const Matrix& b, ExprPool& pool) const {
  if (rows != b.rows || cols != b.cols)
    return std::unexpected(MatrixError::dimension_mismatch(
        fmt::format("cannot take Hadamard product of {}: shapes must match", shapes(*this, b, " and "))));
  IdList out(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) out[k] = pool.mul({entries[k], b.entries[k]});
  return Matrix(rows, cols, std::move(out));
}

Matrix Matrix::scalar_mul(ExprId scalar, ExprPool& pool) const {
  return Matrix(rows, cols, matrix::scale_each(entries, scalar, pool));
}

Matrix Matrix::simplify(ExprPool& pool) const { return Matrix(rows, cols, matrix::simplify_each(entries, pool)); }

// Brackets follow the row count, so 2×0 prints as "[[], []]" and any matrix without rows as "[]".
std::string Matrix::fmt_display(const ExprPool& pool) const {
  std::string out = "[";
  for (std::size_t i = 0; i < rows; ++i) {
    if (i) out += ", ";
    out += '[';
    for (std::size_t j = 0; j < cols; ++j) {
      if (j) out += ", ";
      fmt_expr(pool, entries[i * cols + j], out);
    }
    out += ']';
  }
  out += ']';
  return out;
}

IdList vec_of_expr(ExprId id, std::size_t n) { return IdList(n, id); }

namespace matrix {

ExprId simplified(ExprId id, ExprPool& pool) { return rules::simplify(id, pool).value; }

IdList simplify_each(const IdList& ids, ExprPool& pool) {
  IdList out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(simplified(id, pool));
  return out;
}

IdList scale_each(const IdList& ids, ExprId factor, ExprPool& pool) {
  IdList out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(pool.mul({factor, id}));
  return out;
}

IdList scale_each_simplified(const IdList& ids, ExprId factor, ExprPool& pool) {
  return simplify_each(scale_each(ids, factor, pool), pool);
}

IdList simplify_row_segment(const Matrix& m, std::size_t i, std::size_t c0, std::size_t c1, ExprPool& pool) {
  return simplify_each(m.row_entries(i, c0, c1), pool);
}

// Unlike the row and column slices, r0 ≥ r1 gives an empty list here rather than a panic. An index
// past either dimension still panics in at().
IdList simplify_diagonal(const Matrix& m, std::size_t r0, std::size_t r1, ExprPool& pool) {
  IdList out;
  for (std::size_t i = r0; i < r1; ++i) out.push_back(simplified(m.at(i, i), pool));
  return out;
}

IdList simplify_expanded_diagonal(const Matrix& m, std::size_t r0, std::size_t r1, ExprPool& pool) {
  IdList out;
  for (std::size_t i = r0; i < r1; ++i) out.push_back(rules::simplify_expanded(m.at(i, i), pool).value);
  return out;
}

IdList scale_column0_simplified(const Matrix& m, std::size_t r0, std::size_t r1, ExprId factor, ExprPool& pool) {
  IdList out;
  for (std::size_t i = r0; i < r1; ++i) out.push_back(simplified(pool.mul({factor, m.at(i, 0)}), pool));
  return out;
}

// The row count comes from a: a shorter b panics in at(), and extra rows of b are ignored. The
// products are plain, with no conjugation.
ExprId column_dot(const Matrix& a, const Matrix& b, ExprPool& pool) {
  IdList terms;
  terms.reserve(a.rows);
  for (std::size_t i = 0; i < a.rows; ++i) terms.push_back(simplified(pool.mul({a.at(i, 0), b.at(i, 0)}), pool));
  return simplified(pool.add(std::move(terms)), pool);
}

ExprId column_norm(const Matrix& v, ExprPool& pool) {
  IdList terms;
  terms.reserve(v.rows);
  // Squares are v·v without conjugation, so for complex entries this is not the Hermitian norm.
  // For the column (3, 4) the terms are 9 and 16, and the root is taken of 25.
  for (std::size_t i = 0; i < v.rows; ++i) terms.push_back(simplified(pool.mul({v.at(i, 0), v.at(i, 0)}), pool));
  ExprId s = rules::simplify_expanded(pool.add(std::move(terms)), pool).value;
  // The merge runs on the already expanded sum, and its result is expanded and simplified again so
  // that terms it changed can combine before the root is built around them.
  s = rules::simplify_expanded(zero_test::merge_sqrt_powers(pool, s, 0), pool).value;
  return simplified(pool.func(fn::sqrt, {s}), pool);
}

}  // namespace matrix
}  // namespace vantorel
