/*
 * Declares the validated-bounds entry points and the two result classes that they hand to Python.
 * Each class is a plain struct of results plus constexpr tables that name its methods, properties
 * and slots. The tables take the addresses of the accessor functions, so those are declared ahead
 * of the struct that lists them. The structs are filled once by the entry points and afterwards
 * only read through the accessors.
 */
#pragma once
// The validated-bounds functions and their result classes.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/members.hpp"

namespace vantorel::py {

PyArgsFn py_bound_on_box, py_verified_sign, py_verified_no_roots, py_verified_integral, py_bounds_supported;

// These take `self` alone, which is what property rows and the repr slot point to; `contains` has
// an argument and so uses the other signature.
PyUnaryFn py_enclosure_lower, py_enclosure_upper, py_enclosure_budget_exhausted,
    py_enclosure_subdivisions, py_enclosure_width, py_enclosure_repr;
PyArgsFn py_enclosure_contains;

// A rigorous enclosure: the true value lies in [lower, upper], both rounded
// outward to doubles. Never changed after creation.
struct PyEnclosure {
  // Field order matters: the engine's result is turned into this struct by position, and swapping
  // the two doubles would still compile while reversing the interval.
  double lower = 0, upper = 0;
  bool budget_exhausted = false;
  std::uint64_t subdivisions = 0;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"contains", "(v)", &py_enclosure_contains, "True if `v` is inside the rigorous enclosure."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"lower", &py_enclosure_lower, "The lower end, rounded towards -inf."},
      {"upper", &py_enclosure_upper, "The upper end, rounded towards +inf."},
      {"budget_exhausted", &py_enclosure_budget_exhausted,
       "True when the engine stopped before reaching `tol` (subdivision limit, budget or cancellation); "
       "the enclosure is still a true outer bound."},
      {"subdivisions", &py_enclosure_subdivisions, "The number of subdivisions the engine used."},
      {"width", &py_enclosure_width, "upper - lower."},
  };
  static constexpr SlotTable kSlots{.repr = &py_enclosure_repr};
};

PyUnaryFn py_support_supported, py_support_blocker, py_support_functions, py_support_detail, py_support_repr;
PyArgsFn py_support_as_dict;
PyExpected<int> py_support_bool(PyObject* self);

// Whether the Taylor-model evaluator has a rule for every construct of an
// expression. Never changed after creation.
struct PyBoundsSupport {
  // Empty means supported. There is no separate flag, so the verdict cannot drift from the
  // blocker.
  std::optional<std::string> blocker;
  std::vector<std::string> functions;
  std::string detail;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"as_dict", "()", &py_support_as_dict, "The verdict as a plain dict, for logging and JSON."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"supported", &py_support_supported, "True exactly when `blocker` is None."},
      {"blocker", &py_support_blocker,
       "The first construct without a rigorous Taylor-model rule (for example \"function `floor`\"), or None."},
      {"functions", &py_support_functions,
       "Every function of the expression without a Taylor-model rule, sorted, without repeats (a new list "
       "each time); empty when the blocker is a node kind rather than a function."},
      {"detail", &py_support_detail, "One sentence saying what the verdict means for the bounds."},
  };
  // Without the truth slot Python would treat every instance as true; with it, `if support:`
  // follows the verdict.
  static constexpr SlotTable kSlots{.repr = &py_support_repr, .truth = &py_support_bool};
};

}  // namespace vantorel::py
