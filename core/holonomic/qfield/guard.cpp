#include "core/holonomic/qfield/guard.hpp"

namespace vantorel::qfield {
namespace {

struct ThreadGuard {
  work_guard state;
  std::optional<QfieldStop> slot;
};

ThreadGuard& local() {
  thread_local ThreadGuard g;
  return g;
}

// Steps 2 to 5 of a probe; the size test is the caller's.
bool count_and_check() {
  ThreadGuard& g = local();
  if (g.slot) {
    // Tripped by a ceiling, the scope still does work between its probes
    // (products of unreduced fractions): a stop must not wait for its end.
    if (!std::holds_alternative<qfield_stop::BudgetStop>(*g.slot))
      if (auto st = budget::check(); !st) g.slot = qfield_stop::BudgetStop{st.error()};
    return true;
  }
  if (g.state.probes != UINT64_MAX) ++g.state.probes;
  if (g.state.probes > kProbeCeiling) {
    g.slot = qfield_stop::ProbeCeiling{g.state.probes};
    return true;
  }
  if (auto st = budget::check(); !st) {
    g.slot = qfield_stop::BudgetStop{st.error()};
    return true;
  }
  return false;
}

}  // namespace

work_guard current_guard() { return local().state; }

void set_guard(work_guard state) {
  local().state = state;
  local().slot.reset();
}

std::optional<QfieldStop>& stop_slot() { return local().slot; }

std::optional<QfieldStop> take_stop() {
  std::optional<QfieldStop> out = std::move(local().slot);
  local().slot.reset();
  return out;
}

bool is_armed() { return local().state.armed == 1; }

bool probe(std::uint64_t size) {
  if (!is_armed()) return false;
  if (count_and_check()) return true;
  if (size > kSizeCeiling) {
    local().slot = qfield_stop::SizeCeiling{size};
    return true;
  }
  return false;
}

bool entry_probe() { return is_armed() && count_and_check(); }

bool budget_stopped() {
  if (!is_armed()) return false;
  ThreadGuard& g = local();
  if (g.slot && std::holds_alternative<qfield_stop::BudgetStop>(*g.slot)) return true;
  if (auto st = budget::check(); !st) {
    g.slot = qfield_stop::BudgetStop{st.error()};
    return true;
  }
  return false;
}

}  // namespace vantorel::qfield
