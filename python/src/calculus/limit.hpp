#pragma once
// limit(expr, var, point, dir=None): a DerivedResult with the limit record;
// multilimit(f, x, y, a, b): the two-variable limit as a status dict.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_limit(PyObject* module, const Args& args);
PyResult py_multilimit(PyObject* module, const Args& args);

}  // namespace vantorel::py
