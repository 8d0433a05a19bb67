// Hybrid systems and their events.
#include "core/ode/hybrid.hpp"

#include <fmt/format.h>

#include "core/kernel/display.hpp"

namespace vantorel::ode {

Event Event::make(std::string name, ExprId condition, std::vector<std::pair<ExprId, ExprId>> reset_map) {
  // Aggregate order follows the struct, where reset_map comes before condition, unlike the
  // parameters.
  return Event{std::move(name), std::move(reset_map), condition, EventDirection::Either};
}

std::string Event::fmt_display(const ExprPool& pool) const {
  const char* arrow = direction == EventDirection::Rising ? "↑" : direction == EventDirection::Falling ? "↓" : "↕";
  std::string resets;
  for (const auto& [var, value] : reset_map) {
    if (!resets.empty()) resets += ", ";
    resets += fmt::format("{} := {}", to_text(pool, var), to_text(pool, value));
  }
  if (reset_map.empty()) resets = "no reset";
  return fmt::format("event '{}' {} [{}]: {}", name, arrow, to_text(pool, condition), resets);
}

// Consumes the system it is called on, so a named one needs std::move(h).add_event(e) and its
// result kept; calls on temporaries chain.
HybridODE HybridODE::add_event(Event event) && {
  events.push_back(std::move(event));
  // *this is an lvalue even here; without the move the whole system would be copied.
  return std::move(*this);
}

IdList HybridODE::guards() const {
  IdList out;
  // Nothing is filtered or merged, so entry i belongs to events[i] even when two events share a
  // condition.
  for (const Event& e : events) out.push_back(e.condition);
  return out;
}

std::string HybridODE::fmt_display(const ExprPool& pool) const {
  std::string out = "Continuous dynamics:";
  // A system without states or conditions shows no lines of its own.
  if (std::string lines = ode.fmt_display(pool); !lines.empty()) out += "\n" + lines;
  if (!events.empty()) {
    out += "\nEvents:";
    // Each line brings its newline in front, which leaves none at the end of the text.
    for (const Event& e : events) out += "\n  " + e.fmt_display(pool);
  }
  return out;
}

}  // namespace vantorel::ode
