#pragma once
// The logic functions of the module: the predicate builders And, Or, Not,
// Forall and Exists, the satisfiability check, and the SMT-LIB 2 export.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_and(PyObject* module, const Args& args);
PyResult py_or(PyObject* module, const Args& args);
PyResult py_not(PyObject* module, const Args& args);
PyResult py_forall(PyObject* module, const Args& args);
PyResult py_exists(PyObject* module, const Args& args);
PyResult py_satisfiable(PyObject* module, const Args& args);
PyResult py_to_smtlib(PyObject* module, const Args& args);

}  // namespace vantorel::py
