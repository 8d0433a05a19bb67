// dsolve_system(ode, assumptions=None): the linear-system solver runs without
// the interpreter lock; the answer is one dict with the keys state_vars,
// y_of_t, constants, fundamental_matrix, method, side_conditions and notes,
// in that order.
#include "assumptions/assumptions.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/dsolve/system.hpp"
#include "core/startup/startup.hpp"
#include "dsolve/py_dsolve.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {

// Slot 0 is the system, slot 1 the optional assumptions. Results are converted with the system's
// own pool, the one the solver worked in.
PyResult py_dsolve_system(PyObject*, const Args& args) {
  auto system = extract_ref<PyODE>(args, 0);
  if (!system) return fail(std::move(system.error()));
  PyObject* pool_obj = (*system)->pool.get();
  std::vector<SideCondition> facts;
  if (!args.is_none(1)) {
    auto ctx = extract_ref<PyAssumptions>(args, 1);
    if (!ctx) return fail(std::move(ctx.error()));
    // The facts refer to expressions by id, so a context from another pool has to be refused
    // before its facts are copied.
    if ((*ctx)->pool.get() != pool_obj) return fail(pool_mismatch());
    facts = (*ctx)->context.facts;
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Empties the pending slot before the run, so that a stop found after a failure belongs to this
  // call.
  budget::take_pending_error();
  auto r = [&] {
    ReleaseGil unlocked;
    return dsolve::dsolve_system_entry((*system)->system, facts, core(*pool), startup::integrator());
  }();
  if (!r) {
    // The budget stop is looked up first, and the solver's own error is reported only when there
    // is none.
    if (auto stop = budget::take_pending_error()) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
    return fail(PyErrValue::from_instance(to_pyerr(r.error())));
  }
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  auto set = [&](const char* key, PyResult value) {
    return value && *value && PyDict_SetItemString(dict.get(), key, value->get()) == 0;
  };
  // Builds a list of rows, so two rows of two entries become [[a, b], [c, d]]. It is a lambda so
  // that the work happens only when the chain below reaches its key.
  auto matrix = [&]() -> PyResult {
    Ref rows = Ref::steal(PyList_New(0));
    if (!rows) return fail_pending();
    for (const IdList& row : r->fundamental_matrix) {
      auto list = expr_ids_to_pylist(pool_obj, row);
      if (!list) return list;
      if (PyList_Append(rows.get(), list->get()) < 0) return fail_pending();
    }
    return rows;
  };
  std::vector<std::string> rendered;
  for (const SideCondition& c : r->side_conditions) rendered.push_back(render_side_condition(core(*pool), c));
  // Evaluation order gives the dict its key order, and the first value that cannot be built or
  // stored ends the chain; the partly filled dict is then released and never returned.
  if (!set("state_vars", expr_ids_to_pylist(pool_obj, r->state_vars)) ||
      !set("y_of_t", expr_ids_to_pylist(pool_obj, r->y_of_t)) ||
      !set("constants", expr_ids_to_pylist(pool_obj, r->constants)) || !set("fundamental_matrix", matrix()) ||
      !set("method", text_to_pystr(r->method)) ||
      !set("side_conditions", texts_to_pylist(rendered)) || !set("notes", texts_to_pylist(r->notes)))
    return fail_pending();
  return dict;
}

}  // namespace vantorel::py
