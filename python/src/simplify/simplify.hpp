#pragma once
// The Python simplification functions built on the default rule engine.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// simplify(expr) -> DerivedResult: the default rule list, no facts, no
// expansion; the depth guard runs first.
PyResult py_simplify(PyObject* module, const Args& args);

}  // namespace vantorel::py
