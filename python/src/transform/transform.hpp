#pragma once
// The integral-transform functions of the module and what they share: the
// binding of the three Expr arguments and the hand-over of the engine's
// side conditions to transform_side_conditions().
#include <Python.h>

#include "classes/expr_pool.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// (expression, from-variable, to-variable): all three Expr of one pool (an
// id of another pool would be read here as if it were this pool's, so that
// is a PoolError before any work), the pool borrowed, the expression's depth
// checked (DepthLimitError for what the engines cannot recurse over).
struct TransformCall {
  PyObject* pool_obj;
  ExprId expr, from, to;
  PoolHandle pool;
};
PyExpected<TransformCall> bind_transform(const Args& args);

// Takes this thread's engine list, renders each condition against `pool` and
// makes the texts the list transform_side_conditions() returns. Every
// recording transform calls it right after its engine call, whether that
// succeeded or failed; z_transform does not.
void publish_transform_side_conditions(const ExprPool& pool);

PyResult py_laplace_transform(PyObject* module, const Args& args);
PyResult py_inverse_laplace_transform(PyObject* module, const Args& args);

}  // namespace vantorel::py
