#pragma once
// Recording that an expression must be non-zero, one condition per distinct
// irreducible factor, for callers that collect side conditions (the integral
// transforms' table rules).
//
// Whether a condition already follows from the caller's facts is asked of a
// SignProver that the caller supplies; the real-algebra prover plugs in
// through it. `undecided_prover()` proves nothing, so every condition is kept.
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// Two sign conditions among `conditions` that no real values of the
// parameters satisfy together, by a cheap test: u > 0 and w > 0 (≥ 0 for
// an InDomain condition in NonNegative) with u + w a number below zero, or
// at zero when one is strict; or u and w affine in the same one real symbol
// p with rational coefficients, whose half-lines, cut also by p's own
// domain (positive, non-negative; then returned as an InDomain condition
// on p), do not meet. A number that fails alone is paired with itself.
// None when the test finds no clash, which proves nothing.
std::optional<std::pair<SideCondition, SideCondition>> clashing_conditions(const std::vector<SideCondition>& conditions,
                                                                           ExprPool& pool);
// The clash in words: "u > 0 and w > 0, which no real values of the
// parameters satisfy together", or "u > 0, which never holds" for a
// condition that fails alone.
std::string clash_text(const std::pair<SideCondition, SideCondition>& clash, const ExprPool& pool);

}  // namespace poly
}  // namespace vantorel
