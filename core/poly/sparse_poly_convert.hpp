#pragma once
// Expressions to and from SparsePoly over ℚ, in variables the caller
// declares (slot i is vars[i]).
#include <cstdint>
#include <expected>
#include <string>

#include "core/kernel/expr.hpp"
#include "core/poly/sparse_poly.hpp"

namespace vantorel {
class ExprPool;

using SparseQPoly = SparsePoly<QField>;

// Why an expression has no exact polynomial reading. Each engine words the
// refusal for its own users from the kind.
struct SparseReadError {
  enum class Kind {
    UndeclaredSymbol,          // detail: the symbol's name
    Float,                     // a floating-point number is not exact
    NonIntegerExponent,
    ExponentTooLarge,          // written, or of the expansion, past the 32-bit range
    NegativePowerOfNonConstant,
    DivisionByZero,            // a negative power of zero
    NotPolynomial,             // detail: the kind word of the node
  };
  Kind kind;
  std::string detail;
};

// The exact expansion of `id` as a polynomial in `vars`. No simplification
// runs first: the expression is read as stored.
std::expected<SparseQPoly, SparseReadError> sparse_from_expr(const ExprPool& pool, ExprId id, const IdList& vars);

// The order in which the terms become summands; the pool keeps summands in
// the order their nodes were made, so a caller whose printed forms are
// fixed keeps its walk.
enum class TermWalk { Descending, Ascending };

// A pool expression equal to p: c·x^e summands, the coefficient left out
// when it is 1 and the term is not constant; 0 for zero. A slot that occurs
// in p needs its entry in vars.
ExprId sparse_to_expr(const SparseQPoly& p, const IdList& vars, ExprPool& pool,
                      TermWalk walk = TermWalk::Descending);

}  // namespace vantorel
