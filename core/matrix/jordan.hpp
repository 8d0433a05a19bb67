#pragma once
// The Jordan form M·P = P·J of a square symbolic matrix, the plain
// nullspace, and the column-independence test the canonical forms share.
//
// J has one upper Jordan block per chain; eigenvalues come in the order of
// matrix::eigenvals, and for each the chains in descending length. The
// columns of a chain read N^(s−1)·v, …, N·v, v with N = M − λI, so the
// eigenvector comes first. Whenever P's independence could not be shown by
// its echelon form, or a chain had to be taken without that test, M·P = P·J
// is proven entry by entry before (P, J) is returned.
#include <utility>
#include <vector>

#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {

class EigenError;

namespace linear_algebra {

// The linear-algebra error an eigen failure is reported as.
LinearAlgebraError from_eigen_error(const EigenError& e);

LinalgResult<std::pair<Matrix, Matrix>> jordan_form(const Matrix& m, ExprPool& pool);
// Whether M·P = P·J is proven entry by entry (comparison form, then the zero
// test) and det P proven non-zero: the product identity alone also holds
// for a singular P.
bool similarity_proven(const Matrix& m, const Matrix& p, const Matrix& j, ExprPool& pool);
// ker M as n×1 columns; an undecidable pivot is recorded in the zero-test
// refusal slot and answered with UnsupportedField.
LinalgResult<std::vector<Matrix>> nullspace(const Matrix& m, ExprPool& pool);

}  // namespace linear_algebra

namespace normal_form {

// Whether the old columns followed by the new ones have full column rank;
// false when they cannot form a matrix or the reduction fails.
bool columns_independent(const std::vector<Matrix>& old_columns, const std::vector<Matrix>& new_columns,
                         ExprPool& pool);

}  // namespace normal_form
}  // namespace vantorel
