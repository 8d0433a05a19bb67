#pragma once
// Back-substitution: explicit solution tuples from a lex basis or a
// triangular set, one unknown per pass in every branch, solving univariate
// polynomials of degree 1 or 2 symbolically.
#include <optional>
#include <variant>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

struct BackSubstitution {
  struct Tuples {
    std::vector<IdList> tuples;  // n values each, in the unknowns' order
  };
  struct NotTriangular {};  // some branch found nothing to solve
  struct Inconsistent {};   // every branch was refuted
  std::variant<Tuples, NotTriangular, Inconsistent> value;
};

// A branch: one slot per working variable, a value or unassigned.
using Branch = std::vector<std::optional<ExprId>>;

// `basis` over `vars` (the n unknowns, then the parameters). Undecided
// leading coefficients are recorded as side conditions. HighDegree names
// the smallest degree above 2 that blocked a branch; budget stops pass.
SolveResult<BackSubstitution> back_substitute(const std::vector<GbPoly>& basis, const IdList& vars, std::size_t n,
                                              ExprPool& pool);

// A tuple from one component with the pivot initials it divided by that may
// vanish for some parameter values (recorded once the tuple is verified).
struct ChainTuple {
  IdList values;
  IdList hypotheses;
};

// Tuples from one component of components::split: each unknown, from the
// last up, is solved from its pivot with the values below substituted, so
// every zero of the component is among them (with branches that verification
// refutes). Nothing when some unknown has no pivot (the component is not
// zero-dimensional in the unknowns); HighDegree for a pivot of degree
// above 2.
SolveResult<std::optional<std::vector<ChainTuple>>> chain_substitute(const std::vector<GbPoly>& basis,
                                                                     const IdList& vars, std::size_t n,
                                                                     ExprPool& pool);

// The coefficient of vars[i]^d with the branch's values substituted.
ExprId coefficient_in(const GbPoly& p, std::size_t i, std::uint32_t d, const Branch& branch, const IdList& vars,
                      ExprPool& pool);
// −a as Mul(−1, a); a/b as Mul(a, Pow(b, −1)).
ExprId negate(ExprId a, ExprPool& pool);
ExprId divide(ExprId a, ExprId b, ExprPool& pool);

}  // namespace vantorel::solver
