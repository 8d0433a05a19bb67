#pragma once
// Numeric evaluation from Python: `evaluate` with its four routes and
// `interval_eval`.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// evaluate(expr, bindings, *, mode="auto", precision_bits=None)
PyResult py_evaluate(PyObject* module, const Args& args);
// interval_eval(expr, bindings, prec=None)
PyResult py_interval_eval(PyObject* module, const Args& args);

}  // namespace vantorel::py
