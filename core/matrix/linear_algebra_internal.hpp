#pragma once
// Small helpers shared by the files of linear_algebra (not a public header).
#include <gmp.h>

#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::linear_algebra {

// The default simplifier's value.
ExprId S(ExprId id, ExprPool& pool);
// simplify(e^−1), the power built with the Integer −1.
ExprId reciprocal(ExprId e, ExprPool& pool);
// simplify(x + simplify(−1 · simplify(d · y))): one elimination update.
ExprId minus_product(ExprId x, ExprId d, ExprId y, ExprPool& pool);
// target −= f·x.
void submul(mpq_ptr target, mpq_srcptr f, mpq_srcptr x, BigRat& scratch);
// Rows of equal length as a matrix.
Matrix rows_to_matrix(const std::vector<IdList>& rows, std::size_t cols);

}  // namespace vantorel::linear_algebra
