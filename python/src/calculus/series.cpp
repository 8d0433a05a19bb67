// series: the expansion runs with the interpreter lock released and refuses,
// never shortens, what it could not finish; the work report of the failed
// call picks the exception.
#include "calculus/series.hpp"

#include <fmt/format.h>

#include <limits>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/calculus/series/series.hpp"
#include "errors/translate.hpp"
#include "calculus/calculus.hpp"
#include "convert/arguments.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"

namespace vantorel::py {
namespace {

// The exception of a failed series call; takes this thread's work report.
PyErrValue series_error(const series::SeriesError& err) {
  if (err.kind() == series::SeriesError::Kind::OrderUnreachable) {
    if (auto report = series::take_work_report()) {
      if (report->reason.budget)
        return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *report->reason.budget));
      // Rows 2 and 3 of the family: the work ceiling, an undefined coefficient.
      const auto& row = errors::row(errors::Family::Series, report->singular ? 3 : 2);
      return PyErrValue::from_instance(entry_error(exception_class("SeriesError"), row, report->message()));
    }
  }
  return PyErrValue::from_instance(to_pyerr(err));
}

}  // namespace

PyExpected<void> check_series_limit(const char* label, std::uint64_t value) {
  if (value <= kMaxSeriesOrder) return {};
  return fail(value_error(fmt::format("{} must be at most {} (got {})", label, kMaxSeriesOrder, value)));
}

PyExpected<ExpansionCall> bind_expansion(const Args& args, const char* label) {
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  // A negative order is the engines' own argument error (order >= 1), as 0
  // is, not a conversion failure of the integer. A plain int in range, the
  // usual order, is read as a machine word; anything else goes through the
  // general conversion and its errors.
  std::uint32_t order = 0;
  int overflow = 1;
  const long word = PyLong_CheckExact(args[3]) ? PyLong_AsLongAndOverflow(args[3], &overflow) : -1;
  if (overflow == 0 && word >= 0 && static_cast<unsigned long>(word) <= std::numeric_limits<std::uint32_t>::max()) {
    order = static_cast<std::uint32_t>(word);
  } else {
    auto whole = integer_arg(args, 3);
    if (!whole) return fail(std::move(whole.error()));
    if (whole->sign() >= 0) {
      auto unsigned_order = u32_arg(args, 3);
      if (!unsigned_order) return fail(std::move(unsigned_order.error()));
      order = *unsigned_order;
    }
  }
  auto point = coerce_to_expr(call->pool_obj, args[2]);
  if (!point) return fail(args.argument_error(2, std::move(point.error())));
  if (auto ok = check_series_limit(label, order); !ok) return fail(std::move(ok.error()));
  // The row after the Puiseux expansion's.
  if (auto ok = check_point_free_of_var(core(call->pool), *point, call->var, errors::Family::Series, 6); !ok)
    return fail(std::move(ok.error()));
  return ExpansionCall{std::move(*call), order, *point};
}

PyResult py_series(PyObject*, const Args& args) {
  auto bound = bind_expansion(args, "series order");
  if (!bound) return fail(std::move(bound.error()));
  const ExprVarCall& call = bound->call;
  std::expected<ExprId, series::SeriesError> result = std::unexpected(series::SeriesError::order_unreachable());
  {
    ReleaseGil unlocked;
    result = series::series(call.expr, call.var, bound->point, bound->order, core(call.pool));
  }
  if (!result) return fail(series_error(result.error()));
  return create_object(PySeries{Ref::borrow(call.pool_obj), *result});
}

PyResult py_series_expr(PyObject* self) {
  auto s = extract_ref<PySeries>(self);
  if (!s) return fail(std::move(s.error()));
  return expr_to_py((*s)->pool.get(), (*s)->id);
}

PyResult py_series_truncated(PyObject* self, const Args&) {
  auto s = extract_ref<PySeries>(self);
  if (!s) return fail(std::move(s.error()));
  PyObject* pool_obj = (*s)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId id = (*s)->id;
  ExprId out = id;
  if (const auto* sum = p.node(id).get_if<node::Add>()) {
    IdList kept;
    for (ExprId t : sum->terms)
      if (p.kind(t) != ExprKind::BigO) kept.push_back(t);
    out = kept.empty() ? p.integer(0) : kept.size() == 1 ? kept[0] : p.add(kept);
  } else if (p.kind(id) == ExprKind::BigO) {
    out = p.integer(0);
  }
  return expr_to_py(pool_obj, out);
}

PyResult py_series_str(PyObject* self) {
  auto s = extract_ref<PySeries>(self);
  if (!s) return fail(std::move(s.error()));
  auto text = render_value((*s)->pool.get(), (*s)->id);
  if (!text) return fail(std::move(text.error()));
  return polyconv::text_to_py(*text);
}

PyResult py_series_repr(PyObject* self) {
  auto s = extract_ref<PySeries>(self);
  if (!s) return fail(std::move(s.error()));
  auto text = render_value((*s)->pool.get(), (*s)->id);
  if (!text) return fail(std::move(text.error()));
  return polyconv::text_to_py(fmt::format("Series({})", *text));
}

}  // namespace vantorel::py
