#pragma once
// Per-thread reports that an engine leaves beside the plain error it returns.
//
// When the Python boundary converts that error, the report (if one is
// pending on the same thread) replaces the family's row for the variant it
// belongs to, and its text becomes the message. Taking a report empties its
// slot; a report that no conversion asks for stays until it is taken or
// replaced by a newer one.
#include <cstdint>
#include <optional>
#include <string>

#include "core/common/error_catalogue.hpp"

namespace vantorel::errors {

struct Report {
  std::string text;       // the display text, used as the exception's message
  std::uint8_t flag = 0;  // selects the row of the report's family (see Family)
};

// Leaves a report on this thread, replacing one of the same slot.
void leave_report(ReportSlot slot, Report report);
// Takes this thread's report of that slot; nothing when none is pending.
std::optional<Report> take_report(ReportSlot slot);
bool has_report(ReportSlot slot);

}  // namespace vantorel::errors
