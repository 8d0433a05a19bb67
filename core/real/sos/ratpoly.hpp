#pragma once
// The one polynomial type of the positivity engine: SparsePoly over ℚ in the
// variables the caller declares (slot i is declared variable i), with the
// engine's own texts and the wording of its refusals.
//
// Texts walk the terms from the largest key down.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/poly/sparse_poly_convert.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::sos {

using Exponents = SparseExponents;
using Point = std::vector<BigRat>;
using Names = std::vector<std::string>;
using RatPoly = SparseQPoly;

// x_1² + … + x_n² (zero for n = 0).
RatPoly sum_of_squares(std::size_t n);

// "x^2 + -2*x*y + y^2 + 3/4"; "0" for the zero polynomial.
std::string poly_text(const RatPoly& p, const Names& names);
// The same as a Lean 4 term over ℝ; "(0 : ℝ)" for zero.
std::string poly_lean(const RatPoly& p, const Names& names);
// A pool expression equal to p over the given variable ids.
ExprId poly_expr(const RatPoly& p, const IdList& vars, ExprPool& pool);

// The exact expansion of `id` as a polynomial in `vars`, or the reason it is
// not one. No simplification runs first: the expression is read as stored.
std::expected<RatPoly, std::string> from_expr(const ExprPool& pool, ExprId id, const IdList& vars);

// "3", "-3/4".
std::string rational_text(const BigRat& q);
// q == 1.
inline bool is_one(const BigRat& q) { return mpq_cmp_ui(q.get(), 1, 1) == 0; }

}  // namespace vantorel::sos
