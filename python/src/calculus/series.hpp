#pragma once
// series and its Series class: the truncated Taylor/Laurent expansion of an
// expression with an explicit O(h^order) remainder.
#include <Python.h>

#include "classes/expr_args.hpp"
#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_series, py_series_truncated;
PyUnaryFn py_series_expr, py_series_str, py_series_repr;

// The largest order, index or count a series function accepts (2^20).
inline constexpr std::uint32_t kMaxSeriesOrder = 1048576;
// ValueError "{label} must be at most 1048576 (got {value})" above the limit.
PyExpected<void> check_series_limit(const char* label, std::uint64_t value);

// The arguments (expr, var, point, order) of an expansion, converted in the
// order expr, var, order, point, then the order bound named by `label`.
struct ExpansionCall {
  ExprVarCall call;
  std::uint32_t order;
  ExprId point;
};
PyExpected<ExpansionCall> bind_expansion(const Args& args, const char* label);

struct PySeries {
  Ref pool;  // the ExprPool object of the expansion
  ExprId id;

  static constexpr MethodRow kMethods[] = {
      {"truncated", "()", &py_series_truncated,
       "The expansion without its O(·) term: a polynomial approximation near the point."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"expr", &py_series_expr, "The expansion as one Expr, the O(·) term included."},
  };
  static constexpr SlotTable kSlots{.repr = &py_series_repr, .str = &py_series_str};
};

}  // namespace vantorel::py
