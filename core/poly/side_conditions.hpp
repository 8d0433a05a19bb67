#pragma once
// Recording that an expression must be non-zero, one condition per distinct
// irreducible factor, for callers that collect side conditions (the integral
// transforms' table rules).
//
// Whether a condition already follows from the caller's facts is asked of a
// SignProver that the caller supplies; the real-algebra prover plugs in
// through it. `undecided_prover()` proves nothing, so every condition is kept.
#include <functional>
#include <vector>

#include "core/common/hook.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

namespace poly {

class SignProver {
 public:
  virtual ~SignProver() = default;
  // True only when `condition` is proved; false means not proved.
  // The pool is writable: a proof may build the nodes it compares (−e, say).
  virtual bool proves(const SideCondition& condition, ExprPool& pool) const = 0;
};

// The prover that answers "not proved" to everything.
const SignProver& undecided_prover();
// The real-algebra prover, which sits above this module and installs itself
// at start-up; undecided_prover() until then. Engines that collect side
// conditions pass installed_prover().
extern Hook<const SignProver*> sign_prover_hook;
const SignProver& installed_prover();

// Appends `c` unless an equal condition (kind, id and, for InDomain, domain)
// is already present.
void append_condition(std::vector<SideCondition>& conditions, const SideCondition& c);

// For each distinct non-constant irreducible factor f of e over Z (e itself
// when e is not a polynomial in its free symbols, or has no such factor):
// unless the prover proves f ≠ 0, appends NonZero(f).
void require_nonzero_factors(std::vector<SideCondition>& conditions, const SignProver& prover, ExprId e,
                             ExprPool& pool);

// NonZero goes to require_nonzero_factors; Positive to `positive` (the
// transforms' own sign rule); InDomain is appended unless proved.
void require_side_condition(std::vector<SideCondition>& conditions, const SignProver& prover,
                            const SideCondition& condition, ExprPool& pool,
                            const std::function<void(ExprId)>& positive);

}  // namespace poly
}  // namespace vantorel
