/*
 * Builds the e-graph options object from Python arguments, reads its fields back as Python values,
 * and runs the e-graph simplifier on an expression. The constructor converts its eight arguments
 * one by one, and every property getter goes through read_config. Both simplify functions unpack
 * their arguments and meet in run_route, which checks depth, lets the engine work without the
 * interpreter lock, and then looks for a budget stop before it wraps the result. A pending budget
 * error is state shared with the engine, so it is drained before the run and read again after it.
 */
#include "egraph/py_egraph.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/budget/budget.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult u64_to_py(std::uint64_t v) { return checked(PyLong_FromUnsignedLongLong(v)); }
// An engaged 0 becomes the int 0 and an empty optional becomes None, so a limit of zero and no
// limit stay distinct.
PyResult optional_u64_to_py(const std::optional<std::uint64_t>& v) {
  return v ? u64_to_py(*v) : Ref::borrow(Py_None);
}
PyResult bool_to_py(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

// Shared body of the getters: a `self` of the wrong type fails before `field` runs. The callback
// gets a reference into the Python object, so it must return a finished Python value.
template <class F>
PyResult read_config(PyObject* self, F&& field) {
  auto c = extract_ref<PyEgraphConfig>(self);
  if (!c) return fail(std::move(c.error()));
  return field((*c)->config);
}

// The common body of both functions: borrow the pool, refuse too deep an
// input, run the route under the interpreter lock and wrap its log. A null
// `config` runs the default options.
PyResult run_route(const Shared<PyExpr>& expr, const EgraphConfig* config) {
  PyObject* pool_obj = expr->pool.get();
  const ExprId id = expr->id;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // This has to come before the engine starts, and while the interpreter lock is still held,
  // because a refusal creates a Python exception instance.
  if (auto ok = core(*pool).check_depth(id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  ExprPool& target = core(*pool);
  budget::take_pending_error();  // nothing stale may be mistaken for this run's stop
  // The lambda bounds the life of `unlocked`: its destructor takes the lock back before `r` is
  // used, and everything after this statement creates Python objects.
  SimplifyResult r = [&] {
    // Without the interpreter lock, so another thread can request a
    // cancellation; the engine checks the budget per iteration and match.
    ReleaseGil unlocked;
    return config ? egraph::simplify_egraph_with(id, target, *config)
                  : egraph::simplify_egraph_default(id, target);
  }();
  // A stop parked during the run wins over `r`: whatever the engine returned is dropped and the
  // budget exception is reported.
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  return derived_result_to_py(derived_result_from_core(std::move(r).to_derivation(), pool_obj));
}

}  // namespace

PyResult py_egraph_config_new(PyTypeObject* type, const Args& args) {
  EgraphConfig c;
  // Parameters in signature order; the first failure ends the call.
  auto shrink = u64_arg(args, 0);
  if (!shrink) return fail(std::move(shrink.error()));
  auto explore = u64_arg(args, 1);
  if (!explore) return fail(std::move(explore.error()));
  auto fold = u64_arg(args, 2);
  if (!fold) return fail(std::move(fold.error()));
  // Two layers are in play: the outer one says whether the conversion worked, the inner one
  // whether there is a limit. The test below looks at the outer layer alone, so an absent limit is
  // not taken for a failure.
  auto node_limit = optional_u64_arg(args, 3);
  if (!node_limit) return fail(std::move(node_limit.error()));
  auto iter_limit = optional_u64_arg(args, 4);
  if (!iter_limit) return fail(std::move(iter_limit.error()));
  auto trig = bool_arg(args, 5);
  if (!trig) return fail(std::move(trig.error()));
  auto log_exp = bool_arg(args, 6);
  if (!log_exp) return fail(std::move(log_exp.error()));
  auto disjoint = bool_arg(args, 7);
  if (!disjoint) return fail(std::move(disjoint.error()));
  // Nothing is copied into `c` until all eight conversions have succeeded.
  c.shrink_iters = *shrink;
  c.explore_iters = *explore;
  c.const_fold_iters = *fold;
  c.node_limit = *node_limit;
  c.iter_limit = *iter_limit;
  c.include_trig_rules = *trig;
  c.include_log_exp_rules = *log_exp;
  c.disjoint_schedule = *disjoint;
  return emplace_object<PyEgraphConfig>(type, PyEgraphConfig{c});
}

PyResult py_egraph_config_shrink_iters(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return u64_to_py(c.shrink_iters); });
}
PyResult py_egraph_config_explore_iters(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return u64_to_py(c.explore_iters); });
}
PyResult py_egraph_config_const_fold_iters(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return u64_to_py(c.const_fold_iters); });
}
PyResult py_egraph_config_node_limit(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return optional_u64_to_py(c.node_limit); });
}
PyResult py_egraph_config_iter_limit(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return optional_u64_to_py(c.iter_limit); });
}
PyResult py_egraph_config_include_trig_rules(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return bool_to_py(c.include_trig_rules); });
}
PyResult py_egraph_config_include_log_exp_rules(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return bool_to_py(c.include_log_exp_rules); });
}
PyResult py_egraph_config_disjoint_schedule(PyObject* self) {
  return read_config(self, [](const EgraphConfig& c) { return bool_to_py(c.disjoint_schedule); });
}

PyResult py_simplify_egraph(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  return run_route(*expr, nullptr);
}

PyResult py_simplify_egraph_with(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto config = extract_ref<PyEgraphConfig>(args, 1);
  if (!config) return fail(std::move(config.error()));
  // The pointer leads into the Python object's own options, not to a copy. The local `config`
  // stays in scope until run_route has returned, which covers the stretch without the interpreter
  // lock.
  return run_route(*expr, &(*config)->config);
}

}  // namespace vantorel::py
