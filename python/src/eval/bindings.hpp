#pragma once
// Reading the bindings dictionary of the evaluation functions.
//
// Items are visited in dictionary order, each key and value held by a strong
// reference while a conversion (which may run Python code) looks at them. A
// dictionary that changes size or keys meanwhile stops the call: what was
// read so far could not be trusted.
#include <Python.h>

#include <optional>
#include <utility>

#include "core/common/bignum.hpp"
#include "core/common/panic.hpp"
#include "core/eval/eval.hpp"
#include "frame/error.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// Calls f(key, value) → PyExpected<bool> for each item; false stops early.
template <class F>
PyExpected<void> for_each_binding(PyObject* dict, F&& f) {
  const Py_ssize_t size = PyDict_Size(dict);
  Py_ssize_t pos = 0, seen = 0;
  PyObject* k = nullptr;
  PyObject* v = nullptr;
  for (;;) {
    if (PyDict_Size(dict) != size) panic("dictionary changed size during iteration");
    if (!PyDict_Next(dict, &pos, &k, &v)) break;
    if (++seen > size) panic("dictionary keys changed during iteration");
    Ref key = Ref::borrow(k);
    Ref value = Ref::borrow(v);
    auto go_on = f(key.get(), value.get());
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) break;
  }
  return {};
}

// The id of a binding key: an Expr of the pool object `pool_obj` (TypeError
// for anything else, PoolError for an Expr of another pool).
PyExpected<ExprId> binding_key(PyObject* pool_obj, PyObject* key);

// The exact rational of a value: an int (any size, or anything with
// __index__), or an object whose numerator and denominator read as integers
// (Fraction); nothing for anything else. Errors met on the way are dropped.
std::optional<BigRat> exact_binding(PyObject* value);

// A complex number, or a pair of two float-convertible items.
std::optional<eval::Complex> complex_like(PyObject* value);

}  // namespace vantorel::py
