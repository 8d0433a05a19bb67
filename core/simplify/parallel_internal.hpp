#pragma once
// What the parallel schedules share: the stop of a run, the traversed
// children of a node and rebuilding a node from new children, and the end
// of a run. Internal to the simplifier.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "core/runtime/task_arena.hpp"
#include "core/simplify/engine_internal.hpp"
#include "core/simplify/parallel.hpp"

namespace vantorel::parallel_detail {

// The stop of one parallel run. Made on the calling thread (the owner),
// whose budget the run spends; read by every thread of the run.
class RunStop {
 public:
  RunStop();
  // The engine's stop signal, for rules::apply_rules_at_node: it counts
  // rewrites against the owner's budget.
  runtime::StopSignal& signal() { return signal_; }
  bool stopped() const { return signal_.stopped(); }
  // Any thread, between tasks: the cancellation flag and the owner's wall
  // clock. True when the run must end.
  bool poll();
  // The owner, before each iteration: cancellation and one budget step.
  bool check_iteration();
  // The owner, between levels: poll, and the exact-arithmetic memory limit.
  bool check_level();
  // After the run stopped: why, or nothing when the engine's own limit on
  // rewrites at one node ended it (a normal result, as in the engine).
  std::optional<BudgetExceeded> error();

 private:
  void record(BudgetExceeded e);
  runtime::StopSignal signal_;
  std::optional<budget::BudgetFrame> frame_;
  std::mutex mutex_;
  std::optional<BudgetExceeded> error_;
};

// Calls f(child) for every child the engine rewrites, in order: all of
// Add, Mul, Func and Predicate; base then exponent of Pow; the values and
// the default of Piecewise; the body of Forall and Exists; the argument of
// BigO; none for leaves and RootSum.
template <class F>
void for_each_traversed_child(const ExprData& n, F&& f) {
  switch (n.kind()) {
    case ExprKind::Add: for (ExprId c : n.as<node::Add>().terms) f(c); break;
    case ExprKind::Mul: for (ExprId c : n.as<node::Mul>().factors) f(c); break;
    case ExprKind::Func: for (ExprId c : n.as<node::Func>().args) f(c); break;
    case ExprKind::Predicate: for (ExprId c : n.as<node::Predicate>().args) f(c); break;
    case ExprKind::Pow: f(n.as<node::Pow>().base); f(n.as<node::Pow>().exp); break;
    case ExprKind::Piecewise: {
      const auto& pw = n.as<node::Piecewise>();
      for (const auto& br : pw.branches) f(br.second);
      f(pw.default_value);
      break;
    }
    case ExprKind::Forall: f(n.as<node::Forall>().body); break;
    case ExprKind::Exists: f(n.as<node::Exists>().body); break;
    case ExprKind::BigO: f(n.as<node::BigO>().arg); break;
    default: break;
  }
}

// The node with every traversed child c replaced by map(c) (called once per
// child, in order). It keeps its id when nothing changed and, for sums and
// products, the stored children are in non-decreasing id order; otherwise
// sums and products go through the pool's add and mul and other kinds are
// interned with the new children.
ExprId rebuild_with(ExprPool& pool, ExprId id, const std::function<ExprId(ExprId)>& map);
// The same for a sum or product whose new children are already known.
ExprId rebuild_list(ExprPool& pool, ExprId id, IdList children);

// The end of every run: the conditional pass with the configuration's facts
// and those of the Positive and NonZero symbols of `root`; its steps are
// appended and its value becomes the result's.
void finish_run(SimplifyResult& result, ExprId root, ExprPool& pool, std::vector<SideCondition> facts);

// The passes of one run, inside the task arena: pass(root, steps) gives the
// next root (or nothing to end the run) and its steps, which are appended to
// result. The run ends when the root stops changing, after max_iterations
// passes, or at a stop: a budget stop is the error returned, the engine's
// limit on rewrites at one node a normal end.
template <class Pass>
std::optional<BudgetExceeded> run_passes(std::size_t max_iterations, RunStop& stop, ExprId& root,
                                         SimplifyResult& result, Pass&& pass) {
  std::optional<BudgetExceeded> error;
  runtime::run_in_arena([&] {
    for (std::size_t i = 0; i < max_iterations; ++i) {
      if (stop.check_iteration()) {
        error = stop.error();
        return;
      }
      std::vector<RewriteStep> steps;
      const std::optional<ExprId> next = pass(root, steps);
      if (stop.stopped() && (error = stop.error())) return;
      result.steps.insert(result.steps.end(), std::make_move_iterator(steps.begin()),
                          std::make_move_iterator(steps.end()));
      if (!next || *next == root) return;
      root = *next;
      if (stop.stopped()) return;
    }
  });
  return error;
}

}  // namespace vantorel::parallel_detail
