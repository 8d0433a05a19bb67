// rsolve and solve_linear_recurrence_homogeneous. The engines run without
// the interpreter lock; a stop an earlier call left behind is dropped first.
#include <fmt/format.h>

#include <map>
#include <optional>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/simplify/rules.hpp"
#include "core/sum/rsolve/rsolve.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "sums/py_sums.hpp"

namespace vantorel::py {
namespace {

// The engine's id as an Expr of `pool_obj`, or its error (a budget stop of
// this call first).
template <class E>
PyResult finish(const std::expected<ExprId, E>& r, PyObject* pool_obj) {
  // Tested before r, so a stopped call raises the budget error even if the engine also returned an
  // error or a value.
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  if (!r) return fail(PyErrValue::from_instance(to_pyerr(r.error())));
  return expr_to_py(pool_obj, *r);
}

// One (p, q) item of `coeffs`: a tuple of two ints of 64 signed bits.
PyExpected<std::pair<std::int64_t, std::int64_t>> coefficient_pair(const Args& args, std::size_t slot, PyObject* item) {
  // A list of two ints is refused too: only tuples and their subclasses pass.
  if (!PyTuple_Check(item)) return fail(args.argument_error(slot, conversion_error(item, "PyTuple")));
  if (PyTuple_Size(item) != 2)
    return fail(args.argument_error(
        slot, type_error(fmt::format("expected a tuple of 2 ints (numerator, denominator), got {} items",
                                     PyTuple_Size(item)))));
  std::int64_t parts[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    const long long v = PyLong_AsLongLong(PyTuple_GetItem(item, i));
    // -1 is both a legal value and the failure mark, so the pending exception decides. An int
    // outside 64 signed bits ends here as an OverflowError tied to the argument slot.
    if (v == -1 && PyErr_Occurred()) return fail(args.argument_error(slot, PyErrValue::fetch()));
    parts[i] = v;
  }
  return std::pair(parts[0], parts[1]);
}

}  // namespace

// Converts every argument while the lock is held, then checks pools, then solves and simplifies in
// one unlocked stretch. Conversion errors therefore come before a pool mismatch.
PyResult py_rsolve(PyObject*, const Args& args) {
  auto equation = extract_ref<PyExpr>(args, 0);
  if (!equation) return fail(std::move(equation.error()));
  auto n = extract_ref<PyExpr>(args, 1);
  if (!n) return fail(std::move(n.error()));
  auto name = text_arg(args, 2);
  if (!name) return fail(std::move(name.error()));
  PyObject* pool_obj = (*equation)->pool.get();
  // None leaves this disengaged, while an empty dict gives an engaged, empty map; the engine
  // receives the two as different inputs.
  std::optional<rsolve::InitialMap> initials;
  std::vector<PyObject*> initial_pools;
  if (!args.is_none(3)) {
    if (!PyDict_Check(args[3])) return fail(type_error("initials must be dict[int, Expr] or None"));
    initials.emplace();
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // PyDict_Next lends key and value without new references, so nothing here may release them.
    while (PyDict_Next(args[3], &pos, &key, &value)) {
      const long long k = PyLong_AsLongLong(key);
      if (k == -1 && PyErr_Occurred()) return fail_pending();
      auto e = extract_ref<PyExpr>(value);
      if (!e) return fail(std::move(e.error()));
      initial_pools.push_back((*e)->pool.get());
      initials->insert_or_assign(k, (*e)->id);
    }
  }
  // An ExprId has meaning only within its own pool, so the variable and each initial value must
  // share the equation's pool before their ids are used together.
  if ((*n)->pool.get() != pool_obj) return fail(pool_mismatch());
  for (PyObject* p : initial_pools)
    if (p != pool_obj) return fail(pool_mismatch());
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId eq = (*equation)->id, var = (*n)->id;
  const std::string seq(*name);
  // An engine error is returned as it is; only a closed form goes on to simplify. Simplifying
  // inside the lambda keeps that work unlocked too, and finish sees a stop left by either step.
  auto r = run_released([&]() -> std::expected<ExprId, RsolveError> {
    auto closed = rsolve::rsolve(p, eq, var, seq, initials);
    if (!closed) return closed;
    return rules::simplify(*closed, p).value;
  });
  return finish(r, pool_obj);
}

PyResult py_solve_linear_recurrence_homogeneous(PyObject*, const Args& args) {
  auto n = extract_ref<PyExpr>(args, 0);
  if (!n) return fail(std::move(n.error()));
  auto items = sequence_arg(args, 1);
  if (!items) return fail(std::move(items.error()));
  // Kept as raw integers until the initials are converted, so a wrong type in any argument is
  // reported before a zero denominator.
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const Ref& item : *items) {
    auto pq = coefficient_pair(args, 1, item.get());
    if (!pq) return fail(std::move(pq.error()));
    pairs.push_back(*pq);
  }
  PyObject* pool_obj = (*n)->pool.get();
  auto initials = expr_list_of_pool(args, 2, pool_obj);
  if (!initials) return fail(std::move(initials.error()));
  // GMP ends the process on a zero divisor, and the closed form divides by
  // the last coefficient: both are refused here.
  std::vector<BigRat> coeffs;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Must come before the BigRat is built. With (3, 0) as the second item the message reads
    // "coeffs[1] = (3, 0) has a zero denominator".
    if (pairs[i].second == 0)
      return fail(value_error(fmt::format("coeffs[{}] = ({}, 0) has a zero denominator", i, pairs[i].first)));
    coeffs.emplace_back(BigInt::from_i64(pairs[i].first), BigInt::from_i64(pairs[i].second));
  }
  // Covers two or three coefficients, that is orders 1 and 2; other lengths go to the engine
  // unchecked here. For (1, 1), (-1, 1), (0, 5) the last value is 0/5, so the error names c_2 and
  // a(n+2).
  if (coeffs.size() >= 2 && coeffs.size() <= 3 && coeffs.back().sign() == 0)
    return fail(value_error(fmt::format(
        "the last coefficient c_{} is zero, so the recurrence does not determine a(n+{}); drop it and use the "
        "lower order",
        coeffs.size() - 1, coeffs.size() - 1)));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId var = (*n)->id;
  // Unlike py_rsolve, the engine's answer is returned without a simplify pass. The lambda borrows
  // coeffs, the initials and the pool from this frame, which outlives the call.
  auto r = run_released([&] { return sum::solve_linear_recurrence_homogeneous(p, var, coeffs, *initials); });
  return finish(r, pool_obj);
}

}  // namespace vantorel::py
