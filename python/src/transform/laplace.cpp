// laplace_transform and inverse_laplace_transform: the table transforms, run
// without the interpreter lock. Their side conditions are handed over
// whatever the outcome.
#include "core/transform/laplace.hpp"
#include "errors/translate.hpp"
#include "transform/py_transform.hpp"

namespace vantorel::py {

namespace {

// A failure the budget or a cancellation caused raises BudgetExceededError
// (a factorisation stopped midway reads as an uninvertible factor); every
// other failure raises TransformError with the row its payload selects (a
// refuted unilateral hypothesis has its own) and the display text.
PyErrValue laplace_error_to_pyerr(const laplace::TransformError& err) {
  if (PyObject* stop = budget_stop_behind_failure()) return PyErrValue::from_instance(stop);
  const auto variant = static_cast<std::size_t>(err.kind());
  const errors::Entry& row = errors::entry_for_message(errors::Family::Laplace, variant, err.detail());
  return PyErrValue::from_instance(entry_error(exception_class("TransformError"), row, err.message()));
}

// The engines with the argument order of the transform road.
laplace::Result<ExprId> forward(ExprId f, ExprId t, ExprId s, ExprPool& pool) {
  return laplace::laplace_transform(pool, f, t, s);
}
laplace::Result<ExprId> inverse(ExprId big_f, ExprId s, ExprId t, ExprPool& pool) {
  return laplace::inverse_laplace_transform(pool, big_f, s, t);
}

}  // namespace

PyResult py_laplace_transform(PyObject*, const Args& args) {
  return transform_function(args, true, forward, laplace_error_to_pyerr);
}

PyResult py_inverse_laplace_transform(PyObject*, const Args& args) {
  return transform_function(args, true, inverse, laplace_error_to_pyerr);
}

}  // namespace vantorel::py
