// poly_normal, cancel, together, resultant and subresultant_prs: expression
// in, expression out, over the pool of the first expression argument.
#include <optional>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/resultant.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "poly/convert.hpp"
#include "poly/py_rational_function.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// The pool of the call, after every argument has been checked against it.
struct Call {
  PyObject* pool_object;
  Shared<PyExprPool> pool;
  ExprPool& engine() const { return core(pool); }
};

// The Expr arguments in `slots`, all of the pool of the first one.
PyExpected<std::pair<Call, IdList>> exprs(const Args& args, std::initializer_list<std::size_t> slots) {
  IdList ids;
  PyObject* pool_object = nullptr;
  for (std::size_t i : slots) {
    auto e = extract_ref<PyExpr>(args, i);
    if (!e) return fail(std::move(e.error()));
    if (pool_object == nullptr) pool_object = (*e)->pool.get();
    else if ((*e)->pool.get() != pool_object) return fail(pool_mismatch());
    ids.push_back((*e)->id);
  }
  auto pool = pool_of(pool_object);
  if (!pool) return fail(std::move(pool.error()));
  return std::make_pair(Call{pool_object, std::move(*pool)}, std::move(ids));
}

// The first `count` ids pass the depth check.
PyExpected<void> check_depths(const Call& c, const IdList& ids, std::size_t count) {
  for (std::size_t k = 0; k < count && k < ids.size(); ++k)
    if (auto ok = check_depth(c.engine(), ids[k]); !ok) return fail(std::move(ok.error()));
  return {};
}

using CancelFn = std::expected<ExprId, PolyConversionError> (*)(ExprId, const IdList&, ExprPool&);

PyResult cancel_like(const Args& args, CancelFn fn) {
  auto in = exprs(args, {0});
  if (!in) return fail(std::move(in.error()));
  auto& [call, ids] = *in;
  std::optional<IdList> vars;
  if (!args.is_none(1)) {
    auto v = expr_list_of_pool(args, 1, call.pool_object);
    if (!v) return fail(std::move(v.error()));
    vars = std::move(*v);
  }
  if (auto ok = check_depths(call, ids, 1); !ok) return fail(std::move(ok.error()));
  ExprPool& pool = call.engine();
  const IdList list = vars ? std::move(*vars) : poly::free_symbols_sorted(ids[0], pool);
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the conversion; a failure a stop caused is that stop.
  auto r = run_released([&] { return fn(ids[0], list, pool); });
  if (!r) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(polyconv::conversion_error(r.error()));
  }
  return expr_to_py(call.pool_object, *r);
}

PyErrValue resultant_error(const ResultantError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

}  // namespace

PyResult py_poly_normal(PyObject*, const Args& args) {
  auto in = exprs(args, {0});
  if (!in) return fail(std::move(in.error()));
  auto& [call, ids] = *in;
  auto vars = expr_list_of_pool(args, 1, call.pool_object);
  if (!vars) return fail(std::move(vars.error()));
  if (auto ok = check_depths(call, ids, 1); !ok) return fail(std::move(ok.error()));
  auto r = poly::poly_normal(ids[0], *vars, call.engine());
  if (!r) return fail(polyconv::conversion_error(r.error()));
  return expr_to_py(call.pool_object, *r);
}

PyResult py_cancel(PyObject*, const Args& args) { return cancel_like(args, cancel::cancel); }
PyResult py_together(PyObject*, const Args& args) { return cancel_like(args, cancel::together); }

PyResult py_resultant(PyObject*, const Args& args) {
  auto in = exprs(args, {0, 1, 2});
  if (!in) return fail(std::move(in.error()));
  auto& [call, ids] = *in;
  // Eliminating a product or a number as if it were a variable reads the
  // inputs as constants in it: resultant(x² − y, x − y, x·y) came back as 1.
  if (auto ok = check_symbol_arg(args, 2, call.pool_object, ids[2]); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_depths(call, ids, 2); !ok) return fail(std::move(ok.error()));
  ExprPool& pool = call.engine();
  auto r = run_released([&] { return resultant::resultant(ids[0], ids[1], ids[2], pool); });
  if (!r) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(resultant_error(r.error()));
  }
  return derived_result_to_py(derived_result_from_core(std::move(*r), call.pool_object));
}

PyResult py_subresultant_prs(PyObject*, const Args& args) {
  auto in = exprs(args, {0, 1, 2});
  if (!in) return fail(std::move(in.error()));
  auto& [call, ids] = *in;
  // Eliminating a product or a number as if it were a variable reads the
  // inputs as constants in it: resultant(x² − y, x − y, x·y) came back as 1.
  if (auto ok = check_symbol_arg(args, 2, call.pool_object, ids[2]); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_depths(call, ids, 2); !ok) return fail(std::move(ok.error()));
  ExprPool& pool = call.engine();
  auto r = run_released([&] { return resultant::subresultant_prs(ids[0], ids[1], ids[2], pool); });
  if (!r) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(resultant_error(r.error()));
  }
  const IdList& seq = r->first;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(seq.size())));
  if (!list) return fail_pending();
  for (std::size_t k = 0; k < seq.size(); ++k) {
    Ref item = expr_to_py(call.pool_object, seq[k]);
    if (!item) return fail_pending();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item.release());
  }
  return list;
}

}  // namespace vantorel::py
