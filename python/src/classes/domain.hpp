#pragma once
// The Domain class: the domain of a symbol (Real, Complex, Integer, Positive,
// NonNegative, NonZero). Its six members are class attributes; a member
// equals its number and itself, has no order and no hash.
#include <Python.h>

#include "core/kernel/expr.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

PyFactoryFn py_domain_real, py_domain_complex, py_domain_integer, py_domain_positive,
    py_domain_nonnegative, py_domain_nonzero;
PyUnaryFn py_domain_repr, py_domain_str, py_domain_int;
PyCompareFn py_domain_compare;

struct PyDomain {
  Domain value = Domain::Real;

  // Generated with the enumeration: the members, int(), comparison, repr.
  static constexpr AttributeRow kAttributes[] = {
      {"Real", &py_domain_real},         {"Complex", &py_domain_complex},
      {"Integer", &py_domain_integer},   {"Positive", &py_domain_positive},
      {"NonNegative", &py_domain_nonnegative}, {"NonZero", &py_domain_nonzero},
  };
  static constexpr SlotTable kGeneratedSlots{
      .repr = &py_domain_repr, .to_int = &py_domain_int, .richcompare = &py_domain_compare};
  // The method block: both text forms.
  static constexpr SlotTable kSlots{.repr = &py_domain_repr, .str = &py_domain_str};
};

// The class attribute for `d` (a new reference to the stored member object
// once the class exists).
PyResult domain_to_py(Domain d);

}  // namespace vantorel::py
