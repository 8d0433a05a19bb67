#pragma once
// Deep recursion on stack segments.
//
// A recursive engine passes every node step through a guard that measures how
// much of the current thread's stack the recursion has used. When a limit is
// reached, the rest of that subtree continues on another thread with a 16 MiB
// stack while the caller waits; segments nest, so any nesting depth is safe.
// Exceptions (panics included) thrown on a segment continue in the caller
// unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace vantorel::runtime {

// The guard's record, one per thread.
struct StackBudget {
  std::uintptr_t base = 0;           // highest stack address the guard saw (0: none yet)
  std::size_t budget_bytes = 0;      // bytes below `base` the recursion may use
  std::size_t depth = 0;             // guarded node steps open on this thread
  std::size_t max_depth = 0;         // the most that may be open
};

inline constexpr std::size_t kThreadBudgetBytes = 512 * 1024;
inline constexpr std::size_t kThreadMaxDepth = 32;
// AddressSanitizer's redzones make every frame several times larger, so the
// recursions that walk a segment without a guard need a larger stack there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSegmentStackBytes = 64 * 1024 * 1024;
#else
inline constexpr std::size_t kSegmentStackBytes = 16 * 1024 * 1024;
#endif
inline constexpr std::size_t kSegmentBudgetBytes = 12 * 1024 * 1024;
inline constexpr std::size_t kSegmentMaxDepth = 768;

// This thread's record (every thread starts with the thread defaults).
StackBudget& current_budget();

// Runs `body` on a thread with a 16 MiB stack whose record starts as a
// segment's, and waits for it. The segment works under the caller's budget
// frame (its steps count there) and a stop it parks is parked in the caller. Finished segment threads are parked for reuse
// (at most 16), so `body` must leave other thread-local state as it found it.
// When the address space (less the budget probe's reserve) cannot hold one
// more segment stack, or the system has no room for the thread, it panics
// with the E-BUDGET-005 text of BudgetExceeded, which the Python boundary
// raises as that budget error; any other failure to create the thread panics
// with "failed to spawn stack segment for deep recursion: <system error>".
void run_on_segment(const std::function<void()>& body);

// Bounds the number of malloc arenas of the process (once; the module calls
// it when it loads). A deep recursion keeps one segment thread per few
// hundred levels alive at once, and glibc would give each its own arena:
// 64 MiB of address space apiece, kept for the life of the process, so that
// after one deep call shallow ones met the address-space limit. Left alone
// when the environment sets the bound itself.
void bound_malloc_arenas();

// Segments opened by this process so far (for tests and diagnostics).
std::uint64_t segments_opened();

// One guarded step: opens it on this thread when the record's limits allow
// (measured from the caller's frame), and closes it when destroyed.
class StepGuard {
 public:
  StepGuard();
  ~StepGuard();
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;
  // False: the limits are reached and the step belongs on a segment.
  bool on_this_thread() const { return entered_; }

 private:
  bool entered_;
};

// A node step through the guard: `step()` on this thread while the limits
// allow, else `on_segment()` on a new segment while this thread waits.
template <class Step, class OnSegment>
auto guarded(Step&& step, OnSegment&& on_segment) -> decltype(step()) {
  {
    StepGuard guard;
    if (guard.on_this_thread()) return step();
  }
  decltype(step()) result{};
  run_on_segment([&] { result = on_segment(); });
  return result;
}
template <class Step>
auto guarded(Step&& step) -> decltype(step()) {
  return guarded(step, step);
}

}  // namespace vantorel::runtime
