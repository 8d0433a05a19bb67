#pragma once
// The Z and Fourier transform functions of the module.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_z_transform, py_inverse_z_transform, py_fourier_transform, py_inverse_fourier_transform;

}  // namespace vantorel::py
