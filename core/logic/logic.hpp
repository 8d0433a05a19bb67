#pragma once
// Decisions over predicate formulas: the formula tree (formula.hpp), the
// satisfiability check below, and the sign-condition prover (sign.hpp).
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel::logic {

// The three outcomes of a satisfiability check. Only a proof of
// unsatisfiability is a definite "no"; an undecided formula may be either.
enum class SatOutcome : unsigned char { Satisfiable, Unsatisfiable, Undecided };

struct SatResult {
  SatOutcome outcome = SatOutcome::Undecided;
  // A model when Satisfiable: symbol name and value text, "true"/"false" for
  // a propositional formula (every symbol, in order of first appearance), an
  // exact rational such as "1/2" for a formula over intervals (the constrained
  // symbols). Empty when the formula holds whatever the symbols are.
  std::vector<std::pair<std::string, std::string>> witness;
};

// Decides whether `formula` can hold, in two fragments:
//   * propositional formulas (bare symbols and the constants under And, Or,
//     Not), decided completely within 64 symbols, 4096 node visits and
//     2,000,000 branching decisions; the model is the least one (symbols in
//     order of appearance, false before true);
//   * Boolean combinations of comparisons between a symbol and a rational
//     constant (quantifiers ∃ allowed), by intersecting intervals; witnesses
//     respect the symbols' domains and are checked exactly.
// Everything else is Undecided. The search charges the thread's budget per
// decision; a budget stop ends it Undecided with the stop parked in the
// budget trip slot.
SatResult satisfiable(ExprId formula, ExprPool& pool);

// The decisions this module lends to the modules below it; core/startup
// installs them into their hooks (core/startup/hooks.hpp).
// Satisfiability for the simplifier's assumption contexts.
assumptions::SatVerdict satisfiability_verdict(ExprId formula, ExprPool& pool);
// The sign prover of the polynomial side-condition recorders.
const poly::SignProver* sign_prover();

}  // namespace vantorel::logic
