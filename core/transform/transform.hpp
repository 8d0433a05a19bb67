#pragma once
// What the integral transforms share: the side conditions a call relied on.
//
// A table entry may hold only under a fact about a symbolic parameter (an
// edge a ≥ 0, a rate > 0, two rates that differ). Rather than refuse, or
// assume it silently, the transform records the fact in the call's
// SideConditionCollector; a successful call publishes the list in this
// thread's slot, which the Python layer takes right after the call. An
// empty list means every branch taken was forced by the input.
//
// Protocol of a recording entry (Laplace, inverse Laplace, Fourier, inverse
// Fourier, inverse Z): reset the slot, run with a fresh collector, publish
// its conditions on success and leave the slot empty on failure. The
// `run_recording` helper below does exactly that. The forward Z transform
// never touches the slot.
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::transform {

// The conditions one transform call relied on, and the hypotheses the sign
// prover may assume while deciding whether a condition needs recording.
struct SideConditionCollector {
  std::vector<SideCondition> conditions;  // in recording order, no two equal
  std::optional<IdList> hypotheses;       // none for every transform entry
};

// ---- this thread's slot -----------------------------------------------------
// Replaces the list (an empty list resets it).
void set_side_conditions(std::vector<SideCondition> conditions);
// Moves the list out, leaving the slot empty. The Python layer's call.
std::vector<SideCondition> take_side_conditions();

// Runs `body(collector)` under the protocol above. `body` returns a
// std::expected (or anything testable as success); on success the
// collector's conditions become the slot's, on failure the slot stays empty.
template <class Body>
auto run_recording(Body&& body) {
  set_side_conditions({});
  SideConditionCollector collector;
  auto result = body(collector);
  if (result) set_side_conditions(std::move(collector.conditions));
  return result;
}

// ---- recording ----------------------------------------------------------------
// By kind: NonZero as require_nonzero below; Positive as record_positive;
// InDomain appended unless the prover establishes it (poly's
// require_side_condition with the prover under the collector's hypotheses).
void require(SideConditionCollector& collector, const SideCondition& condition, ExprPool& pool);
// One NonZero record per distinct non-constant irreducible factor of `e`
// over Z (e itself when it cannot be factored), skipping proved ones
// (poly::require_nonzero_factors under the collector's hypotheses).
void require_nonzero(SideConditionCollector& collector, ExprId e, ExprPool& pool);
// Records a > 0 unless proved. An even power b^(2k), k ≥ 1, of a real b
// records b ≠ 0 (through require_nonzero) instead.
void record_positive(SideConditionCollector& collector, ExprId a, ExprPool& pool);
// True when −a is proved positive; records nothing.
bool known_negative(const SideConditionCollector& collector, ExprId a, ExprPool& pool);
// For a closed number (numbers, π and i only) whose complex ball proves it
// is not real, where no condition "a > 0" or "a ≥ 0" can hold: +1 when the
// ball proves its real part positive, −1 when it proves it ≤ 0, 0 when it
// decides neither. None for a number that may be real, one with a free
// symbol, or one the balls do not evaluate.
std::optional<int> non_real_real_part_sign(ExprId a, const ExprPool& pool);
// a = re + i·im with re and im real by their shape (logic::is_real_expr:
// every symbol real), read off the simplified a's terms; none when a has no
// i, when i enters otherwise than as a factor of a term, or a part is not
// real. For a rate such as i·a with a real, where "i·a > 0" never holds.
std::optional<std::pair<ExprId, ExprId>> real_imaginary_parts(ExprId a, ExprPool& pool);
// "u > 0 and w > 0, which no real values of the parameters satisfy
// together" (or "u > 0, which never holds") when poly::clashing_conditions
// finds two of `conditions` that exclude each other: rules applied term by
// term each record their own, and a value under both states nothing. None
// otherwise.
std::optional<std::string> clash_text(const std::vector<SideCondition>& conditions, ExprPool& pool);
// The prover's answer for `condition` under the collector's hypotheses.
bool proved(const SideConditionCollector& collector, const SideCondition& condition, ExprPool& pool);

}  // namespace vantorel::transform
