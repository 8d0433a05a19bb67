/*
 * Leaving, taking and testing a report share one thread-local array of optionals, indexed by slot.
 */
#include "core/common/error_reports.hpp"

#include <array>
#include <utility>

namespace vantorel::errors {
namespace {

// DecompositionRefusal must keep the highest value, or a larger slot would index past the array.
constexpr std::size_t kSlots = static_cast<std::size_t>(ReportSlot::DecompositionRefusal) + 1;

std::array<std::optional<Report>, kSlots>& slots() {
  thread_local std::array<std::optional<Report>, kSlots> pending;
  return pending;
}

}  // namespace

void leave_report(ReportSlot slot, Report report) {
  slots()[static_cast<std::size_t>(slot)] = std::move(report);
}

std::optional<Report> take_report(ReportSlot slot) {
  // Moving from an optional leaves it engaged, so storing nullopt is what empties the slot.
  return std::exchange(slots()[static_cast<std::size_t>(slot)], std::nullopt);
}

bool has_report(ReportSlot slot) { return slots()[static_cast<std::size_t>(slot)].has_value(); }

}  // namespace vantorel::errors
