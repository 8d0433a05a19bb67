#pragma once
// Binding records of the classes whose engines have not landed yet.
//
// Each class exists with its name, module, docstring, flags and constructor
// signature (see module_table.cpp) and with its full member tables: every
// method, static method, property and slot is present with its text
// signature and raises NotImplementedError until its engine lands. To build
// a class, move its record out of this file into a header of its own with
// the value, put the implementations into its rows, and include that
// header in module_table.cpp.
#include "classes/pending_slots.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

namespace pending_rows {
constexpr MethodRow method(const char* name, const char* params = "()") {
  return MethodRow{name, params, nullptr};
}
constexpr MethodRow static_method(const char* name, const char* params = "()") {
  return MethodRow{name, params, nullptr, "", MethodRow::kStatic};
}
constexpr PropertyRow property(const char* name) { return PropertyRow{name, nullptr}; }
}  // namespace pending_rows

namespace pr = pending_rows;

// ---- subsystem 21: algebra and domain objects --------------------------------------

}  // namespace vantorel::py
