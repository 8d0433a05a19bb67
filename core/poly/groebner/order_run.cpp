// The mirrored run of the modular route on a helper thread.
#include "core/poly/groebner/order_run.hpp"

#include <system_error>

#include "core/runtime/task_arena.hpp"

namespace vantorel::groebner::modular {

// Runs one basis computation on a helper thread when the arena has more than one, and otherwise
// defers it to take(). A joinable thread_ marks which case holds. The destructor abandons a run
// nobody took. The ring must outlive the object, and take() may be called only once, since it
// consumes the images or the result.
OrderRun::OrderRun(const Ring& ring, const modp::Field& f, std::vector<modp::ModPoly> images)
    : ring_(ring), f_(f), images_(std::move(images)) {
  if (runtime::arena_threads() <= 1) return;
  hand_ = budget::hand_over();
  start_ = hand_.frame ? hand_.frame->steps_taken : 0;
  try {
    thread_ = std::thread([this] {
      budget::Adopted scope(hand_);
      try {
        result_ = modp::basis(ring_, f_, std::move(images_), &abandon_);
      } catch (...) {
        // An exception escaping a thread function would end the program, so take() rethrows it.
        error_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the run waits for take().
  }
}

OrderRun::~OrderRun() {
  if (!thread_.joinable()) return;
  // Set before the join, which would otherwise wait for the whole run.
  abandon_.store(true, std::memory_order_relaxed);
  thread_.join();
}

std::expected<std::vector<modp::ModPoly>, BudgetExceeded> OrderRun::take() {
  if (!thread_.joinable()) return modp::basis(ring_, f_, std::move(images_));
  thread_.join();
  if (error_) std::rethrow_exception(error_);
  if (hand_.frame) {
    const budget::Handover now = budget::hand_over();
    // With start_ 100, the helper at 160 and the caller now at 130, the total is 130 + 60 = 190.
    const std::uint64_t total = (now.frame ? now.frame->steps_taken : 0) + (hand_.frame->steps_taken - start_);
    hand_.frame->steps_taken = total;
    if (result_->has_value() && hand_.frame->max_steps && total > *hand_.frame->max_steps)
      result_ = std::unexpected(BudgetExceeded(budget::stop::StepLimit{*hand_.frame->max_steps, total}));
  }
  budget::take_back(std::move(hand_));
  return std::move(*result_);
}

}  // namespace vantorel::groebner::modular
