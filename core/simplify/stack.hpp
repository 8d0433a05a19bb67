#pragma once
// Deep recursion on stack segments.
//
// Every node step of the engine passes a guard that measures how much of the
// current thread's stack the recursion has used. When a limit is reached, the
// rest of that subtree continues on another thread with a 16 MiB stack while
// the caller waits; segments nest, so any nesting depth is safe. Exceptions
// (panics included) thrown on a segment continue in the caller unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/kernel/expr.hpp"

namespace vantorel {
namespace rules {
struct RunContext;
}

namespace stack {

// The guard's record, one per thread.
struct StackBudget {
  std::uintptr_t base = 0;           // highest stack address the guard saw (0: none yet)
  std::size_t budget_bytes = 0;      // bytes below `base` the recursion may use
  std::size_t depth = 0;             // guarded node steps open on this thread
  std::size_t max_depth = 0;         // the most that may be open
};

inline constexpr std::size_t kThreadBudgetBytes = 512 * 1024;
inline constexpr std::size_t kThreadMaxDepth = 32;
inline constexpr std::size_t kSegmentStackBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kSegmentBudgetBytes = 12 * 1024 * 1024;
inline constexpr std::size_t kSegmentMaxDepth = 768;

// This thread's record (every thread starts with the thread defaults).
StackBudget& current_budget();

// One engine node step, on this thread when the limits allow, else on a new
// segment.
ExprId simplify_node_guarded(rules::RunContext& ctx, ExprId id);

// Runs `body` on a thread with a 16 MiB stack whose record starts as a
// segment's, and waits for it. Finished segment threads are parked for reuse
// (at most 16), so `body` must leave other thread-local state as it found it.
// Panics with "failed to spawn stack segment for deep recursion: <system
// error>" when a thread cannot be created.
void run_on_segment(const std::function<void()>& body);

// Segments opened by this process so far (for tests and diagnostics).
std::uint64_t segments_opened();

}  // namespace stack
}  // namespace vantorel
