// The export functions. Every Expr argument must come from the pool of the
// first expression (an id of another pool would be read in this one as if
// it were its own), and every name that reaches emitted source is checked
// to be an identifier there, so no outside text becomes code.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/horner/horner.hpp"
#include "core/stablehlo/stablehlo.hpp"
#include "core/svg/svg.hpp"
#include "errors/translate.hpp"
#include "export/py_export.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult to_str(const std::string& text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

bool is_expr(PyObject* obj) { return is_instance_of(obj, type_object<PyExpr>()); }

// The id of an Expr of the pool object `pool_obj`; PoolError for another pool.
PyExpected<ExprId> expr_of_pool(PyObject* obj, PyObject* pool_obj) {
  auto e = extract_ref<PyExpr>(obj);
  if (!e) return fail(std::move(e.error()));
  if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
  return (*e)->id;
}

// The items of a sequence that is not a str, absent for anything else.
std::optional<std::vector<Ref>> items_of(PyObject* obj) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return std::nullopt;
  auto items = sequence_items(obj);
  if (!items) return std::nullopt;
  return std::move(*items);
}

// An Expr, or a sequence of Expr, as ids of `pool_obj`; absent (for the
// caller's TypeError) when it is neither.
PyExpected<std::optional<IdList>> expr_or_exprs(PyObject* obj, PyObject* pool_obj) {
  if (is_expr(obj)) {
    auto id = expr_of_pool(obj, pool_obj);
    if (!id) return fail(std::move(id.error()));
    return IdList{*id};
  }
  auto items = items_of(obj);
  if (!items) return std::nullopt;
  for (const Ref& item : *items)
    if (!is_expr(item.get())) return std::nullopt;
  IdList ids;
  for (const Ref& item : *items) {
    auto id = expr_of_pool(item.get(), pool_obj);
    if (!id) return fail(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

PyExpected<IdList> vars_arg(const Args& args, std::size_t slot, PyObject* pool_obj) {
  auto ids = expr_or_exprs(args[slot], pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  if (!*ids) return fail(type_error("vars must be an Expr or a list of Expr"));
  return std::move(**ids);
}

PyExpected<std::string> utf8_of(PyObject* s) {
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(s, &n);
  if (!utf8) return fail_pending();
  return std::string(utf8, static_cast<std::size_t>(n));
}

// None: each variable's symbol name ("v" for another node); a str; or a
// sequence of str. Then the lengths must agree.
PyExpected<std::vector<std::string>> var_names_arg(const Args& args, std::size_t slot,
                                                   const IdList& vars, const ExprPool& pool) {
  PyObject* obj = args[slot];
  std::vector<std::string> names;
  if (obj == Py_None) {
    for (ExprId v : vars) {
      const auto* s = pool.node(v).get_if<node::Symbol>();
      names.push_back(s ? s->name : "v");
    }
  } else if (PyUnicode_Check(obj)) {
    auto s = utf8_of(obj);
    if (!s) return fail(std::move(s.error()));
    names.push_back(std::move(*s));
  } else {
    auto items = items_of(obj);
    const char* bad = "var_names must be a str or list of str";
    if (!items) return fail(type_error(bad));
    for (const Ref& item : *items) {
      if (!PyUnicode_Check(item.get())) return fail(type_error(bad));
      auto s = utf8_of(item.get());
      if (!s) return fail(std::move(s.error()));
      names.push_back(std::move(*s));
    }
  }
  if (names.size() != vars.size())
    return fail(value_error("vars and var_names must have the same length (got " +
                            std::to_string(vars.size()) + " and " + std::to_string(names.size()) + ")"));
  return names;
}

// ValueError unless every name may stand in C source as an identifier, and
// the names do not collide with each other or with what the body calls.
PyExpected<void> check_c_names(std::span<const std::string> var_names, std::string_view fn_name,
                               std::string_view var_role, bool has_out = false) {
  for (const std::string& n : var_names)
    if (auto bad = horner::c_identifier_error(var_role, n)) return fail(value_error(*bad));
  if (auto bad = horner::c_identifier_error("fn_name", fn_name)) return fail(value_error(*bad));
  if (auto bad = horner::c_name_clash_error(var_names, fn_name, has_out)) return fail(value_error(*bad));
  return {};
}

PyResult text_or_value_error(const auto& result) {
  if (!result) return fail(value_error(result.error().message()));
  return to_str(*result);
}

// `expr` and `var` in slots 0 and 1, both Expr of one pool (the variable
// need not be a symbol: the engines take the very node as the variable).
struct ExprAndVar {
  PyObject* pool_obj;
  ExprId expr, var;
};
PyExpected<ExprAndVar> expr_and_var(const Args& args) {
  auto e = extract_ref<PyExpr>(args, 0);
  if (!e) return fail(std::move(e.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  if ((*var)->pool.get() != (*e)->pool.get()) return fail(pool_mismatch());
  return ExprAndVar{(*e)->pool.get(), (*e)->id, (*var)->id};
}

// The pool borrowed for the engine call, after the depth guard on `expr`.
PyExpected<PoolHandle> borrow_for(PyObject* pool_obj, ExprId expr) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = check_expr_depth(pool_obj, expr); !ok) return fail(std::move(ok.error()));
  return std::move(*pool);
}

}  // namespace

PyResult py_horner(PyObject*, const Args& args) {
  auto call = expr_and_var(args);
  if (!call) return fail(std::move(call.error()));
  auto pool = borrow_for(call->pool_obj, call->expr);
  if (!pool) return fail(std::move(pool.error()));
  auto r = run_released([&] { return horner::horner(call->expr, call->var, core(*pool)); });
  if (!r) {
    if (const auto* stop = std::get_if<budget::BudgetExceeded>(&r.error())) return fail(stop_error(*stop));
    return fail(value_error(std::get<PolyConversionError>(r.error()).message()));
  }
  return expr_to_py(call->pool_obj, *r);
}

PyResult py_emit_c(PyObject*, const Args& args) {
  auto e = extract_ref<PyExpr>(args, 0);
  if (!e) return fail(std::move(e.error()));
  PyObject* pool_obj = (*e)->pool.get();
  auto var_name = text_arg(args, 2);
  if (!var_name) return fail(std::move(var_name.error()));
  auto fn_name = text_arg(args, 3);
  if (!fn_name) return fail(std::move(fn_name.error()));
  auto var = expr_or_exprs(args[1], pool_obj);
  if (!var) return fail(std::move(var.error()));
  if (!*var)
    return fail(type_error(
        "var must be an Expr (the polynomial variable), or a one-element list/tuple containing one, "
        "e.g. emit_c(expr, x) or emit_c(expr, [x])"));
  if ((*var)->size() != 1)
    return fail(type_error("var must be a single Expr (or a one-element list/tuple); got a sequence of length " +
                           std::to_string((*var)->size()) + ". emit_c only supports univariate polynomials."));
  const std::string name(*var_name);
  if (auto ok = check_c_names(std::span(&name, 1), *fn_name, "var_name"); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_for(pool_obj, (*e)->id);
  if (!pool) return fail(std::move(pool.error()));
  auto text = run_released([&] { return horner::emit_c((*e)->id, (**var)[0], *var_name, *fn_name, core(*pool)); });
  if (text) return to_str(*text);
  if (const auto* stop = std::get_if<budget::BudgetExceeded>(&text.error())) return fail(stop_error(*stop));
  return fail(value_error(std::visit([](const auto& err) { return err.message(); }, text.error())));
}

PyResult py_emit_c_expr(PyObject*, const Args& args) {
  auto e = extract_ref<PyExpr>(args, 0);
  if (!e) return fail(std::move(e.error()));
  PyObject* pool_obj = (*e)->pool.get();
  auto fn_name = text_arg(args, 3);
  if (!fn_name) return fail(std::move(fn_name.error()));
  auto vars = vars_arg(args, 1, pool_obj);
  if (!vars) return fail(std::move(vars.error()));
  auto pool = borrow_for(pool_obj, (*e)->id);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& p = core(*pool);
  auto names = var_names_arg(args, 2, *vars, p);
  if (!names) return fail(std::move(names.error()));
  if (auto ok = check_c_names(*names, *fn_name, "var_names"); !ok) return fail(std::move(ok.error()));
  return text_or_value_error(horner::emit_c_expr((*e)->id, *vars, *names, *fn_name, p));
}

PyResult py_emit_c_vec(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto exprs = expr_list_arg(args, 0, pool_obj);
  if (!exprs) return fail(std::move(exprs.error()));
  auto fn_name = text_arg(args, 3);
  if (!fn_name) return fail(std::move(fn_name.error()));
  if (exprs->empty()) return fail(value_error("emit_c_vec requires at least one expression"));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& p = core(*pool);
  if (auto ok = p.check_depth_all(*exprs); !ok) return fail(depth_error(ok.error()));
  auto vars = vars_arg(args, 1, pool_obj);
  if (!vars) return fail(std::move(vars.error()));
  auto names = var_names_arg(args, 2, *vars, p);
  if (!names) return fail(std::move(names.error()));
  if (auto ok = check_c_names(*names, *fn_name, "var_names", true); !ok) return fail(std::move(ok.error()));
  return text_or_value_error(horner::emit_c_vec(*exprs, *vars, *names, *fn_name, p));
}

PyResult py_to_stablehlo(PyObject*, const Args& args) {
  auto e = extract_ref<PyExpr>(args, 0);
  if (!e) return fail(std::move(e.error()));
  PyObject* pool_obj = (*e)->pool.get();
  auto inputs = expr_list_of_pool(args, 1, pool_obj);
  if (!inputs) return fail(std::move(inputs.error()));
  auto fn_name = text_arg(args, 2);
  if (!fn_name) return fail(std::move(fn_name.error()));
  if (auto bad = stablehlo::function_name_error(*fn_name)) return fail(value_error(*bad));
  auto pool = borrow_for(pool_obj, (*e)->id);
  if (!pool) return fail(std::move(pool.error()));
  auto text = stablehlo::to_stablehlo((*e)->id, *inputs, *fn_name, core(*pool));
  if (!text) return fail(value_error(text.error()));
  return to_str(*text);
}

PyResult py_plot_svg(PyObject*, const Args& args) {
  auto call = expr_and_var(args);
  if (!call) return fail(std::move(call.error()));
  auto lo = float_arg(args, 2);
  if (!lo) return fail(std::move(lo.error()));
  auto hi = float_arg(args, 3);
  if (!hi) return fail(std::move(hi.error()));
  auto width = u32_arg(args, 4);
  if (!width) return fail(std::move(width.error()));
  auto height = u32_arg(args, 5);
  if (!height) return fail(std::move(height.error()));
  auto n_pts = u64_arg(args, 6);
  if (!n_pts) return fail(std::move(n_pts.error()));
  auto padding = u32_arg(args, 7);
  if (!padding) return fail(std::move(padding.error()));
  const svg::PlotSize size{*width, *height, *padding};
  if (*n_pts > kMaxPlotPoints)
    return fail(value_error("n_pts must be at most " + std::to_string(kMaxPlotPoints) + " (got " +
                            std::to_string(*n_pts) + ")"));
  // Equal or unbounded ends would make every x coordinate NaN.
  if (auto bad = svg::range_error(*lo, *hi)) return fail(value_error(*bad));
  auto pool = borrow_for(call->pool_obj, call->expr);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& p = core(*pool);
  const ExprId expr = call->expr, x = call->var;
  // Ten million samples take seconds: the sampling runs without the
  // interpreter lock, under the caller's budget.
  auto doc = run_released([&] { return svg::plot_svg(p, expr, x, size, *n_pts, *lo, *hi); });
  if (!doc) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, doc.error())));
  return to_str(*doc);
}

}  // namespace vantorel::py
