// The decisions this module lends to the layers below it.
#include "core/logic/logic.hpp"
#include "core/logic/sign.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel::logic {

// Translates a satisfiability outcome into the verdict type of the assumption contexts, dropping
// the witness, and hands out one shared prover.
assumptions::SatVerdict satisfiability_verdict(ExprId formula, ExprPool& pool) {
  switch (satisfiable(formula, pool).outcome) {
    case SatOutcome::Satisfiable: return assumptions::SatVerdict::Satisfiable;
    case SatOutcome::Unsatisfiable: return assumptions::SatVerdict::Unsatisfiable;
    case SatOutcome::Undecided: break;
  }
  return assumptions::SatVerdict::Undecided;
}

const poly::SignProver* sign_prover() {
  // Built on the first call; callers share the pointer and don't own it.
  static const Prover prover;
  return &prover;
}

}  // namespace vantorel::logic
