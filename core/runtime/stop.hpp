#pragma once
// When a long engine run must stop early: the process-wide cancellation
// flag, or the budget of the thread that started the run. The run's owner is
// charged budget steps; work on other threads (stack segments, pool workers)
// counts its steps for the owner and watches the flag and the deadline.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace vantorel::runtime {

class StopSignal {
 public:
  // Records the calling thread as the run's owner, and the wall-clock
  // deadline of its budget if it has one.
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Before each iteration: the cancellation flag, then one budget step.
  // True when the run must stop (and from then on stopped() is true).
  bool check_iteration();
  // After each rewrite at a node: the same checks. The budget lives on the
  // owner's stack, so on a stack-segment thread the step is only counted, and
  // charged when the owner checks next; the cancellation flag and the
  // owner's deadline are looked at on every thread.
  bool check_rewrite();
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Ends the run for a reason of the engine's own (a node that keeps being
  // rewritten).
  void halt() { stopped_.store(true, std::memory_order_relaxed); }

 private:
  bool check();
  std::thread::id owner_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::atomic<std::uint64_t> uncharged_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace vantorel::runtime
