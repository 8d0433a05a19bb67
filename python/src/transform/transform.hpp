#pragma once
// The integral-transform functions of the module and what they share: the
// binding of the three Expr arguments and the hand-over of the engine's
// side conditions to transform_side_conditions().
#include <Python.h>

#include <functional>
#include <optional>

#include "classes/expr_pool.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// (expression, from-variable, to-variable): all three Expr of one pool (an
// id of another pool would be read here as if it were this pool's, so that
// is a PoolError before any work), the pool borrowed.
struct TransformCall {
  PyObject* pool_obj;
  ExprId expr, from, to;
  PoolHandle pool;
};
PyExpected<TransformCall> bind_transform(const Args& args);

// Runs `engine` for the call's expression. Input within the pool's depth
// limit runs on this thread; deeper input up to kSegmentDepthLimit runs on a
// large-stack segment, with this thread's budget (what is left of it), its
// side-condition slot and any budget stop carried there and back. Deeper
// input, and input a segment still cannot traverse, is refused with
// DepthLimitError; nothing deep ever reaches a recursion on a small stack.
inline constexpr std::uint32_t kSegmentDepthLimit = 4 * DepthLimitError::kLimit;
PyExpected<void> run_transform_engine(const TransformCall& call, const std::function<void()>& engine);

// Takes this thread's engine list, renders each condition against `pool` and
// makes the texts the list transform_side_conditions() returns. Every
// recording transform calls it right after its engine call, whether that
// succeeded or failed; z_transform does not.
void publish_transform_side_conditions(const ExprPool& pool);

PyResult py_laplace_transform(PyObject* module, const Args& args);
PyResult py_inverse_laplace_transform(PyObject* module, const Args& args);

}  // namespace vantorel::py
