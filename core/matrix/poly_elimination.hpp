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

// The reduced row echelon form of a matrix whose atoms are all free symbols
// (not the imaginary unit), by
// fraction-free Gauss–Jordan over ℤ[symbols]: every working entry stays a
// minor of the row-scaled matrix, so its size grows with the step count
// only, where eliminating with quotients of expressions repeats the rows
// above in every entry. With symbols as the only atoms a polynomial is zero
// exactly when the entry is, so the pivots are decided without a zero test.
// Each entry of the result is its rational function in lowest terms.
// Nothing when another atom occurs, an entry is refused, or a stop was
// parked (budget::trip_slot holds it then).
struct PolyRref {
  std::vector<std::size_t> pivots;
  Matrix rref;
};
std::optional<PolyRref> poly_rref(const Matrix& m, ExprPool& pool);

}  // namespace vantorel::matrix
