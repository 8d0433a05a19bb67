#pragma once
// The Z and Fourier transform functions of the module.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_z_transform(PyObject* module, const Args& args);
PyResult py_inverse_z_transform(PyObject* module, const Args& args);
PyResult py_fourier_transform(PyObject* module, const Args& args);
PyResult py_inverse_fourier_transform(PyObject* module, const Args& args);

}  // namespace vantorel::py
