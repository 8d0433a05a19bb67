#pragma once
// Parallel schedules of the rule engine on the process-wide task pool
// (core/runtime/task_arena.hpp), and the choice between them.
//
//  * fork-join (rules::simplify_par): the recursive engine with a concurrent
//    memo; the children of sums and products of 4 or more terms are
//    simplified in parallel. Suits wide expressions.
//  * level-scheduled (redex::simplify_level_scheduled): the nodes are
//    bucketed by height and rewritten bucket by bucket, lowest first, each
//    bucket of 8 or more nodes in parallel; every node is rewritten exactly
//    once per iteration. Suits deep expressions.
//
// Both use the default rule list of their configuration and end with the
// conditional pass, as rules::simplify_with_rules does, and reach the same
// value as the sequential engine. Unlike it, they report a stop: between
// tasks and levels they look at the cancellation flag and the caller's
// budget (wall clock, steps, exact-arithmetic memory), and a stop ends the
// run with the budget error.
#include <expected>
#include <string_view>

#include "core/budget/budget.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

using ParallelResult = std::expected<SimplifyResult, BudgetExceeded>;

namespace rules {
ParallelResult simplify_par(ExprId id, ExprPool& pool, SimplifyConfig config);
// {no facts, 100 iterations, no expansion}.
ParallelResult simplify_par_entry(ExprId id, ExprPool& pool);
}  // namespace rules

namespace redex {
ParallelResult simplify_level_scheduled(ExprId id, ExprPool& pool, SimplifyConfig config);
// {no facts, 100 iterations, no expansion}.
ParallelResult simplify_redex(ExprId id, ExprPool& pool);
}  // namespace redex

namespace dispatch {

enum class SimplifyStrategy { LevelScheduled, ForkJoin };
// "level_scheduled", "fork_join".
std::string_view strategy_name(SimplifyStrategy s);

// Below 8 threads in the task pool: level-scheduled. Otherwise fork-join when
// the expression's distinct nodes per level (N / (height + 1)) are at least
// 8, level-scheduled otherwise.
SimplifyStrategy choose_strategy(ExprId id, const ExprPool& pool);
// The chosen schedule with {no facts, 100 iterations, no expansion}.
ParallelResult simplify_auto(ExprId id, ExprPool& pool);

// Distinct nodes reachable through the traversed children, and the root's
// height (leaves 0).
struct Shape {
  std::uint64_t nodes = 0;
  std::uint32_t height = 0;
};
Shape expression_shape(ExprId id, const ExprPool& pool);

}  // namespace dispatch

}  // namespace vantorel
