#pragma once
// limit(expr, var, point, dir=None): a DerivedResult with the limit record.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_limit(PyObject* module, const Args& args);

}  // namespace vantorel::py
