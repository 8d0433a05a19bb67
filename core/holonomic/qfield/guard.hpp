#pragma once
// The work guard of the integer gcds: a per-thread switch that a long search
// arms so that every gcd it triggers counts its work, consults the budget and
// refuses operands beyond a size ceiling.
//
// Not armed (the state every thread starts in), `probe` returns false at once:
// no counting, no budget check, no ceiling. Armed, the first stop is parked in
// the thread's stop slot and every later probe reports it, so the gcds of the
// scope answer 1 without work; the arming caller takes the stop after each unit
// of work and discards what was computed after it. After a ceiling's trip the
// probes still consult the budget (the unit of work goes on, on unreduced
// fractions), and a budget stop replaces the ceiling's record.
#include <cstdint>
#include <optional>
#include <variant>

#include "core/budget/budget.hpp"

namespace vantorel {

namespace qfield_stop {
struct BudgetStop {
  BudgetExceeded error;
  bool operator==(const BudgetStop&) const = default;
};
// The combined size of the operands of one step.
struct SizeCeiling {
  std::uint64_t size;
  bool operator==(const SizeCeiling&) const = default;
};
// The probe count that passed the ceiling.
struct ProbeCeiling {
  std::uint64_t probes;
  bool operator==(const ProbeCeiling&) const = default;
};
}  // namespace qfield_stop

// Why an armed guard tripped.
using QfieldStop =
    std::variant<qfield_stop::BudgetStop, qfield_stop::SizeCeiling, qfield_stop::ProbeCeiling>;

namespace qfield {

inline constexpr std::uint64_t kSizeCeiling = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kProbeCeiling = 2'000'000;

// Sizes add up saturating at 2^64 − 1.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// One per thread. Armed exactly when `armed` is 1; `probes` counts since
// arming and saturates.
struct work_guard {
  std::uint64_t armed = 0;
  std::uint64_t probes = 0;
  bool operator==(const work_guard&) const = default;
};
// The name the q-holonomic engines use for the same guard.
using guard = work_guard;

// This thread's guard state.
work_guard current_guard();
// Overwrites this thread's guard state and empties the stop slot.
void set_guard(work_guard state);
// This thread's stop slot; the guard has tripped when it is not empty.
std::optional<QfieldStop>& stop_slot();
inline std::optional<QfieldStop>& trip_slot() { return stop_slot(); }
// The slot's content; the slot is left empty.
std::optional<QfieldStop> take_stop();
bool is_armed();

// True when the work must stop. Counts one probe, then tests in this order
// the probe ceiling, the budget (one `budget::check`) and the size.
bool probe(std::uint64_t size);
// The probe at the entry of a gcd: the same without the size test.
bool entry_probe();
// The checkpoint of the long products of an armed scope: true when a budget
// stop is parked, or when one budget check fails now (its stop is then
// parked, over a ceiling's record: the stop is the truer outcome). Counts no
// probe. A ceiling's trip alone answers false: the gcds of a tripped guard
// still give correct (unreduced) values, a product cut short would not, so
// only a stop, after which the arming caller ends, may cut one short.
// Not armed, false at once.
bool budget_stopped();

// The arming protocol as a scope: saves the guard, arms it with 0 probes and
// an empty slot, and restores the saved state on every way out.
class ArmedScope {
 public:
  ArmedScope() : saved_(current_guard()) { set_guard(work_guard{1, 0}); }
  ArmedScope(const ArmedScope&) = delete;
  ArmedScope& operator=(const ArmedScope&) = delete;
  ~ArmedScope() { set_guard(saved_); }

 private:
  work_guard saved_;
};

}  // namespace qfield
}  // namespace vantorel
