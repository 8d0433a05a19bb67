#pragma once
// Matrices over ℚ[x] and their Smith normal form with both unimodular
// transforms.
//
// For an m×n PolyMatrix M, smith_normal_form returns (S, U, V) with
// S = U·M·V: S holds d₀, d₁, … on its diagonal, the non-zero ones first,
// monic, each dividing the next, the zero ones last; U and V are products of
// elementary row and column operations, so their determinants are non-zero
// constants. Every entry access is checked and an index outside the shape
// panics like an out-of-range vector read.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/common/error_family.hpp"
#include <vector>

#include "core/matrix/normal_form.hpp"

namespace vantorel {

using PolyRow = std::vector<RatUniPoly>;
using PolyRows = std::vector<PolyRow>;

namespace poly_matrix_error {
struct DimensionMismatch {
  std::uint64_t row, expected_cols, got;
  bool operator==(const DimensionMismatch&) const = default;
  auto fields() const { return std::tie(row, expected_cols, got); }
};
struct IncompatibleMultiply {
  std::uint64_t left_cols, right_rows;
  bool operator==(const IncompatibleMultiply&) const = default;
  auto fields() const { return std::tie(left_cols, right_rows); }
};
}  // namespace poly_matrix_error

#define VANTOREL_ERROR_TYPE PolyMatrixError
#define VANTOREL_ERROR_ROWS "core/common/errors_poly_matrix.def"
#define VANTOREL_ERROR_NS poly_matrix_error
#include "core/common/error_family_type.inc"
  // "DimensionMismatch { row: 1, expected_cols: 2, got: 3 }".
  std::string fmt_debug() const { return message(); }
};

struct PolyMatrix {
  std::vector<RatUniPoly> entries;  // row-major
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;

  // No rows: 0×0. Rows must all have the length of row 0 (an empty row 0
  // gives an m×0 matrix); the first that does not is DimensionMismatch.
  static std::expected<PolyMatrix, PolyMatrixError> from_rows(PolyRows rows);
  static PolyMatrix identity(std::uint64_t n);

  const RatUniPoly& at(std::uint64_t i, std::uint64_t j) const;
  RatUniPoly& at(std::uint64_t i, std::uint64_t j);
  PolyRows to_rows() const;
  // The product; IncompatibleMultiply unless cols == other.rows.
  std::expected<PolyMatrix, PolyMatrixError> mul(const PolyMatrix& other) const;

  bool operator==(const PolyMatrix&) const = default;
};

namespace smith_poly {

struct SmithCore {
  PolyRow diagonal;  // min(m, n) entries
  PolyRows u, v;     // m×m and n×n
};

// (S, U, V) with S = U·M·V as described above.
std::tuple<PolyMatrix, PolyMatrix, PolyMatrix> smith_normal_form(const PolyMatrix& m);
// The diagonal of S alone (min(m, n) entries, the same invariant factors),
// found by elimination without recording the transforms.
PolyRow smith_diagonal(const PolyMatrix& m);
// The recursive core on the rows of an m×n matrix, m ≥ 1 and n ≥ 1.
SmithCore smith_form(PolyRows w, std::uint64_t m, std::uint64_t n);

}  // namespace smith_poly
}  // namespace vantorel
