// The choice between the two parallel schedules.
#include "core/runtime/task_arena.hpp"
#include "core/simplify/parallel.hpp"

namespace vantorel::dispatch {

namespace {
constexpr unsigned kMinForkJoinThreads = 8;
constexpr double kMinNodesPerLevel = 8.0;
}  // namespace

std::string_view strategy_name(SimplifyStrategy s) {
  return s == SimplifyStrategy::ForkJoin ? "fork_join" : "level_scheduled";
}

SimplifyStrategy choose_strategy(ExprId id, const ExprPool& pool) {
  // The thread count is tested first, so a small arena never pays for the shape computation.
  if (runtime::arena_threads() < kMinForkJoinThreads) return SimplifyStrategy::LevelScheduled;
  const Shape shape = expression_shape(id, pool);
  std::uint32_t levels = shape.height + 1;  // wraps to 0 at the saturated height
  // The wrapped count becomes 1 so that the division below has a nonzero divisor.
  if (levels == 0) levels = 1;
  // 40 nodes of height 4 make 5 levels and 8.0 nodes per level, which is enough for ForkJoin; 39
  // nodes give 7.8 and go to LevelScheduled.
  const double per_level = static_cast<double>(shape.nodes) / static_cast<double>(levels);
  return per_level >= kMinNodesPerLevel ? SimplifyStrategy::ForkJoin : SimplifyStrategy::LevelScheduled;
}

ParallelResult simplify_auto(ExprId id, ExprPool& pool) {
  return choose_strategy(id, pool) == SimplifyStrategy::ForkJoin ? rules::simplify_par_entry(id, pool)
                                                                 : redex::simplify_redex(id, pool);
}

}  // namespace vantorel::dispatch
