#pragma once
// The Domain class: the domain of a symbol (Real, Complex, Integer, Positive,
// NonNegative, NonZero). Its six members are class attributes; a member
// equals its number and itself, has no order and no hash.
#include <Python.h>

#include "core/kernel/expr.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

PyResult py_domain_real();
PyResult py_domain_complex();
PyResult py_domain_integer();
PyResult py_domain_positive();
PyResult py_domain_nonnegative();
PyResult py_domain_nonzero();
PyResult py_domain_repr(PyObject* self);
PyResult py_domain_str(PyObject* self);
PyResult py_domain_int(PyObject* self);
PyResult py_domain_compare(PyObject* self, PyObject* other, int op);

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
