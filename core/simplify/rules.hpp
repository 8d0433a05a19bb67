#pragma once
// The rule engine: memoised bottom-up rewriting with an ordered rule list,
// repeated until the expression stops changing, with a log of every rewrite.
//
// Simplification never fails. It stops early, returning the expression
// reached so far as a normal result, when the process-wide cancellation flag
// is set or the calling thread's budget runs out. Deep expressions recurse on
// fresh large-stack threads, so any nesting depth is safe.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rule.hpp"

namespace vantorel {

// The options of one run.
struct SimplifyConfig {
  // Facts assumed true; with facts (given, or found on Positive and NonZero
  // symbols of the result) the conditional rewriting pass runs at the end.
  std::vector<SideCondition> facts;
  std::size_t max_iterations = 100;
  // Selects the expansion rules and reports expand_pow's refusals.
  bool expand = false;
};

struct SimplifyResult {
  std::vector<RewriteStep> steps;  // in the order applied
  ExprId value;

  Derivation to_derivation() && { return Derivation{std::move(steps), value}; }
};

namespace rules {

// The most rewrites at one node within one iteration. A rule list that cycles
// (f → g → f) or grows (f(a) → f(f(a))) stops there: the log records a
// "rewrite_limit_reached" step (before = after = the node reached) and the run
// ends with the expression reached so far, as when the budget runs out.
inline constexpr std::size_t kMaxRewritesPerNode = 1000;
inline constexpr const char* kRewriteLimitRule = "rewrite_limit_reached";

// ---- entry points --------------------------------------------------------------
// The default simplification: default rule list, no facts, no expansion, at
// most 100 iterations.
SimplifyResult simplify(ExprId id, ExprPool& pool);
// The engine with a given rule list and configuration.
SimplifyResult simplify_with_rules(ExprId id, ExprPool& pool, const RuleList& rules,
                                   SimplifyConfig config);

// Nodes the default simplification leaves unchanged, gathered over several
// runs in one pool (one differentiation, for example).
using NormalForms = std::unordered_set<ExprId>;
// The default simplification, taking the nodes in `known` as already
// simplified (they would give no step and stay as they are), and adding to it
// every node the run's last iteration left unchanged when the run ends at a
// fixed point (not stopped early, no conditional pass). Same value and steps
// as simplify(); a series of runs over growing expressions that share
// subterms then visits each shared node once, not once per run. Valid only
// while the ambient assumptions stay as they were.
SimplifyResult simplify_remembering(ExprId id, ExprPool& pool, NormalForms& known);
// One pass of the default rule list over a node is a function of the node, so
// runs over expressions that share raw (unsimplified) subterms can share the
// passes: `passes` maps a node to what one pass made of it and grows with
// every run that is not stopped early. Same value as simplify(); a shared
// node's steps are logged only by the run that met it first. Valid only
// while the ambient assumptions stay as they were. `stopped`, when given, is
// set to whether the run ended early (cancellation, budget, a node rewritten
// without end): only then may another run give another value.
using PassMemo = std::unordered_map<ExprId, ExprId>;
SimplifyResult simplify_sharing(ExprId id, ExprPool& pool, PassMemo& passes, bool* stopped = nullptr);

// ---- rule lists ----------------------------------------------------------------
// flatten_mul, flatten_add, mul_zero, add_zero, mul_one, pow_zero, pow_one,
// const_fold, primitive_simplify, sqrt_integer, collect_add_terms,
// collect_mul_factors, canonical_order, distribute_neg_over_add,
// sqrt_of_even_power; then expand_pow, expand_mul when `expand` is set.
RuleList default_rules(const SimplifyConfig& config);
// A rule object for a table row; other modules build their rules this way.
std::unique_ptr<SimplifyRule> make_rule(const RuleSpec& spec);
// Appends expand_pow and expand_mul (the expansion module provides it).
void append_expansion_rules(RuleList& list);

// ---- expand_pow's refusals (per thread) ---------------------------------------
struct ExpandPowLimitNote {
  ExprId node;           // the power left unexpanded
  std::uint32_t exponent;
  std::uint64_t terms;   // terms of the base
};
inline constexpr std::size_t kMaxExpandPowNotes = 64;
inline constexpr const char* kExpandPowLimitRule = "expand_pow_limit_reached";
// Adds a note unless the list is full or already holds one for the node.
void record_expand_pow_limit(const ExpandPowLimitNote& note);
// Empties this thread's list: one step per note, in recording order.
std::vector<RewriteStep> take_expand_pow_limit_notes();
void append_expand_pow_notes(SimplifyResult& result, bool flag);
void clear_expand_pow_limit_notes();

// ---- other rewrites ------------------------------------------------------------
// (a·b)^n → a^n·b^n for Integer n, everywhere in the expression; no log.
ExprId distribute_int_pow(ExprId id, ExprPool& pool);

}  // namespace rules

namespace engine {
// Simplifies every input with the default list, sharing one memo per
// iteration across the batch; one result per input, in input order. No limit
// notes, no facts, no conditional pass.
std::vector<SimplifyResult> simplify_batch(const IdList& exprs, ExprPool& pool);
}  // namespace engine

}  // namespace vantorel
