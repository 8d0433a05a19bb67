#pragma once
// The exact solver of polynomial and rational systems: numerators over a
// lex basis, back-substitution, verification, the triangular set as a
// fallback, and the lex basis itself when no finite list can be formed.
#include "core/kernel/pool.hpp"
#include "core/solver/errors.hpp"
#include "core/solver/solve_outcome.hpp"

namespace vantorel::solver {

// `equations` (each e = 0) in `unknowns`, both non-empty; the other free
// symbols are parameters. Values are not simplified. Empties both
// per-thread cells first; hypotheses go to the side-condition list. The
// budget is charged throughout; a stop ends the call.
SolveResult<SolveOutcome> solve_polynomial_system(const IdList& equations, const IdList& unknowns, ExprPool& pool);

}  // namespace vantorel::solver
