/*
 * Declares the Python face of the primitive registry: a struct that owns one engine registry by
 * value, with constexpr tables that map the Python names to the functions declared above it. The
 * constructor and the static default_registry() both start from the engine's default registry, and
 * the other methods only read from it.
 */
#pragma once
// The PrimitiveRegistry class: which primitives the system knows and the
// capabilities of each. Every construction builds and probes a registry of
// its own; instances never change afterwards.
#include <Python.h>

#include "core/primitive/registry.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

// Declared ahead of the struct because its tables need the addresses of these functions at compile
// time.
PyConstructFn py_registry_new;
PyArgsFn py_registry_default, py_registry_is_registered, py_registry_capabilities,
    py_registry_coverage_report, py_registry_coverage_report_markdown;
PyUnaryFn py_registry_repr;

struct PyPrimitiveRegistry {
  // Held by value, so two Python objects do not share a registry and each frees its own.
  PrimitiveRegistry registry;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr ConstructImpl kConstruct = &py_registry_new;
  static constexpr MethodRow kMethods[] = {
      {"default_registry", "()", &py_registry_default,
       "A new registry of the built-in primitives, probed afresh (the same as the constructor).",
       MethodRow::kStatic},
      {"capabilities", "(name)", &py_registry_capabilities,
       "The eight capabilities of the primitive `name` as a dict of bools; all False for a "
       "name that is not registered."},
      {"is_registered", "(name)", &py_registry_is_registered,
       "Whether a primitive is registered under exactly this name (case-sensitive)."},
      {"coverage_report_markdown", "()", &py_registry_coverage_report_markdown,
       "The coverage report as a Markdown table, one row per primitive."},
      {"coverage_report", "()", &py_registry_coverage_report,
       "One dict per primitive, sorted by name: its \"name\" and its eight capabilities."},
  };
  // repr gives the number of primitives, not their names; coverage_report lists those.
  static constexpr SlotTable kSlots{.repr = &py_registry_repr};
};

}  // namespace vantorel::py
