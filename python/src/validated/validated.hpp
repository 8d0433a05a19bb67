#pragma once
// The validated-bounds functions and their result classes.
#include <Python.h>

#include <cstdint>

#include "frame/members.hpp"

namespace vantorel::py {

PyArgsFn py_bound_on_box, py_verified_sign, py_verified_no_roots, py_verified_integral;

PyUnaryFn py_enclosure_lower, py_enclosure_upper, py_enclosure_budget_exhausted,
    py_enclosure_subdivisions, py_enclosure_width, py_enclosure_repr;
PyArgsFn py_enclosure_contains;

// A rigorous enclosure: the true value lies in [lower, upper], both rounded
// outward to doubles. Never changed after creation.
struct PyEnclosure {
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

}  // namespace vantorel::py
