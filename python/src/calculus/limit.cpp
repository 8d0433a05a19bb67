// limit: the one-variable limit, computed with the interpreter lock released.
// A failure is read with the engine's two per-thread slots: the budget stop
// first (BudgetExceededError), then the sign dependence ("E-LIMIT-006").
#include "calculus/limit.hpp"

#include "calculus/calculus.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/calculus/limits/limits.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

// "+" is Plus, "-" Minus, after trimming white space; anything else, None
// and an omitted dir included, is two-sided.
PyExpected<OptDirection> direction_arg(const Args& args, std::size_t i) {
  if (i >= args.size() || !args.given(i) || args.is_none(i)) return OptDirection{};
  auto text = text_arg(args, i);
  if (!text) return fail(std::move(text.error()));
  std::string_view t = *text;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  if (t == "+") return OptDirection{LimitDirection::Plus};
  if (t == "-") return OptDirection{LimitDirection::Minus};
  return OptDirection{};
}

PyObject* limit_error(const limits::LimitError& err) {
  using Kind = limits::LimitError::Kind;
  if (err.kind() == Kind::RefinementDepth)
    if (auto stop = limits::last_budget_stop()) return budget_error_to_pyerr(nullptr, *stop);
  if (err.kind() == Kind::CouldNotCompute)
    if (auto dep = limits::last_sign_dependence()) {
      // The row after the five variants: an unknown sign decided the failure.
      const auto& row = errors::row(errors::Family::Limit, 5);
      return entry_error(exception_class("LimitError"), row, dep->message());
    }
  return to_pyerr(err);
}

}  // namespace

PyResult py_limit(PyObject*, const Args& args) {
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  auto point = extract_ref<PyExpr>(args, 2);
  if (!point) return fail(std::move(point.error()));
  if ((*point)->pool.get() != call->pool_obj) return fail(pool_mismatch());
  auto dir = direction_arg(args, 3);
  if (!dir) return fail(std::move(dir.error()));
  const ExprId e = call->expr, x = call->var, p = (*point)->id;
  ExprPool& pool = core(call->pool);
  // The row after the sign dependence's.
  if (auto ok = check_point_free_of_var(pool, p, x, errors::Family::Limit, 6); !ok) return fail(std::move(ok.error()));
  limits::LimitResult r = [&] {
    ReleaseGil unlocked;
    return core_limit(e, x, p, *dir, pool);
  }();
  if (!r) return fail(PyErrValue::from_instance(limit_error(r.error())));
  // A value that holds off the zeros of some parameter coefficients says
  // which, as the side conditions of its one step.
  std::vector<SideCondition> conditions = limits::last_side_conditions();
  const bool conditional = !conditions.empty();
  Derivation d{{}, *r};
  if (conditional) d.steps.push_back(RewriteStep{"limit", e, *r, std::move(conditions)});
  PyDerivedResult out = derived_result_from_core(std::move(d), call->pool_obj);
  out.limit_record = LimitRecord{e, x, *r, p, *dir ? static_cast<std::uint8_t>(**dir) : std::uint8_t{0},
                                 limits::last_value_confirmed(), limits::last_value_exact(), conditional};
  return derived_result_to_py(std::move(out));
}

}  // namespace vantorel::py
