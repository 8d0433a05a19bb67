/*
 * Turns Python arguments into expression ids of one pool, runs a real-algebra engine on them
 * without the interpreter lock, and converts the answer back into Python objects. Extraction and
 * the pool borrow come first, while the lock is held, and the borrow lasts until the answer is
 * converted. Engine failures pass through cad_error, which depends on run_unlocked having emptied
 * the budget slot beforehand. Projection and lifting share one path and differ only in the engine
 * step and the wrapper of its answer.
 */
#include "real/py_real.hpp"

#include <string>
#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/real/cad/cad.hpp"
#include "core/real/routh/routh.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"
#include "poly/roots.hpp"

namespace vantorel::py {
namespace {

// A budget stop parked by the engine is raised as itself; every other
// failure as CadError, a wrapped error with its own row.
PyErrValue cad_error(const cad::CadError& err) {
  // Creates Python objects, so it is called only after run_unlocked has returned. If no parked
  // stop comes back, the failure falls through and is raised as CadError instead.
  if (err.is_stop())
    if (PyObject* stop = budget_exceeded_to_pyerr()) return PyErrValue::from_instance(stop);
  return PyErrValue::from_instance(
      family_error(errors::Family::Cad, err.index(), err.message(), nullptr, err.wrapped_position()));
}

// Runs `engine` on the pool without the interpreter lock, after dropping a
// stop an earlier call left behind.
template <class Engine>
auto run_unlocked(Engine&& engine) {
  // Must come before the engine runs: cad_error would otherwise report an old stop as the outcome
  // of this call.
  budget::take_pending_error();
  // The result is built before this guard is destroyed, so the lock is held again once the caller
  // has it. `engine` must not touch Python objects.
  ReleaseGil unlocked;
  return engine();
}

// The polys list and the variable of cad_project and cad_lift: the pool is
// the variable's, and every polynomial must be of it (ValueError `mismatch`).
struct PolysCall {
  // Holds no reference. The variable among the call's arguments keeps its pool alive for as long
  // as the call runs.
  PyObject* pool_obj = nullptr;
  IdList polys;
  ExprId var;
};
PyExpected<PolysCall> bind_polys_var(const Args& args, std::string_view mismatch) {
  // The second argument is read first because the list is checked against its pool. If both are
  // bad, the variable's error is the one raised.
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  PolysCall call{(*var)->pool.get(), {}, (*var)->id};
  auto polys = expr_list_arg(args, 0, call.pool_obj, mismatch);
  if (!polys) return fail(std::move(polys.error()));
  call.polys = std::move(*polys);
  return call;
}

// cad_project and cad_lift: the engine `step` on the polys and the variable,
// its answer wrapped by `wrap`.
template <class Step, class Wrap>
PyResult run_polys_var(const Args& args, std::string_view mismatch, Step step, Wrap wrap) {
  auto call = bind_polys_var(args, mismatch);
  if (!call) return fail(std::move(call.error()));
  auto pool = borrow_pool(call->pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& target = core(*pool);
  // The first polynomial that is too deep ends the call before the engine starts.
  for (ExprId id : call->polys)
    if (auto ok = check_depth(target, id); !ok) return fail(std::move(ok.error()));
  auto r = run_unlocked([&] { return step(call->polys, call->var, target); });
  if (!r) return fail(cad_error(r.error()));
  return wrap(call->pool_obj, *r);
}

// Maps symbol names, not Expr objects, to values, each handed over as text to
// polyconv::text_to_py.
PyResult witness_to_py(const cad::Witness& w, const ExprPool& pool) {
  auto dict = checked(PyDict_New());
  if (!dict) return dict;
  for (const auto& [id, value] : w) {
    const auto* symbol = pool.node(id).get_if<node::Symbol>();
    if (!symbol) return fail(type_error("CAD witness uses non-symbol ExprId (internal error)"));
    auto v = polyconv::text_to_py(value.to_string());
    if (!v) return v;
    // The dict takes its own reference to the value, so `v` may drop its one at the end of each
    // round.
    if (PyDict_SetItemString(dict->get(), symbol->name.c_str(), v->get()) != 0) return fail_pending();
  }
  return dict;
}

}  // namespace

PyResult py_decide(PyObject*, const Args& args) {
  auto call = bind_expr(args);
  if (!call) return fail(std::move(call.error()));
  ExprPool& target = core(call->pool);
  auto r = run_unlocked([&] { return cad::decide(call->expr, target); });
  if (!r) return fail(cad_error(r.error()));
  Ref truth = Ref::borrow(r->truth ? Py_True : Py_False);
  // Stays None unless the engine supplies a witness, so a false sentence without one gives (False,
  // None).
  Ref witness = Ref::borrow(Py_None);
  if (r->witness) {
    auto w = witness_to_py(*r->witness, target);
    if (!w) return w;
    witness = std::move(*w);
  }
  return checked(PyTuple_Pack(2, truth.get(), witness.get()));
}

PyResult py_cad_project(PyObject*, const Args& args) {
  return run_polys_var(args, "cad_project expects all Expr in the same ExprPool", cad::project,
                       [](PyObject* pool_obj, const IdList& ids) { return expr_ids_to_pylist(pool_obj, ids); });
}

// Root intervals are not expressions of the pool, so the wrapper ignores the pool object.
PyResult py_cad_lift(PyObject*, const Args& args) {
  return run_polys_var(args, "cad_lift expects all Expr in the same ExprPool", cad::lift,
                       [](PyObject*, const std::vector<RootInterval>& roots) { return root_intervals_to_pylist(roots); });
}

PyResult py_routh_hurwitz(PyObject*, const Args& args) {
  auto poly = extract_ref<PyExpr>(args, 0);
  if (!poly) return fail(std::move(poly.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  PyObject* pool_obj = (*poly)->pool.get();
  // Ids are meaningful only within their own pool, so the pools are compared before either id is
  // used.
  if ((*var)->pool.get() != pool_obj)
    return fail(value_error("routh_hurwitz expects poly and var in the same ExprPool"));
  const ExprId p = (*poly)->id, s = (*var)->id;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& target = core(*pool);
  if (auto ok = check_depth(target, p); !ok) return fail(std::move(ok.error()));
  // The condition is built here too, so that work also runs without the lock. The return type is
  // spelled out because the two returns have different types.
  auto r = run_unlocked([&]() -> std::expected<std::pair<routh::RouthResult, ExprId>, cad::CadError> {
    auto table = routh::routh_table(p, s, target);
    if (!table) return std::unexpected(std::move(table.error()));
    // Taken before the table is moved into the pair. For s**2 + 3*s + 2 the classical first column
    // is 1, 3, 2.
    const ExprId condition = table->condition_expr(target);
    return std::pair{std::move(*table), condition};
  });
  if (!r) return fail(cad_error(r.error()));
  auto dict = checked(PyDict_New());
  if (!dict) return dict;
  auto degree = checked(PyLong_FromUnsignedLong(r->first.degree));
  if (!degree) return degree;
  auto column = expr_ids_to_pylist(pool_obj, r->first.first_column);
  if (!column) return column;
  Ref condition = expr_to_py(pool_obj, r->second);
  if (!condition) return fail_pending();
  // Each insertion returns 0 on success; the first failure stops the chain, and its pending
  // exception is passed on.
  if (PyDict_SetItemString(dict->get(), "degree", degree->get()) != 0 ||
      PyDict_SetItemString(dict->get(), "first_column", column->get()) != 0 ||
      PyDict_SetItemString(dict->get(), "condition", condition.get()) != 0)
    return fail_pending();
  return dict;
}

}  // namespace vantorel::py
