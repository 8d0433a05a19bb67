#pragma once
// The modular route needs the rational run's production order only for the
// basis it returns, and one mirrored run modulo a prime gives that order.
// The run shares nothing with the lifting and the proof, so it goes on a
// helper thread while they run (when the task pool has more than one
// thread; otherwise it runs when its result is asked for), under a copy of
// the caller's budget frame: the same clock, limits and cancellation.
#include <atomic>
#include <exception>
#include <expected>
#include <optional>
#include <thread>
#include <vector>

#include "core/poly/groebner/modp.hpp"

namespace vantorel::groebner::modular {

class OrderRun {
 public:
  // Starts the mirrored run of the images modulo the field's prime.
  OrderRun(const Ring& ring, const modp::Field& f, std::vector<modp::ModPoly> images);
  // A run whose result was not taken is abandoned (it stops at its next
  // pair) and waited for.
  ~OrderRun();
  OrderRun(const OrderRun&) = delete;
  OrderRun& operator=(const OrderRun&) = delete;

  ulong prime() const { return f_.p; }
  // The run's result, once: waits for it, and from then on its steps count
  // in the caller's frame (a total past the step limit is a stop).
  std::expected<std::vector<modp::ModPoly>, BudgetExceeded> take();

 private:
  const Ring& ring_;
  const modp::Field f_;
  std::vector<modp::ModPoly> images_;
  std::atomic<bool> abandon_{false};
  budget::Handover hand_;
  std::uint64_t start_ = 0;
  std::optional<std::expected<std::vector<modp::ModPoly>, BudgetExceeded>> result_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace vantorel::groebner::modular
