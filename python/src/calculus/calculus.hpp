#pragma once
// The calculus functions of the module: diff, diff_forward, grad, jacobian
// integrate, integrate_definite and residue.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_diff(PyObject* module, const Args& args);
PyResult py_diff_forward(PyObject* module, const Args& args);
PyResult py_grad(PyObject* module, const Args& args);
PyResult py_jacobian(PyObject* module, const Args& args);
PyResult py_integrate(PyObject* module, const Args& args);
PyResult py_integrate_definite(PyObject* module, const Args& args);
PyResult py_residue(PyObject* module, const Args& args);

}  // namespace vantorel::py
