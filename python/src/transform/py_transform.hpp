#pragma once
// The integral-transform functions of the module and what they share: the
// binding of the three Expr arguments and the hand-over of the engine's
// side conditions to transform_side_conditions().
#include <Python.h>

#include <functional>
#include <optional>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/budget/budget.hpp"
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

// The road every transform function takes: bind, run `engine(expr, from,
// to, pool)` through run_transform_engine, hand the side conditions over
// when `records` (all but z_transform), and raise `convert(error)` (a
// PyErrValue) on failure.
template <class Engine, class Convert>
PyResult transform_function(const Args& args, bool records, Engine&& engine, Convert&& convert) {
  auto call = bind_transform(args);
  if (!call) return fail(std::move(call.error()));
  ExprPool& pool = core(call->pool);
  budget::take_pending_error();  // a stop left by an earlier call is not this call's
  std::optional<decltype(engine(call->expr, call->from, call->to, pool))> r;
  auto ran = run_transform_engine(*call, [&] { r.emplace(engine(call->expr, call->from, call->to, pool)); });
  if (records) publish_transform_side_conditions(pool);
  if (!ran) return fail(std::move(ran.error()));
  if (!*r) return fail(convert(r->error()));
  return expr_to_py(call->pool_obj, **r);
}

PyArgsFn py_laplace_transform, py_inverse_laplace_transform;

}  // namespace vantorel::py
