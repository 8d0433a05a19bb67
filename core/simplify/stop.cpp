#include "core/simplify/stop.hpp"

namespace vantorel::rules {

namespace {

// TEMPORARY: the budget module has not landed; until it does no run is
// cancelled and no budget is charged. These two functions are the only
// contact with it.
bool cancel_requested() { return false; }
bool charge_step_fails() { return false; }

}  // namespace

StopSignal::StopSignal() : owner_(std::this_thread::get_id()) {}

bool StopSignal::check() {
  if (stopped()) return true;
  bool stop = cancel_requested();
  if (!stop && std::this_thread::get_id() == owner_) stop = charge_step_fails();
  if (stop) stopped_.store(true, std::memory_order_relaxed);
  return stop;
}

bool StopSignal::check_iteration() { return check(); }
bool StopSignal::check_rewrite() { return check(); }

}  // namespace vantorel::rules
