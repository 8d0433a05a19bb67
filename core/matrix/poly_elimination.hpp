#pragma once
// Determinants and adjugates of symbolic matrices by fraction-free
// elimination over a polynomial ring (internal to the matrix module).
//
// The entries are read as polynomials over ℚ in their atoms: the symbols and
// every subterm that is not a sum, a product or a small non-negative integer
// power (sin(x), x⁻¹, √2 …). The determinant is a polynomial in the entries,
// so computing it with the atoms as independent indeterminates and putting
// the atoms back gives its value whatever relations hold between them
// (√2² = 2, x·x⁻¹ = 1): the simplifier folds those afterwards. Elimination
// runs over ℤ[atoms] with exact division (Bareiss), O(n³) ring operations
// instead of the n! terms of cofactor expansion.
//
// The route refuses (nothing) an entry with a Float (rounding must stay where
// the caller put it), an infinity or NaN symbol, a non-commuting symbol, or a
// node whose arithmetic is not that of a field element (Piecewise,
// predicates, quantifiers, O(·), RootSum).
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::matrix {

// det(m) of a square matrix as the simplified expanded polynomial, or nothing
// when the route refuses an entry. The matrix has at least one row.
std::optional<ExprId> poly_det(const Matrix& m, ExprPool& pool);

// From this size on the determinant and the inverse take these routes.
inline constexpr std::size_t kPolyEliminationMinSize = 4;

// The determinant and, at (w, i), the determinant of m without row i and
// column w (the adjugate up to the signs (−1)^(i+w)), all from one
// elimination; each an unsimplified expanded polynomial, the same node as
// poly_det builds before simplifying. `minors` is empty when det = 0.
struct PolyMinors {
  ExprId det;
  Matrix minors;
};
std::optional<PolyMinors> poly_minors(const Matrix& m, ExprPool& pool);

// The coefficients c_0 … c_n of det(x·I − M) for the row-major entries of a
// rational n×n matrix (FLINT's characteristic polynomial).
std::vector<BigRat> rational_charpoly(const std::vector<BigRat>& entries, std::size_t n);
// det(x·I − m) for a square matrix whose entries are all Integer or Rational
// nodes, read in place (an integer matrix goes to FLINT's integer routine
// without denominators), or nothing for any other entry. The polynomial is
// built term by term in the form the default simplifier leaves an expanded
// polynomial in one symbol: c_k·x^k for the non-zero c_k, the factor 1 left
// out, the terms in one sum. Simplifying it gives the same node, so callers
// need no simplification pass, and it is the node that elimination over
// ℚ[x] followed by simplification gives.
std::optional<ExprId> exact_charpoly_expr(const Matrix& m, ExprId x, ExprPool& pool);

}  // namespace vantorel::matrix
