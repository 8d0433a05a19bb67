/*
 * Reads single call arguments into C++ values, and turns each failed conversion into an error tied
 * to the argument's position through args.argument_error. The dict and str readers convert nothing
 * and return the argument itself, so the pointer is good only as long as the call's arguments are.
 */
#include "eval/arguments.hpp"

#include <limits>

#include "frame/object.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyExpected<double> float_arg(const Args& args, std::size_t i) {
  const double v = PyFloat_AsDouble(args[i]);
  // -1.0 is also a valid result, so only PyErr_Occurred tells a failure from the number.
  if (v == -1.0 && PyErr_Occurred()) return fail(args.argument_error(i, PyErrValue::fetch()));
  return v;
}

PyExpected<std::uint32_t> u32_arg(const Args& args, std::size_t i) {
  Ref index = Ref::steal(PyNumber_Index(args[i]));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  // A negative int fails here with Python's OverflowError; 4294967296 passes and is stopped by the
  // range test below.
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return fail(args.argument_error(i, PyErrValue::fetch()));
  }
  if (v > std::numeric_limits<std::uint32_t>::max()) {
    return fail(args.argument_error(i, overflow_error("out of range integral type conversion attempted")));
  }
  return static_cast<std::uint32_t>(v);
}

PyExpected<std::optional<std::uint32_t>> optional_u32_arg(const Args& args, std::size_t i) {
  if (args.is_none(i)) return std::optional<std::uint32_t>();
  auto v = u32_arg(args, i);
  if (!v) return fail(std::move(v.error()));
  return std::optional<std::uint32_t>(*v);
}

PyExpected<PyObject*> dict_arg(const Args& args, std::size_t i) {
  if (!PyDict_Check(args[i])) return fail(args.argument_error(i, conversion_error(args[i], "PyDict")));
  return args[i];
}

PyExpected<PyObject*> str_arg(const Args& args, std::size_t i) {
  if (!PyUnicode_Check(args[i])) return fail(args.argument_error(i, conversion_error(args[i], "PyString")));
  return args[i];
}

}  // namespace vantorel::py
