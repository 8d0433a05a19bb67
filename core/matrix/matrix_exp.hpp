#pragma once
// e^A for a square symbolic matrix, defective ones included.
//
// A diagonal matrix is exponentiated entrywise. A diagonalisable one gives
// P·e^D·P⁻¹; anything else goes through its eigenvalues (the diagonal of a
// triangular matrix, else the closed-form eigenvalues), confirmed as the
// spectrum, and Putzer's expansion. Every non-diagonal candidate is returned
// only after the numeric exp gate agrees with it (exp_gate.hpp). The gaps
// Putzer's expansion divided by without proving them non-zero are left in
// the thread's side-condition list; a refusal leaves its text in the exp-gate
// or spectrum report.
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::matrix {

LinalgResult<Matrix> matrix_exp(const Matrix& a, ExprPool& pool);
// simplify(exp(a_ii)) on the diagonal, 0 elsewhere (off-diagonal input ignored).
Matrix exp_diagonal(const Matrix& a, ExprPool& pool);
// The candidate when the exp gate agrees; UnsupportedField with the gate's
// report stored otherwise.
LinalgResult<Matrix> check_exp_result(const Matrix& a, Matrix candidate, ExprPool& pool);

}  // namespace vantorel::matrix
