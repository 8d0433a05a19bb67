#pragma once
// Hybrid systems: an ODE with discrete events. An event has a guard (it
// fires when the guard crosses zero), the direction of crossing it reacts
// to, and a reset map of new values. These are containers with their
// displays: nothing here detects crossings or applies resets.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ode/ode.hpp"

namespace vantorel::ode {

enum class EventDirection : std::int8_t { Falling = -1, Either = 0, Rising = 1 };

struct Event {
  std::string name;
  std::vector<std::pair<ExprId, ExprId>> reset_map;  // (variable, new value), in the caller's order
  ExprId condition;
  EventDirection direction = EventDirection::Either;

  // Direction Either.
  static Event make(std::string name, ExprId condition, std::vector<std::pair<ExprId, ExprId>> reset_map);
  // "event 'name' ↕ [condition]: v := value, …" ("no reset" for an empty
  // map; ↑ rising, ↓ falling).
  std::string fmt_display(const ExprPool& pool) const;
};

struct HybridODE {
  ODE ode;
  std::vector<Event> events;  // in the order they were added

  static HybridODE make(ODE ode) { return HybridODE{std::move(ode), {}}; }
  // The same system with `event` appended.
  HybridODE add_event(Event event) &&;
  // The events' guards, in event order.
  IdList guards() const;
  // "Continuous dynamics:", the ODE's lines, then "Events:" and one line
  // "  event …" per event when there is any; no trailing newline.
  std::string fmt_display(const ExprPool& pool) const;
};

}  // namespace vantorel::ode
