#pragma once
// What the validated-numerics layer shares with the primitive registry: the
// Taylor-model probe and its memos, the probe symbols, and the node visit
// with which that layer collects an expression's symbols and functions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/hook.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

namespace bounds {

// The Real, commutative symbols "__taylor_probe_<i>" for first <= i < end,
// interned in `pool`; empty when end <= first.
IdList probe_symbols(ExprPool& pool, std::uint32_t first, std::uint32_t end);

// One step of a walk over an expression: a Symbol is appended to `symbols`,
// a Func's (name, argument count) to `functions`; the node's children are
// returned in node order (Piecewise: each condition before its value, then
// the default).
IdList visit_node(const ExprPool& pool, ExprId id, IdList& symbols,
                  std::vector<std::pair<std::string, std::size_t>>& functions);

// Whether the Taylor-model evaluator can enclose `name` applied to `arity`
// fresh Real symbols over [0.25, 0.5] each at 64 bits, with Taylor order 1.
// False for an arity outside 1 to 3. Memoised per arity and name: looked up
// under the map's shared lock, computed with no lock held, recorded under
// its exclusive lock. Every known function is kept; of other names only a
// small fixed number, so the memos stay bounded whatever names are probed.
bool taylor_probe(std::string_view name, std::size_t arity);
// The number of outcomes the memo of one arity holds.
std::size_t taylor_memo_entries(std::size_t arity);

// The names, in list order, of the pairs whose Taylor probe fails.
std::vector<std::string> names_without_taylor_model(
    const std::vector<std::pair<std::string, std::size_t>>& functions);

// The evaluation behind taylor_probe, unmemoised: the Taylor-model
// evaluator of the validated-numerics layer, which sits above this module and
// installs it at start-up. The default encloses nothing, so every probe fails
// and the capability bit 128 reads as absent. Outcomes are memoised, so the
// evaluator must be installed before the first probe.
using TaylorEnclosureFn = bool (*)(std::string_view name, std::size_t arity);
extern Hook<TaylorEnclosureFn> taylor_enclosure_hook;

}  // namespace bounds
}  // namespace vantorel
