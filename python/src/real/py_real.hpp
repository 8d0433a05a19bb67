#pragma once
// The real-algebra functions of the module: decide, the two CAD steps
// cad_project and cad_lift, and routh_hurwitz.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_decide(PyObject* module, const Args& args);
PyResult py_cad_project(PyObject* module, const Args& args);
PyResult py_cad_lift(PyObject* module, const Args& args);
PyResult py_routh_hurwitz(PyObject* module, const Args& args);

}  // namespace vantorel::py
