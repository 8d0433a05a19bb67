/*
 * Runs the Norman integrator for Python and serves the fields of the result object it creates. The
 * entry function binds the arguments, runs the engine and packs a solution or a decline reason
 * into a PyParallelRischResult; a budget stop creates no object and is raised instead. The
 * accessors and the repr read that object through one shared helper. `solved` decides which fields
 * carry meaning: the antiderivative and the verification when true, the reason when false.
 */
#include "calculus/parallel_risch.hpp"

#include <fmt/format.h>

#include "calculus/calculus.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "core/integrate/driver/error.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/unicode.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

namespace {

PyResult text_to_py(const std::string& s) { return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))); }

// The type check on `self` comes first, so `field` runs only on a real result object; a mismatch
// is returned as the error.
template <class F>
PyResult read_risch(PyObject* self, F&& field) {
  auto r = extract_ref<PyParallelRischResult>(self);
  if (!r) return fail(std::move(r.error()));
  return field(**r);
}

}  // namespace

PyResult py_parallel_risch_solved(PyObject* self) {
  return read_risch(self, [](const PyParallelRischResult& r) -> PyResult { return Ref::borrow(r.solved ? Py_True : Py_False); });
}

PyResult py_parallel_risch_verification(PyObject* self) {
  return read_risch(self, [](const PyParallelRischResult& r) -> PyResult {
    // The null test has to come first, because the pointer is converted to a std::string and that
    // is undefined for null.
    return r.verification ? text_to_py(r.verification) : none();
  });
}

PyResult py_parallel_risch_reason(PyObject* self) {
  return read_risch(self, [](const PyParallelRischResult& r) -> PyResult { return r.reason ? text_to_py(*r.reason) : none(); });
}

PyResult py_parallel_risch_antiderivative(PyObject* self, const Args&) {
  return read_risch(self, [](const PyParallelRischResult& r) -> PyResult {
    // After a decline the id still holds its default value, so it must not be turned into an Expr.
    if (!r.solved) return none();
    return expr_to_py(r.pool.get(), r.antiderivative);
  });
}

PyResult py_parallel_risch_repr(PyObject* self) {
  return read_risch(self, [](const PyParallelRischResult& r) -> PyResult {
    if (!r.solved) return text_to_py(fmt::format("ParallelRischResult(solved=False, reason={})", quoted(r.reason.value_or(""))));
    auto pool = borrow_pool(r.pool.get());
    if (!pool) return fail(std::move(pool.error()));
    const std::string shown = display::to_unicode(core(*pool), r.antiderivative);
    return text_to_py(fmt::format("ParallelRischResult(solved=True, verification={}, antiderivative={})",
                                  quoted(r.verification), shown));
  });
}

PyResult py_integrate_parallel_risch(PyObject*, const Args& args) {
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  std::optional<norman::Result<norman::NormanSolution>> outcome;
  {
    ReleaseGil unlocked;
    outcome.emplace(norman::integrate_parallel_risch(call->expr, call->var, core(call->pool)));
  }
  PyParallelRischResult result;
  result.pool = Ref::borrow(call->pool_obj);
  if (*outcome) {
    result.solved = true;
    result.antiderivative = (*outcome)->antiderivative;
    // Every value but Numeric reads as "exact", so a new enumerator needs its own case here. Both
    // texts are literals, so the stored pointer stays valid.
    result.verification = (*outcome)->verification == norman::NormanVerification::Numeric ? "numeric" : "exact";
  } else if (const auto* stop = std::get_if<BudgetExceeded>(&outcome->error())) {
    return fail(PyErrValue::from_instance(integration_error_to_pyerr(engine::budget_failure(*stop))));
  } else {
    // The budget alternative was taken out above; std::get would throw if the error held anything
    // but a NormanError.
    result.reason = std::get<norman::NormanError>(outcome->error()).fmt();
  }
  return create_object(std::move(result));
}

}  // namespace vantorel::py
