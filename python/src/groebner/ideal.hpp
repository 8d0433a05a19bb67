#pragma once
// Ideals from Python: radical, primary_decomposition and the
// PrimaryComponent class.
#include <Python.h>

#include "core/ideal/ideal.hpp"
#include "core/kernel/expr.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_radical, py_primary_decomposition;

PyArgsFn py_primary_component_primary, py_primary_component_associated_prime;
PyUnaryFn py_primary_component_repr;

// Never changed after creation; only primary_decomposition makes them.
struct PyPrimaryComponent {
  PrimaryComponent component;
  IdList vars;  // the variables of the call, in order
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"primary", "()", &py_primary_component_primary, "Gröbner basis of the primary component."},
      {"associated_prime", "()", &py_primary_component_associated_prime,
       "Gröbner basis of the associated prime (√Q)."},
  };
  static constexpr SlotTable kSlots{.repr = &py_primary_component_repr};
};

}  // namespace vantorel::py
