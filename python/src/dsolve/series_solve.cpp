// series_solve(x, p, q, r, x0, order): the engine runs without the
// interpreter lock; the answer is one dict with the keys kind, order, x0 and
// solutions, each solution a dict with exponent, coeffs, log_coeff and expr.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/ode/series_solve/series_solve.hpp"
#include "dsolve/py_dsolve.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

namespace ss = series_solve;

// A new dict with the items in the given order; null values are failures.
template <std::size_t N>
PyResult dict_of(std::pair<const char*, PyResult> (&&items)[N]) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  for (auto& [key, value] : items) {
    if (!value) return fail(std::move(value.error()));
    if (PyDict_SetItemString(dict.get(), key, value->get()) < 0) return fail_pending();
  }
  return dict;
}

PyResult rationals_to_pylist(const ss::Coeffs& values) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return fail_pending();
  for (const BigRat& v : values) {
    auto item = rational_to_py(v);
    if (!item) return item;
    if (PyList_Append(list.get(), item->get()) < 0) return fail_pending();
  }
  return list;
}

PyErrValue failure_to_pyerr(const ss::Failure& failure) {
  if (const auto* stop = std::get_if<BudgetExceeded>(&failure))
    return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop));
  return PyErrValue::from_instance(to_pyerr(std::get<ss::SeriesSolveError>(failure)));
}

}  // namespace

PyResult py_series_solve(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, 5, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto order = u64_arg(args, 5);
  if (!order) return fail(std::move(order.error()));
  // Each order holds a few exact coefficients per list before any of them is
  // computed; the Taylor expansion behind them stops long before this many.
  constexpr std::uint64_t kMaxOrder = std::uint64_t{1} << 20;
  if (*order > kMaxOrder)
    return fail(value_error(fmt::format("series_solve: order {} is larger than {}, the largest order a series "
                                        "solution is computed to; ask for a lower order",
                                        *order, kMaxOrder)));
  const ExprId x = (*ids)[0], x0 = (*ids)[4];
  if (auto ok = check_symbol_arg(args, 0, pool_obj, x); !ok) return fail(std::move(ok.error()));
  for (std::size_t i = 1; i < 5; ++i)
    if (auto ok = check_expr_depth(pool_obj, (*ids)[i]); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const IdList& in = *ids;
  auto found = run_released([&] { return ss::series_solve(p, x, in[1], in[2], in[3], x0, *order); });
  if (!found) return fail(failure_to_pyerr(found.error()));
  Ref solutions = Ref::steal(PyList_New(0));
  if (!solutions) return fail_pending();
  for (const ss::SeriesSolution& y : found->solutions) {
    auto d = dict_of({{"exponent", rational_to_py(y.exponent)},
                      {"coeffs", rationals_to_pylist(y.coeffs)},
                      {"log_coeff", y.log_coeff ? rational_to_py(*y.log_coeff) : PyResult(Ref::borrow(Py_None))},
                      {"expr", expr_to_py(pool_obj, ss::solution_expr(p, y, x, x0, *order))}});
    if (!d) return d;
    if (PyList_Append(solutions.get(), d->get()) < 0) return fail_pending();
  }
  return dict_of({{"kind", text_to_pystr(found->regular_singular ? "regular_singular" : "ordinary")},
                  {"order", checked(PyLong_FromUnsignedLongLong(found->order))},
                  {"x0", expr_to_py(pool_obj, found->x0)},
                  {"solutions", PyResult(std::move(solutions))}});
}

}  // namespace vantorel::py
