#pragma once
// The sum and product functions, the WZ-pair check and the recurrence
// solvers.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_sum_indefinite, py_sum_definite, py_product_indefinite, py_product_definite,
    py_verify_wz_pair, py_rsolve, py_solve_linear_recurrence_homogeneous;

}  // namespace vantorel::py
