#pragma once
// Numeric evaluation from Python: `evaluate` with its four routes and
// `interval_eval`.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// evaluate(expr, bindings, *, mode="auto", precision_bits=None)
PyArgsFn py_evaluate;
// interval_eval(expr, bindings, prec=None)
PyArgsFn py_interval_eval;

}  // namespace vantorel::py
