#pragma once
// The calculus functions of the module: diff, diff_forward, grad, jacobian
// integrate, integrate_definite and residue.
#include <Python.h>

#include <cstddef>

#include "core/common/error_catalogue.hpp"
#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::py {

PyArgsFn py_diff, py_diff_forward, py_grad, py_jacobian, py_integrate, py_integrate_definite,
    py_residue;

// The family's refusal (its row `row`, message naming both) when the point
// a variable tends to or is expanded about contains that variable: the
// engines would substitute it and answer for another question.
PyExpected<void> check_point_free_of_var(const ExprPool& pool, ExprId point, ExprId var,
                                         errors::Family family, std::size_t row);

}  // namespace vantorel::py
