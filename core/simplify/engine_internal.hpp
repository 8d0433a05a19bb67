#pragma once
// The pieces of one engine iteration, shared by the engine, the batch and the
// stack segments. Internal to the simplifier.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/runtime/stop.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::rules {

// Node → its simplified form, for one iteration.
using IterationMemo = std::unordered_map<ExprId, ExprId>;

// What a node step needs. Steps are appended to `steps` as they happen, which
// is exactly the log order: a node's children's steps (recursively, in child
// order), then the rules applied at the node.
struct RunContext {
  ExprPool& pool;
  const RuleList& rules;
  IterationMemo& memo;
  std::vector<RewriteStep>* steps;
  runtime::StopSignal& stop;
  // Nodes known to be left unchanged by this rule list (see
  // simplify_remembering); null: none.
  const NormalForms* known = nullptr;
  // One-pass results of earlier runs (see simplify_sharing); null: none.
  const PassMemo* passes = nullptr;
};

// One node through the memo (and, on a miss, through the stack guard).
ExprId simplify_memo(RunContext& ctx, ExprId id);
// The node rebuilt from its simplified children.
ExprId simplify_children(RunContext& ctx, ExprId id);
// The rule list run at one node until no rule applies.
ExprId apply_rules_at_node(RunContext& ctx, ExprId id);
// simplify_children, then apply_rules_at_node on its result.
ExprId node_step(RunContext& ctx, ExprId id);

}  // namespace vantorel::rules
