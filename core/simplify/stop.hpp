#pragma once
// When a simplification run must stop early: the process-wide cancellation
// flag, or the budget of the thread that started the run.
#include <atomic>
#include <thread>

namespace vantorel::rules {

class StopSignal {
 public:
  // Records the calling thread as the run's owner.
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Before each iteration: the cancellation flag, then one budget step.
  // True when the run must stop (and from then on stopped() is true).
  bool check_iteration();
  // After each rewrite at a node: the same checks. On a stack-segment thread
  // the budget is the owner's and lives on the owner's stack, so only the
  // cancellation flag is looked at there.
  bool check_rewrite();
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Ends the run for a reason of the engine's own (a node that keeps being
  // rewritten).
  void halt() { stopped_.store(true, std::memory_order_relaxed); }

 private:
  bool check();
  std::thread::id owner_;
  std::atomic<bool> stopped_{false};
};

}  // namespace vantorel::rules
