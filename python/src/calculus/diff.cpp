// diff, diff_forward, grad and jacobian. The walks run without the
// interpreter lock (another thread may request a cancellation meanwhile) and
// check the budget at every node.
#include <string>
#include <vector>

#include "calculus/calculus.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/diff/diff.hpp"
#include "core/vector/vector.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "matrix/py_matrix.hpp"

namespace vantorel::py {
namespace {

// A walk stopped by the budget or a cancellation raises the parked stop.
PyErrValue diff_error(const DiffError& err) {
  // A Stopped error with no stop parked falls through and is translated like every other kind, so
  // the caller still gets an exception.
  if (err.kind() == DiffError::Kind::Stopped)
    if (PyObject* stop = budget_exceeded_to_pyerr()) return PyErrValue::from_instance(stop);
  return PyErrValue::from_instance(to_pyerr(err));
}

// The common road of diff and diff_forward: the engine, then a
// DerivedResult recording the variable.
template <class Engine>
PyResult derivative(const Args& args, Engine&& engine) {
  // The ids and the pool reference are read out while the lock is held, so the engine call below
  // touches no Python object.
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  ExprPool& target = core(call->pool);
  const ExprId e = call->expr, x = call->var;
  // The lock is released only inside this lambda: it is held again before diff_error or
  // derived_result_to_py builds a Python object.
  std::expected<Derivation, DiffError> d = [&] {
    ReleaseGil unlocked;
    return engine(e, x, target);
  }();
  if (!d) return fail(diff_error(d.error()));
  return derived_result_to_py(derived_result_from_core(std::move(*d), call->pool_obj, call->var));
}

}  // namespace

PyResult py_diff(PyObject*, const Args& args) {
  return derivative(args, [](ExprId e, ExprId x, ExprPool& pool) { return diff::diff(e, x, pool); });
}

PyResult py_diff_forward(PyObject*, const Args& args) {
  return derivative(args,
                    [](ExprId e, ExprId x, ExprPool& pool) { return diff::diff_forward(e, x, pool); });
}

PyResult py_grad(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  // The pool is already fixed by expr here, whereas py_jacobian starts from a null pool_obj and
  // takes it from its lists.
  auto vars = expr_list_arg(args, 1, pool_obj);
  if (!vars) return fail(std::move(vars.error()));

  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The second argument is a list, so bind_expr_var does not fit and its depth guard is made by
  // hand, before the recursive walk starts.
  if (auto ok = check_expr_depth(pool_obj, (*expr)->id); !ok) return fail(std::move(ok.error()));
  ExprPool& target = core(*pool);
  const ExprId root = (*expr)->id;
  auto g = [&] {
    ReleaseGil unlocked;
    return diff::grad(root, *vars, target);
  }();
  if (!g) return fail(diff_error(g.error()));

  PyResult list = checked(PyList_New(static_cast<Py_ssize_t>(g->size())));
  if (!list) return list;
  for (std::size_t k = 0; k < g->size(); ++k) {
    // PyList_SetItem takes over the reference, hence release(). If it fails, the early return
    // drops the list together with the entries already stored.
    if (PyList_SetItem(list->get(), static_cast<Py_ssize_t>(k), expr_to_py(pool_obj, (*g)[k]).release()) < 0)
      return fail_pending();
  }
  return list;
}

PyResult py_jacobian(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto fs = expr_list_arg(args, 0, pool_obj);
  if (!fs) return fail(std::move(fs.error()));
  auto xs = expr_list_arg(args, 1, pool_obj);
  if (!xs) return fail(std::move(xs.error()));
  // Tested before borrow_pool, since empty lists offer no expression to take a pool from.
  if (fs->empty() || xs->empty()) return fail(value_error("f_vec and x_vec must be non-empty"));

  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = core(*pool).check_depth_all(*fs); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  auto m = vector::jacobian(*fs, *xs, core(*pool));
  // The display text alone, as the vector-calculus layer reports it.
  if (!m) {
    // This error carries display text and no kind to test, unlike DiffError, so the parked stop is
    // asked for first; otherwise a cancellation would surface as a plain ValueError.
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(value_error(m.error()));
  }
  return matrix_to_py(pool_obj, std::move(*m));
}

}  // namespace vantorel::py
