#include "core/runtime/stop.hpp"

#include "core/budget/budget.hpp"

namespace vantorel::runtime {

StopSignal::StopSignal() : owner_(std::this_thread::get_id()) {
  if (auto frame = budget::top_frame(); frame && frame->wall) deadline_ = frame->started + *frame->wall;
}

bool StopSignal::check() {
  if (stopped()) return true;
  bool stop = budget::is_cancelled();
  if (!stop && std::this_thread::get_id() == owner_) {
    // Steps counted on segments first, then this one; any budget error ends
    // the run (the error itself is not passed on: simplification never fails).
    for (std::uint64_t n = uncharged_.exchange(0, std::memory_order_relaxed); n > 0 && !stop; --n) {
      stop = !budget::check_step();
    }
    // The last one is the full check, so the memory limit is watched too.
    if (!stop) stop = !budget::check();
  } else if (!stop) {
    uncharged_.fetch_add(1, std::memory_order_relaxed);
    stop = deadline_ && std::chrono::steady_clock::now() >= *deadline_;
  }
  if (stop) halt();
  return stop;
}

bool StopSignal::check_iteration() { return check(); }
bool StopSignal::check_rewrite() { return check(); }

}  // namespace vantorel::runtime
