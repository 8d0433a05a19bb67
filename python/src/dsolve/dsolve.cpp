// dsolve(equation, x, y, derivs, assumptions=None): the driver runs without
// the interpreter lock; each verified solution becomes a dict with the keys
// y_of_x, implicit_relation, form, constants, method, side_conditions and
// notes, in that order, the last two shared by every dict of the call.
#include "dsolve/py_dsolve.hpp"

#include "assumptions/assumptions.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/dsolve/driver.hpp"
#include "core/startup/startup.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

PyResult text_to_pystr(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyResult texts_to_pylist(const std::vector<std::string>& texts) {
  // The list is created at full length with null slots, which the loop fills. Leaving early is
  // fine, since list deallocation accepts slots that are still null.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto item = text_to_pystr(texts[i]);
    if (!item) return item;
    // PyList_SetItem takes over the reference, so release() gives it up; keeping it as well would
    // drop the same reference twice.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

namespace {

// Exactly one of the two forms is expected in s: its expression goes under its own key, and the
// other key is still present with None, so callers can index both.
PyResult solution_dict(PyObject* pool_obj, const dsolve::DsolveSolution& s, const Ref& side_conditions,
                       const Ref& notes) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  const auto* explicit_form = std::get_if<dsolve::DsolveSolution::Explicit>(&s.form);
  const auto* implicit_form = std::get_if<dsolve::DsolveSolution::Implicit>(&s.form);
  // Tests the conversion first, then the object, and only then inserts. False covers a failure at
  // any of the three stages.
  auto set = [&](const char* key, PyResult value) {
    return value && *value && PyDict_SetItemString(dict.get(), key, value->get()) == 0;
  };
  // member is a pointer to the field to read, so one lambda serves both forms: y of an explicit
  // solution and relation of an implicit one.
  auto expr_or_none = [&](const auto* form, auto member) -> PyResult {
    if (!form) return Ref::borrow(Py_None);
    return expr_to_py(pool_obj, form->*member);
  };
  // Each dict gets copies of the call's two lists, so that changing one
  // dict's list leaves the others as the engine gave them.
  auto copy = [](const Ref& list) -> PyResult { return checked(PyList_GetSlice(list.get(), 0, PyList_Size(list.get()))); };
  // The chain runs left to right, which fixes the key order, and stops at the first failure, so no
  // later value is built while a Python error is pending.
  if (!set("y_of_x", expr_or_none(explicit_form, &dsolve::DsolveSolution::Explicit::y)) ||
      !set("implicit_relation", expr_or_none(implicit_form, &dsolve::DsolveSolution::Implicit::relation)) ||
      !set("form", text_to_pystr(explicit_form ? "explicit" : "implicit")) ||
      !set("constants", expr_ids_to_pylist(pool_obj, s.constants)) || !set("method", text_to_pystr(s.method)) ||
      !set("side_conditions", copy(side_conditions)) || !set("notes", copy(notes)))
    return fail_pending();
  return dict;
}

// A pending budget stop takes precedence over the engine's own error, because a stopped run can
// surface as an ordinary solver failure. Taking it also clears it.
PyErrValue dsolve_failure(const dsolve::DsolveError& e) {
  if (auto stop = budget::take_pending_error()) return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop));
  return PyErrValue::from_instance(to_pyerr(e));
}

}  // namespace

// Slots are 0 equation, 1 x, 2 y, 3 derivs, 4 assumptions. The pool of the equation is the one
// that the other arguments have to share.
PyResult py_dsolve(PyObject*, const Args& args) {
  auto equation = extract_ref<PyExpr>(args, 0);
  if (!equation) return fail(std::move(equation.error()));
  PyObject* pool_obj = (*equation)->pool.get();
  std::vector<SideCondition> facts;
  if (!args.is_none(4)) {
    auto ctx = extract_ref<PyAssumptions>(args, 4);
    if (!ctx) return fail(std::move(ctx.error()));
    // Before anything else reads an id of either pool.
    if ((*ctx)->pool.get() != pool_obj) return fail(pool_mismatch());
    // Copied while the interpreter lock is held, so the unlocked run reads its own vector and not
    // the context object.
    facts = (*ctx)->context.facts;
  }
  auto ids = expr_args_of_one_pool(args, 3, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto derivs = expr_list_of_pool(args, 3, pool_obj);
  if (!derivs) return fail(std::move(derivs.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = core(*pool).check_depth((*ids)[0]); !ok) return fail(depth_error(ok.error()));
  // The fields are filled as derivs, x, y, equation, whereas ids follows the argument order
  // equation, x, y; hence the indices 1, 2, 0.
  const dsolve::ScalarOde ode{std::move(*derivs), (*ids)[1], (*ids)[2], (*ids)[0]};
  // Discards a stop left over from earlier work. Without this, dsolve_failure could report it as
  // the reason for a failure of this run.
  budget::take_pending_error();
  // The lock is released only for the scope of the lambda and is held again before r is inspected
  // or a Python object is made.
  auto r = [&] {
    ReleaseGil unlocked;
    return dsolve::dsolve(ode, facts, core(*pool), startup::integrator());
  }();
  if (!r) return fail(dsolve_failure(r.error()));
  // Rendered once per call; solution_dict then copies the finished lists for each solution.
  std::vector<std::string> rendered;
  for (const SideCondition& c : r->side_conditions) rendered.push_back(render_side_condition(core(*pool), c));
  auto side_conditions = texts_to_pylist(rendered);
  if (!side_conditions) return side_conditions;
  auto notes = texts_to_pylist(r->notes);
  if (!notes) return notes;
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return fail_pending();
  // No solutions gives an empty list, not an error. A failure on one solution abandons the whole
  // list.
  for (const dsolve::DsolveSolution& s : r->solutions) {
    auto d = solution_dict(pool_obj, s, *side_conditions, *notes);
    if (!d) return d;
    if (PyList_Append(list.get(), d->get()) < 0) return fail_pending();
  }
  return list;
}

}  // namespace vantorel::py
