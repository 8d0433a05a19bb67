#pragma once
// Helpers that build new nodes from old ones.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel {

namespace kernel {

// Instantiates a rule template: symbols whose name starts with a lowercase
// letter and is bound in `bindings` are replaced; Add, Mul, Pow and Func are
// rebuilt; every other kind is kept as it is and not descended into.
ExprId substitute_by_name(ExprPool& pool, ExprId id, const std::map<std::string, ExprId>& bindings);

// `id` with every power b^(k/2), k odd, written sqrt(b)^k (sqrt(b) for
// k = 1) where accept(b) holds, b itself rewritten first. Both spellings
// are exp(k·log(b)/2) on every branch, so the value is unchanged; routes
// that read square roots by their node see one spelling.
ExprId half_powers_as_sqrt(ExprPool& pool, ExprId id, const std::function<bool(ExprId)>& accept);

// The Piecewise branches whose condition is not the predicate False.
std::vector<std::pair<ExprId, ExprId>> drop_false_branches(
    const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches);

}  // namespace kernel

}  // namespace vantorel
