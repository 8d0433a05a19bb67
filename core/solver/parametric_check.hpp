#pragma once
// Exact checks of solution tuples: a ball can refute a tuple but never
// prove it (and cannot evaluate one that holds parameters), so each
// equation is substituted and the result is proved zero as a polynomial
// identity. Every square root √D of the values
// becomes a fresh unknown t with t² = D, and the conditions the parameters
// must satisfy join those relations; the substituted numerator must vanish
// on their common zeros: it lies in the ideal they generate, or else 1 − z·p
// joined to them has the basis {1}. It then vanishes for either sign of
// every root and at every parameter value satisfying the conditions, where
// the recorded denominators do not vanish.
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

// The polynomials of a lex basis (over the unknowns, the first n slots, then
// the parameters) that hold no unknown and are not constant: conditions on
// the parameters alone, each to equal zero.
std::vector<GbPoly> parameter_conditions(const std::vector<GbPoly>& basis, std::size_t n);

// Whether every expression of `values_in`, an expression in the parameters
// `params` (square roots of such expressions allowed), is proved zero
// wherever the `conditions` vanish. `conditions` are GbPoly over `vars`
// (whose parameter slots are `params`). False when it cannot be proved.
SolveResult<bool> proved_zero_under(const IdList& exprs, const std::vector<GbPoly>& conditions, const IdList& vars,
                                    const IdList& params, ExprPool& pool);

}  // namespace vantorel::solver
