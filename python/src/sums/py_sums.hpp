#pragma once
// The sum and product functions and the WZ-pair check.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_sum_indefinite(PyObject* module, const Args& args);
PyResult py_sum_definite(PyObject* module, const Args& args);
PyResult py_product_indefinite(PyObject* module, const Args& args);
PyResult py_product_definite(PyObject* module, const Args& args);
PyResult py_verify_wz_pair(PyObject* module, const Args& args);

}  // namespace vantorel::py
