#pragma once
// The calculus functions of the module: diff, diff_forward, grad, jacobian
// and integrate.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_diff(PyObject* module, const Args& args);
PyResult py_diff_forward(PyObject* module, const Args& args);
PyResult py_grad(PyObject* module, const Args& args);
PyResult py_jacobian(PyObject* module, const Args& args);
PyResult py_integrate(PyObject* module, const Args& args);

}  // namespace vantorel::py
