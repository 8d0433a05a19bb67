#include "logic/py_logic.hpp"

#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/logic/logic.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

// The node `build(pool, first, second)` over two Exprs of one pool, in that
// pool. The builders check nothing else: any Expr may be combined.
template <class Build>
PyResult build_binary(const Args& args, Build&& build) {
  auto a = extract_ref<PyExpr>(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto b = extract_ref<PyExpr>(args, 1);
  if (!b) return fail(std::move(b.error()));
  PyObject* pool_obj = (*a)->pool.get();
  if ((*b)->pool.get() != pool_obj) return fail(value_error("expressions must belong to the same ExprPool"));
  ExprId id;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    id = build(core(*pool), (*a)->id, (*b)->id);
  }
  return expr_to_py(pool_obj, id);
}

// satisfiable's answer: False, True, a dict of str to str, or None.
PyResult sat_to_py(const logic::SatResult& r) {
  switch (r.outcome) {
    case logic::SatOutcome::Unsatisfiable: return Ref::borrow(Py_False);
    case logic::SatOutcome::Undecided: return none();
    case logic::SatOutcome::Satisfiable: break;
  }
  if (r.witness.empty()) return Ref::borrow(Py_True);
  auto dict = checked(PyDict_New());
  if (!dict) return dict;
  for (const auto& [name, value] : r.witness) {
    auto v = checked(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
    if (!v) return v;
    if (PyDict_SetItemString(dict->get(), name.c_str(), v->get()) != 0) return fail_pending();
  }
  return dict;
}

}  // namespace

PyResult py_and(PyObject*, const Args& args) {
  return build_binary(args, [](ExprPool& pool, ExprId a, ExprId b) { return pool.pred_and({a, b}); });
}

PyResult py_or(PyObject*, const Args& args) {
  return build_binary(args, [](ExprPool& pool, ExprId a, ExprId b) { return pool.pred_or({a, b}); });
}

PyResult py_forall(PyObject*, const Args& args) {
  return build_binary(args, [](ExprPool& pool, ExprId var, ExprId body) { return pool.forall(var, body); });
}

PyResult py_exists(PyObject*, const Args& args) {
  return build_binary(args, [](ExprPool& pool, ExprId var, ExprId body) { return pool.exists(var, body); });
}

PyResult py_not(PyObject*, const Args& args) {
  auto a = extract_ref<PyExpr>(args, 0);
  if (!a) return fail(std::move(a.error()));
  PyObject* pool_obj = (*a)->pool.get();
  ExprId id;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    id = core(*pool).pred_not((*a)->id);
  }
  return expr_to_py(pool_obj, id);
}

PyResult py_satisfiable(PyObject*, const Args& args) {
  auto call = bind_expr(args);
  if (!call) return fail(std::move(call.error()));
  const ExprId id = call->expr;
  ExprPool& target = core(call->pool);
  budget::take_pending_error();  // a stop left by an earlier call is not this call's
  logic::SatResult r = [&] {
    // Without the interpreter lock, so that another thread can cancel a long
    // search; the search charges the budget per decision.
    ReleaseGil unlocked;
    return logic::satisfiable(id, target);
  }();
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  return sat_to_py(r);
}

}  // namespace vantorel::py
