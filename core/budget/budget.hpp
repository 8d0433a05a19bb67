#pragma once
// Budgets: per-thread limits on wall clock, charged steps and exact-arithmetic
// memory, and the process-wide cancellation flag.
//
// A caller pushes a frame with its limits; engines call `budget::check_step`
// in inner loops and `budget::check` at coarser points, and pass any
// `BudgetExceeded` they get back to their caller unchanged. Only the top frame
// of the calling thread counts: work handed to other threads runs unlimited
// unless those threads push frames of their own, except a helper that runs
// part of the caller's computation while the caller waits (see Handover).
// Cancellation and the count of live GMP/MPFR bytes are shared by all
// threads; the bytes a thread adds to expression pools count in that
// thread's frames (and a helper's in the frame it runs for).
#include <chrono>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/error_family.hpp"

namespace vantorel {
namespace budget {

using Duration = std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

// The limits of one frame as the caller gives them; absent fields do not limit.
struct Budget {
  std::optional<std::uint64_t> max_steps = {};
  std::optional<std::uint64_t> seed = {};
  std::optional<Duration> wall = {};  // measured from the push
  // Bytes allowed above the level at the push: live exact-arithmetic
  // blocks plus the pool nodes this thread adds; engines ask before they
  // grow a large buffer of their own (check_room).
  std::optional<std::uint64_t> max_bytes = {};
};

// One entry of a thread's budget stack.
struct BudgetFrame {
  std::optional<std::uint64_t> max_steps;
  std::optional<std::uint64_t> seed;
  std::optional<std::uint64_t> max_bytes;
  std::optional<Duration> wall;
  Clock::time_point started;
  std::uint64_t steps_taken = 0;
  std::uint64_t gmp_baseline = 0;
  // memory::charged_on_thread() at the push (wrapping arithmetic).
  std::uint64_t charged_baseline = 0;
};

// Why a budgeted computation stopped: the rows of errors_budget.def, in code
// order (E-BUDGET-001 … 005).
namespace stop {
struct WallClock {
  Duration limit, elapsed;
  std::tuple<std::string, std::string> fields() const;  // both as format_duration writes them
  bool operator==(const WallClock&) const = default;
};
struct StepLimit {
  std::uint64_t limit, taken;
  auto fields() const { return std::tuple(limit, taken); }
  bool operator==(const StepLimit&) const = default;
};
struct MemoryLimit {
  std::uint64_t limit, used;
  auto fields() const { return std::tuple(limit, used); }
  bool operator==(const MemoryLimit&) const = default;
};
struct AddressSpace {
  std::uint64_t mapped, limit, reserve;
  auto fields() const { return std::tuple(mapped, limit, reserve); }
  bool operator==(const AddressSpace&) const = default;
};
}  // namespace stop

#define VANTOREL_ERROR_TYPE BudgetExceeded
#define VANTOREL_ERROR_ROWS "core/common/errors_budget.def"
#define VANTOREL_ERROR_NS stop
#define VANTOREL_ERROR_FAMILY Budget
#include "core/common/error_family_type.inc"
};

// Success, or the reason to stop.
using Status = std::expected<void, BudgetExceeded>;

// An allocation of GMP, MPFR or FLINT that the memory limit (E-BUDGET-004)
// or the system (E-BUDGET-005) refused, thrown from inside the library call
// that asked for it. A std::bad_alloc, so code that copes with running out
// of memory copes with it too; the Python boundary raises the budget error.
class AllocationRefused : public std::bad_alloc {
 public:
  explicit AllocationRefused(BudgetExceeded stop) : stop_(std::move(stop)), text_(stop_.message()) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const BudgetExceeded& stop() const { return stop_; }

 private:
  BudgetExceeded stop_;
  std::string text_;
};

// "1.5s", "250ms", "12.5µs", "7ns": the largest unit that keeps an integer
// part of at least 1, the fraction without trailing zeros.
std::string format_duration(Duration d);

// ---- the per-thread stack ----------------------------------------------------
// Pushes a frame started now. With max_bytes it first installs the GMP
// counting hooks (once per process).
void push_budget(const Budget& b);
// Pops the top frame; nothing happens on an empty stack.
void pop_budget();
bool is_budget_active();
std::size_t depth();
std::optional<std::uint64_t> budget_seed();
// Bytes counted against the top frame's memory limit: live exact-arithmetic
// bytes above its baseline plus pool bytes this thread added since the push
// (0 without a frame).
std::uint64_t bytes_used();
// A copy of the top frame, for inspection.
std::optional<BudgetFrame> top_frame();

// Pushes on construction, pops on destruction (same thread).
class Scope {
 public:
  explicit Scope(const Budget& b) { push_budget(b); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { pop_budget(); }
};

// ---- checks ------------------------------------------------------------------
// The cheap check of inner loops: wall clock, then one charged step. Looks at
// neither the cancellation flag nor memory.
Status check_step();
// The steps of n units of work charged at once, as n calls of check_step
// would charge them (the wall clock read once): for work that is known to
// cost n steps before it starts, so a stop it cannot avoid comes before the
// work, with the count the frame would have reached, the step that passes
// the limit included.
Status charge_steps(std::uint64_t n);
// The full check: cancellation (even without a frame), wall clock and steps,
// the memory limit, and every 16th call the address-space probe.
Status check();
// Before an engine grows a buffer of its own by `bytes`: the memory-limit
// stop when the top frame's count plus those bytes would pass its limit.
// Nothing is charged, as the buffer is freed with the call; without a limit
// it always passes.
Status check_room(std::uint64_t bytes);
// Whether the top frame limits memory. A routine whose result has a size it
// can tell before building it works that size out only then, asks for the
// room once (check_room) and runs its arithmetic under a memory::LocalTally,
// so its many short-lived allocations do not each update the shared count.
bool memory_limited();

// ---- handing a computation to a helper thread -----------------------------------
// A thread that runs part of this thread's computation while this one waits
// for it (a stack segment) works under this thread's top frame: the same
// limits, clock and step count, and a stop it parks comes back here.
struct Handover {
  std::optional<BudgetFrame> frame;
  std::optional<BudgetExceeded> trip;
  // Pool bytes charged in the frame so far; the helper adds its own.
  std::uint64_t charged = 0;
};
// On the calling thread: a copy of the top frame (the stop slot stays).
Handover hand_over();
// On the calling thread, after the helper finished: the steps the helper
// took count in the top frame, and a stop it parked is parked here.
void take_back(Handover&& h);
// On the helper thread, for the helper's part: pushes the handed frame (and
// drops a stale parked stop); on destruction writes the steps taken and the
// parked stop back into the handover and pops the frame.
class Adopted {
 public:
  explicit Adopted(Handover& h);
  Adopted(const Adopted&) = delete;
  Adopted& operator=(const Adopted&) = delete;
  ~Adopted();

 private:
  Handover& h_;
};

// ---- cancellation (process-wide) ---------------------------------------------
void request_cancel();
void clear_cancel();
bool is_cancelled();

// ---- trip slot -----------------------------------------------------------------
// Engines whose errors carry only text park the typed stop here before
// returning; the caller at the boundary takes it back out.
std::optional<BudgetExceeded>& trip_slot();
void store_trip(const BudgetExceeded& e);
std::optional<BudgetExceeded> take_pending_error();
// The full check for an engine whose own errors cannot carry a stop: true
// when it must stop, with the stop parked here for the boundary to raise.
bool parked_stop();

}  // namespace budget

using budget::Budget;
using budget::BudgetExceeded;

}  // namespace vantorel
