// The decisions this module lends to the layers below it.
#include "core/logic/logic.hpp"
#include "core/logic/sign.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel::logic {

namespace {

assumptions::SatVerdict verdict(ExprId formula, ExprPool& pool) {
  switch (satisfiable(formula, pool).outcome) {
    case SatOutcome::Satisfiable: return assumptions::SatVerdict::Satisfiable;
    case SatOutcome::Unsatisfiable: return assumptions::SatVerdict::Unsatisfiable;
    case SatOutcome::Undecided: break;
  }
  return assumptions::SatVerdict::Undecided;
}

}  // namespace

void install_hooks() {
  assumptions::satisfiable_hook.install(&verdict);
  static const Prover prover;
  poly::sign_prover_hook.install(&prover);
}

}  // namespace vantorel::logic
