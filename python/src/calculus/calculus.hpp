#pragma once
// The calculus functions of the module: diff, diff_forward, grad, jacobian
// integrate, integrate_definite and residue.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_diff, py_diff_forward, py_grad, py_jacobian, py_integrate, py_integrate_definite,
    py_residue;

}  // namespace vantorel::py
