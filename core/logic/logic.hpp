#pragma once
// Decisions over predicate formulas (satisfiability).
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::logic {

// The three outcomes of a satisfiability check. Only a proof of
// unsatisfiability is a definite "no"; an undecided formula may be either.
enum class SatOutcome : unsigned char { Satisfiable, Unsatisfiable, Undecided };

struct SatResult {
  SatOutcome outcome = SatOutcome::Undecided;
  // A satisfying assignment (symbol, value) when one was found.
  std::optional<std::vector<std::pair<ExprId, ExprId>>> witness;
};

// Decides whether `formula` (a Predicate node) can hold. Unsupported formulas
// and formulas beyond the work limits are Undecided.
SatResult satisfiable(ExprId formula, ExprPool& pool);

// Installs this module's decisions into the hooks of the modules below it
// (the simplifier's assumption contexts, the polynomial side-condition
// recorders' sign prover). Called once by startup::install_hooks.
void install_hooks();

}  // namespace vantorel::logic
