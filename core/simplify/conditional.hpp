#pragma once
// The conditional rewriting pass that ends a run when facts are assumed.
#include <vector>

#include "core/simplify/rules.hpp"

namespace vantorel::rules {

// Rewrites `root` with the identities that hold under `facts` (non-zero,
// positive or in-domain facts about ids of the pool).
SimplifyResult colored_rebuild(ExprId root, ExprPool& pool, const std::vector<SideCondition>& facts);

}  // namespace vantorel::rules
