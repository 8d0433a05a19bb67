#pragma once
// The rule engine's entry points as the rest of the core uses them.
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

struct SimplifyResult {
  std::vector<RewriteStep> steps;  // in the order applied
  ExprId value;
};

namespace rules {

// Simplifies with the default rule list (no facts, no expansion). Never fails.
// TEMPORARY: until the rule engine exists this returns its input unchanged
// with no steps, which is a correct (if unsimplified) answer.
SimplifyResult simplify(ExprId id, ExprPool& pool);

}  // namespace rules
}  // namespace vantorel
