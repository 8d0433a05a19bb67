#pragma once
// The minimal polynomial of a square matrix whose characteristic polynomial
// has rational coefficients.
//
// The divisors of the characteristic polynomial, built from its irreducible
// integer factors, are tried in ascending degree; the first g with g(A)
// proven zero entry by entry is the answer. g keeps the primitive integer
// factors, so its coefficients are coprime integers and it need not be monic
// ([[1/2]] gives 2·λ − 1). An entry of some g(A) the zero test cannot decide
// ends the call with UnsupportedField and the entry in the refusal slot.
#include <utility>

#include "core/kernel/expr.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::poly {

// (g, λ): g as an expression in λ, the fresh symbol of the characteristic
// polynomial of this call.
LinalgResult<std::pair<ExprId, ExprId>> matrix_minimal_polynomial(const Matrix& a, ExprPool& pool);

}  // namespace vantorel::poly
