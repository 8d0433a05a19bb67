// sum_indefinite, sum_definite, product_indefinite, product_definite and
// verify_wz_pair. The engines run without the interpreter lock, so another
// thread can request a cancellation; a stop an earlier call left behind is
// dropped first, and a stop of this call is raised as BudgetExceededError.
#include <optional>
#include <utility>

#include "classes/derived_result.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "core/budget/budget.hpp"
#include "core/sum/gosper/sums.hpp"
#include "core/sum/product/product.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "sums/py_sums.hpp"

namespace vantorel::py {
namespace {

struct Call {
  PyObject* pool_obj;
  IdList ids;
  PoolHandle pool;
};

// The Expr arguments of one pool, the pool borrowed, the depth of the
// summand checked.
PyExpected<Call> bind(const Args& args, std::size_t count) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, count, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = check_expr_depth(pool_obj, (*ids)[0]); !ok) return fail(std::move(ok.error()));
  return Call{pool_obj, std::move(*ids), std::move(*pool)};
}

// The engine's answer as a DerivedResult with `record` applied, or its
// error: a budget stop of the call first, the family's exception otherwise.
template <class E, class Record>
PyResult finish(std::expected<Derivation, E> r, PyObject* pool_obj, Record&& record) {
  if (auto stop = budget::take_pending_error()) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
  if (!r) return fail(PyErrValue::from_instance(to_pyerr(r.error())));
  PyDerivedResult result = derived_result_from_core(std::move(*r), pool_obj);
  record(result);
  return derived_result_to_py(std::move(result));
}

}  // namespace

PyResult py_sum_indefinite(PyObject*, const Args& args) {
  auto c = bind(args, 2);
  if (!c) return fail(std::move(c.error()));
  const ExprId t = c->ids[0], k = c->ids[1];
  auto r = run_released([&] { return gosper::sum_indefinite(core(c->pool), t, k); });
  return finish(std::move(r), c->pool_obj, [&](PyDerivedResult& d) {
    d.gosper_sum_record = GosperSumRecord{GosperSumRecord::Indefinite, t, k, {}, {}};
  });
}

PyResult py_sum_definite(PyObject*, const Args& args) {
  auto c = bind(args, 4);
  if (!c) return fail(std::move(c.error()));
  const ExprId t = c->ids[0], k = c->ids[1], lo = c->ids[2], hi = c->ids[3];
  ExprPool& pool = core(c->pool);
  auto r = run_released([&] { return gosper::sum_definite(pool, t, k, lo, hi); });
  const bool infinite = hi == pool.pos_infinity();
  return finish(std::move(r), c->pool_obj, [&](PyDerivedResult& d) {
    if (!infinite) d.gosper_sum_record = GosperSumRecord{GosperSumRecord::Definite, t, k, lo, hi};
  });
}

PyResult py_product_indefinite(PyObject*, const Args& args) {
  auto c = bind(args, 2);
  if (!c) return fail(std::move(c.error()));
  const ExprId t = c->ids[0], k = c->ids[1];
  auto r = run_released([&] { return product::product_indefinite(core(c->pool), t, k); });
  return finish(std::move(r), c->pool_obj, [](PyDerivedResult&) {});
}

PyResult py_product_definite(PyObject*, const Args& args) {
  auto c = bind(args, 4);
  if (!c) return fail(std::move(c.error()));
  const ExprId t = c->ids[0], k = c->ids[1], lo = c->ids[2], hi = c->ids[3];
  auto r = run_released([&] { return product::product_definite(core(c->pool), t, k, lo, hi); });
  return finish(std::move(r), c->pool_obj,
                [&](PyDerivedResult& d) { d.product_record = ProductRecord{t, k, lo, hi}; });
}

PyResult py_verify_wz_pair(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, 4, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const IdList& v = *ids;
  for (ExprId id : {v[0], v[1]})
    if (auto ok = check_expr_depth(pool_obj, id); !ok) return fail(std::move(ok.error()));
  const bool holds = run_released([&] { return gosper::verify_wz_pair(core(*pool), v[0], v[1], v[2], v[3]); });
  if (auto stop = budget::take_pending_error()) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
  return Ref::borrow(holds ? Py_True : Py_False);
}

}  // namespace vantorel::py
