#pragma once
// Decisions over predicate formulas (satisfiability).
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/simplify/assumptions.hpp"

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

// The decisions this module lends to the modules below it; core/startup
// installs them into their hooks (core/startup/hooks.hpp).
// Satisfiability for the simplifier's assumption contexts.
assumptions::SatVerdict satisfiability_verdict(ExprId formula, ExprPool& pool);
// The sign prover of the polynomial side-condition recorders.
const poly::SignProver* sign_prover();

}  // namespace vantorel::logic
