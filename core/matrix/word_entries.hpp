#pragma once
// A matrix of word-sized rationals that are not nodes yet: what a caller
// holding plain numbers (a Python list of ints and Fractions) has. The
// determinant and the reduced row echelon form read it directly, without
// interning every entry first and reading the nodes back; their results are
// the ones Matrix::det and linear_algebra::rref give on to_matrix().
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/matrix/eigen.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {

struct WordEntries {
  std::size_t rows = 0, cols = 0;
  // Entry (i, j) is num[k] / den[k], k = i·cols + j, in lowest terms with den > 0.
  std::vector<std::int64_t> num, den;

  // The entries as Integer and Rational nodes (each distinct value interned once).
  Matrix to_matrix(ExprPool& pool) const;
};

namespace matrix {

// Matrix::det of to_matrix(pool).
MatrixResult<ExprId> det_of_words(const WordEntries& m, ExprPool& pool);
// linear_algebra::rref of to_matrix(pool).
LinalgResult<linear_algebra::RrefResult> rref_of_words(const WordEntries& m, ExprPool& pool);
// characteristic_polynomial of to_matrix(pool).
EigenResult<std::pair<ExprId, ExprId>> characteristic_polynomial_of_words(const WordEntries& m, ExprPool& pool);
// linear_algebra::fraction_free_lu of to_matrix(pool), read from the words
// (nothing when a scale leaves a word).
std::optional<LinalgResult<std::shared_ptr<const linear_algebra::FractionFreeLu>>> fraction_free_lu_of_words(
    const WordEntries& m);

}  // namespace matrix
}  // namespace vantorel
