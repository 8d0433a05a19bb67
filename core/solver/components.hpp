#pragma once
// The split of a lex basis into components on which back-substitution is
// complete, and the count of the distinct zeros of a zero-dimensional ideal
// that tells whether a list of solutions is whole.
//
// Back-substitution solves each unknown from one pivot: the basis element
// of least degree whose greatest variable is that unknown. Its roots hold
// every solution only where its leading coefficient (the initial) does not
// vanish, so a component whose pivot initial vanishes on part of its variety
// is split in two, V(G + h) and V(G : h^∞), as in a triangular
// decomposition; an element that factors splits the component by factors.
// Each component is a reduced lex basis; together they cover V(G).
#include <cstddef>
#include <optional>
#include <vector>

#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver::components {

using Basis = std::vector<GbPoly>;

// Splits visited before the decomposition gives up; each is one or two
// Gröbner bases, so this bounds the work on a hostile input.
inline constexpr std::size_t kMaxSplits = 256;

// The reduced basis {1}.
bool is_unit(const Basis& b);
// The same polynomials, in any order (reduced bases of one ideal).
bool same_basis(const Basis& a, const Basis& b);

// The element of least degree in slot m among those whose smallest occurring
// slot is m (the first on ties); nothing when there is none.
std::optional<std::size_t> pivot(const Basis& b, std::size_t m);
// The leading coefficient of p in slot m, a polynomial in the other slots.
GbPoly initial(const GbPoly& p, std::size_t m);

// The distinct irreducible factors of p over Z, monic under lex (p itself
// when FLINT cannot factor it; nothing for a constant), or the budget stop
// that ended a large factorisation.
SolveResult<std::vector<GbPoly>> factors(const GbPoly& p);

// G : h^∞ (G a reduced lex basis), as a reduced lex basis.
SolveResult<Basis> saturate(const Basis& g, const GbPoly& h);

// Components covering V(basis), each a reduced lex basis other than {1}
// whose pivots for the first n slots have initials that are constant, free
// of those n slots, nonzero at every point of the component, or regular
// modulo the elements below it. `factor_all`: every element that involves
// the first n slots is split by its factors (powers reduced to their
// base); otherwise only an element in the last slot alone with several
// distinct factors. A component inside another is left out. Nothing when
// the split grew past its limit.
SolveResult<std::optional<std::vector<Basis>>> split(const Basis& basis, std::size_t n, bool factor_all);

// The number of distinct complex zeros of the zero-dimensional ideal of the
// lex basis (all slots unknowns), with `h` added when given: the dimension
// of the quotient by the radical. Nothing when the ideal is not
// zero-dimensional or the count is too large to enumerate.
SolveResult<std::optional<std::size_t>> distinct_zeros(const Basis& basis, const GbPoly* h);

}  // namespace vantorel::solver::components
