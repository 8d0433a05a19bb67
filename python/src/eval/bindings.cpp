/*
 * Turns the keys and values of a bindings dictionary into core ids and numbers. A bad key is an
 * error that stops the call, while the value readers answer with an empty optional and clear the
 * Python errors they meet, so a caller can try one kind of number after another.
 */
#include "eval/bindings.hpp"

#include "classes/expr.hpp"
#include "convert/convert.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

std::optional<double> as_float(PyObject* obj) {
  const double d = PyFloat_AsDouble(obj);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return d;
}

std::optional<BigInt> integer_attr(PyObject* obj, const char* name) {
  Ref attr = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!attr) {
    PyErr_Clear();
    return std::nullopt;
  }
  auto v = py_int_to_integer(attr.get());
  if (!v) return std::nullopt;  // the error value is dropped with it
  return std::move(*v);
}

}  // namespace

PyExpected<ExprId> binding_key(PyObject* pool_obj, PyObject* key) {
  auto e = extract_ref<PyExpr>(key);
  if (!e) return fail(std::move(e.error()));
  // An id means nothing in another pool: it would bind whatever node has
  // that number there.
  if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
  return (*e)->id;
}

// Fraction(3, 4) has no __index__ and is read by its two attributes as 3/4; True counts as 1. A
// float such as 0.5 has no numerator and gives nothing. A zero denominator is refused before
// BigRat sees it.
std::optional<BigRat> exact_binding(PyObject* value) {
  if (PyLong_Check(value) || PyIndex_Check(value)) {
    Ref index = Ref::steal(PyNumber_Index(value));
    if (index) {
      auto v = py_int_to_integer(index.get());
      if (v) return BigRat(std::move(*v), BigInt(1));
    }
    PyErr_Clear();
  }
  auto num = integer_attr(value, "numerator");
  if (!num) return std::nullopt;
  auto den = integer_attr(value, "denominator");
  if (!den || den->is_zero()) return std::nullopt;
  return BigRat(std::move(*num), std::move(*den));
}

std::optional<eval::Complex> complex_like(PyObject* value) {
  if (PyComplex_Check(value)) {
    const double re = PyComplex_RealAsDouble(value);
    if (re == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return eval::Complex{re, PyComplex_ImagAsDouble(value)};
  }
  // Only a tuple of exactly two counts: (1, 2) is 1 + 2i, a list is not accepted.
  if (PyTuple_Check(value) && PyTuple_Size(value) == 2) {
    auto re = as_float(PyTuple_GetItem(value, 0));
    if (!re) return std::nullopt;
    auto im = as_float(PyTuple_GetItem(value, 1));
    if (!im) return std::nullopt;
    return eval::Complex{*re, *im};
  }
  return std::nullopt;
}

}  // namespace vantorel::py
