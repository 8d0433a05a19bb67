#pragma once
// A budgeted computation on a helper thread while its caller goes on with
// other work: the modular route runs the mirrored run that fixes the
// production order, and the run modulo the next prime, beside the lifting
// and the proof. The helper works under a copy of the caller's budget
// frame (the same clock, limits and cancellation); when the task pool has
// one thread only, nothing is started and the work runs when its result is
// asked for.
#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/runtime/task_arena.hpp"

namespace vantorel::groebner {

template <class T>
class Background {
 public:
  using Result = std::expected<T, BudgetExceeded>;
  // The work gets a flag it must poll at its budget checks: once set, its
  // result is not wanted and it should return at once (with anything).
  using Work = std::function<Result(const std::atomic<bool>*)>;

  explicit Background(Work work) : work_(std::move(work)) {
    if (runtime::arena_threads() <= 1) return;
    hand_ = budget::hand_over();
    start_ = hand_.frame ? hand_.frame->steps_taken : 0;
    try {
      thread_ = std::thread([this] {
        budget::Adopted scope(hand_);
        try {
          result_ = work_(&abandon_);
        } catch (...) {
          error_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the work waits for take().
    }
  }
  // Work whose result was not taken is abandoned and waited for; its steps
  // and any stop it met are dropped with it.
  ~Background() {
    if (!thread_.joinable()) return;
    abandon_.store(true, std::memory_order_relaxed);
    thread_.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The result, once: waits for it, and from then on the helper's steps
  // count in the caller's frame (a total past the step limit is a stop).
  Result take() {
    if (!thread_.joinable()) return work_(nullptr);
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    if (hand_.frame) {
      const budget::Handover now = budget::hand_over();
      const std::uint64_t total = (now.frame ? now.frame->steps_taken : 0) + (hand_.frame->steps_taken - start_);
      hand_.frame->steps_taken = total;
      if (result_->has_value() && hand_.frame->max_steps && total > *hand_.frame->max_steps)
        result_ = std::unexpected(BudgetExceeded(budget::stop::StepLimit{*hand_.frame->max_steps, total}));
    }
    budget::take_back(std::move(hand_));
    return std::move(*result_);
  }

 private:
  Work work_;
  std::atomic<bool> abandon_{false};
  budget::Handover hand_;
  std::uint64_t start_ = 0;
  std::optional<Result> result_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace vantorel::groebner
