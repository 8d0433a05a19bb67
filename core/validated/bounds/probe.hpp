#pragma once
// What the Taylor-model evaluator can enclose, without running a bound: the
// evaluator itself is run on a probe box, so the answer cannot drift from
// what the bounds do. Only a refusal for want of a rule (NoRule) counts;
// domain violations and non-finite enclosures depend on the box and are not
// predicted.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

namespace bounds {

// Whether `name` applied to `arity` probe symbols has a rule (the
// evaluation behind bounds::taylor_probe, which memoises it).
bool has_taylor_rule(std::string_view name, std::size_t arity);

}  // namespace bounds

namespace bounds_support {

struct Walk {
  IdList symbols;  // ascending, without repeats
  std::vector<std::pair<std::string, std::size_t>> functions;  // (name, argument count), one per Func node
};

// The expression's symbols and function occurrences, each node visited once.
Walk walk(ExprId expr, const ExprPool& pool);
// The text of the NoRule refusal on the probe box ([0.25, 0.5] for every
// symbol, order 1, 64 bits), or none.
std::optional<std::string> report(ExprId expr, const ExprPool& pool);
// The distinct names of the expression's functions that have no rule, sorted.
std::vector<std::string> unsupported_names(ExprId expr, const ExprPool& pool);

}  // namespace bounds_support
}  // namespace vantorel
