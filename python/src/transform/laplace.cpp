// laplace_transform and inverse_laplace_transform: the table transforms, run
// with the interpreter lock held. Their side conditions are handed over
// whatever the outcome.
#include "classes/expr.hpp"
#include "core/budget/budget.hpp"
#include "core/transform/laplace.hpp"
#include "errors/translate.hpp"
#include "transform/transform.hpp"

namespace vantorel::py {

namespace {

// A budget stop met while differentiating raises BudgetExceededError; every
// other failure raises TransformError with the row its payload selects (a
// refuted unilateral hypothesis has its own) and the display text.
PyObject* laplace_error_to_pyerr(const laplace::TransformError& err) {
  if (PyObject* stop = budget_exceeded_to_pyerr()) return stop;
  const auto variant = static_cast<std::size_t>(err.kind());
  const errors::Entry& row = errors::entry_for_message(errors::Family::Laplace, variant, err.detail());
  return entry_error(exception_class("TransformError"), row, err.message());
}

template <class Engine>
PyResult run_laplace(const Args& args, Engine engine) {
  auto call = bind_transform(args);
  if (!call) return fail(std::move(call.error()));
  ExprPool& pool = core(call->pool);
  budget::take_pending_error();  // a stop left by an earlier call is not this call's
  std::optional<laplace::Result<ExprId>> r;
  auto ran = run_transform_engine(*call, [&] { r.emplace(engine(pool, call->expr, call->from, call->to)); });
  publish_transform_side_conditions(pool);
  if (!ran) return fail(std::move(ran.error()));
  if (!*r) return fail(PyErrValue::from_instance(laplace_error_to_pyerr(r->error())));
  return expr_to_py(call->pool_obj, **r);
}

}  // namespace

PyResult py_laplace_transform(PyObject*, const Args& args) {
  return run_laplace(args, laplace::laplace_transform);
}

PyResult py_inverse_laplace_transform(PyObject*, const Args& args) {
  return run_laplace(args, laplace::inverse_laplace_transform);
}

}  // namespace vantorel::py
