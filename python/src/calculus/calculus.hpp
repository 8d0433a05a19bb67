#pragma once
// The calculus functions of the module: diff, diff_forward, grad, jacobian
// integrate, integrate_definite and residue.
#include <Python.h>

#include "classes/expr_pool.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// The start of the functions of (expr, var): both Expr of one pool (ids of
// another pool would be read in this one as if they were its own, so that
// is a PoolError), the pool borrowed, the depth guard run on `expr`.
struct ExprVarCall {
  PyObject* pool_obj;
  ExprId expr, var;
  PoolHandle pool;
};
// `expr` and `var` are read from the given argument slots.
PyExpected<ExprVarCall> bind_expr_var(const Args& args, std::size_t expr_slot = 0, std::size_t var_slot = 1);

PyResult py_diff(PyObject* module, const Args& args);
PyResult py_diff_forward(PyObject* module, const Args& args);
PyResult py_grad(PyObject* module, const Args& args);
PyResult py_jacobian(PyObject* module, const Args& args);
PyResult py_integrate(PyObject* module, const Args& args);
PyResult py_integrate_definite(PyObject* module, const Args& args);
PyResult py_residue(PyObject* module, const Args& args);

}  // namespace vantorel::py
