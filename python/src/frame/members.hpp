#pragma once
// Member tables of the module's classes.
//
// A class's binding record (PyExpr, PyMatrix, ...) is its native value; the
// record also declares what the class offers, as static tables that the
// class registry reads once when it builds the type object:
//
//   static constexpr MethodRow kMethods[] = {
//       {"symbol", "(name, domain=None, commutative=None)", &py_pool_symbol, "..."},
//       {"load_from", "(path)", &py_pool_load_from, "...", MethodRow::kStatic},
//   };
//   static constexpr PropertyRow kProperties[] = {{"value", &py_result_value, ""}};
//   static constexpr AttributeRow kAttributes[] = {{"Real", &py_domain_real}};
//   static constexpr SlotTable kGeneratedSlots{.richcompare = &py_domain_compare};
//   static constexpr SlotTable kSlots{.repr = &py_expr_repr, .hash = &py_expr_hash};
//   static constexpr ConstructImpl kConstruct = &py_pool_new;
//   static constexpr ClassTraits kTraits{.thread_bound = true};
//
// Every table is optional. A method, property or constructor whose
// implementation is nullptr is present with its signature and raises
// NotImplementedError("<Class>.<name> is not implemented yet") until its
// engine lands: plugging it in means putting the function in its row.
// Parameters are bound by the row's text signature (binder.hpp) before the
// implementation runs; the docstring is built as
// "name($self, params)\n--\n\n<doc>". kGeneratedSlots is the table of the
// class declaration and kSlots the method block's; where both give a slot
// the method block's wins. A class whose registry row has no constructor
// signature refuses construction with "No constructor defined".
#include <Python.h>

#include <cstdint>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// Implementations. `self` is the instance (null for static methods).
using MethodImpl = PyArgsFn*;
using GetterImpl = PyUnaryFn*;
using FactoryImpl = PyFactoryFn*;
using ConstructImpl = PyConstructFn*;
using UnaryImpl = PyUnaryFn*;
using BinaryImpl = PyBinaryFn*;
using TernaryImpl = PyTernaryFn*;
using CallImpl = PyResult (*)(PyObject* self, PyObject* args, PyObject* kwargs);
using CompareImpl = PyCompareFn*;
using StatusImpl = PyExpected<int> (*)(PyObject* self);
using SizeImpl = PyExpected<Py_ssize_t> (*)(PyObject* self);

struct MethodRow {
  static constexpr bool kStatic = true;
  const char* name;
  const char* params;  // "(r, c)"; "()" for none
  MethodImpl impl;     // nullptr: not implemented yet
  const char* doc = "";
  bool is_static = false;
};

struct PropertyRow {
  const char* name;
  GetterImpl impl;  // nullptr: not implemented yet
  const char* doc = "";
};

struct AttributeRow {
  const char* name;
  FactoryImpl factory;  // called once when the type object is built
};

// The interpreter slots a class may fill, one field per slot.
struct SlotTable {
  UnaryImpl repr = nullptr;
  UnaryImpl str = nullptr;
  UnaryImpl negative = nullptr;  // unary -
  UnaryImpl to_int = nullptr;    // int()
  UnaryImpl iter = nullptr;
  BinaryImpl add = nullptr;
  BinaryImpl subtract = nullptr;
  BinaryImpl multiply = nullptr;
  BinaryImpl true_divide = nullptr;
  BinaryImpl floor_divide = nullptr;
  BinaryImpl remainder = nullptr;
  BinaryImpl matrix_multiply = nullptr;
  BinaryImpl subscript = nullptr;  // indexing
  TernaryImpl power = nullptr;     // (base, exponent, modulus or None)
  CallImpl call = nullptr;
  CompareImpl richcompare = nullptr;
  StatusImpl truth = nullptr;  // nb_bool
  SizeImpl length = nullptr;   // len()
  SizeImpl hash = nullptr;     // hash(); -1 is never a valid result
};

// Layout and behaviour facts that differ between classes (see object.hpp).
struct ClassTraits {
  bool frozen = false;        // never changed after creation; read without borrowing
  bool thread_bound = false;  // usable and destroyed only on the creating thread
  bool subclassable = false;  // Python classes may derive from it
};

}  // namespace vantorel::py
