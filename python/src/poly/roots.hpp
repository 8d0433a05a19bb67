#pragma once
// Real roots and partial fractions from Python: real_roots, refine_root,
// the RootInterval class and its list builder (shared with cad_lift), and
// apart.
#include <Python.h>

#include <vector>

#include "core/poly/real_roots.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

PyUnaryFn py_root_interval_lo, py_root_interval_hi, py_root_interval_repr;
PyArgsFn py_root_interval_lo_exact, py_root_interval_hi_exact;

// One engine RootInterval; immutable, no constructor.
struct PyRootInterval {
  RootInterval interval;

  static constexpr MethodRow kMethods[] = {
      {"lo_exact", "()", &py_root_interval_lo_exact,
       "The exact lower bound as (numerator_str, denominator_str)."},
      {"hi_exact", "()", &py_root_interval_hi_exact,
       "The exact upper bound as (numerator_str, denominator_str)."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"lo", &py_root_interval_lo, "The lower end rounded to the nearest double."},
      {"hi", &py_root_interval_hi, "The upper end rounded to the nearest double."},
  };
  static constexpr SlotTable kSlots{.repr = &py_root_interval_repr, .str = &py_root_interval_repr};
};

// A new list with one RootInterval object per engine interval, in order.
PyResult root_intervals_to_pylist(const std::vector<RootInterval>& intervals);

PyArgsFn py_real_roots, py_refine_root, py_apart;

}  // namespace vantorel::py
