#pragma once
// dsolve: one scalar ODE in closed form, as a list of solution dicts.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_dsolve(PyObject* module, const Args& args);

}  // namespace vantorel::py
