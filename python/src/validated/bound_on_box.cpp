// The validated-bounds functions: bound_on_box, verified_sign and
// verified_no_roots over a box, verified_integral over an interval. Each
// converts its arguments in signature order, checks them, then runs its
// engine on the worker (validated/worker.hpp) with the pool borrowed.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "validated/validated.hpp"
#include "validated/worker.hpp"

namespace vantorel::py {
namespace {

// The box as given: (variable, lo, hi) tuples, the variable an Expr.
struct PyBoxEntry {
  Shared<PyExpr> var;
  double lo, hi;
};

PyExpected<double> endpoint(PyObject* value) {
  const double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) return fail_pending();
  return v;
}

PyExpected<std::vector<PyBoxEntry>> box_arg(const Args& args, std::size_t i) {
  auto items = sequence_arg(args, i);
  if (!items) return fail(std::move(items.error()));
  std::vector<PyBoxEntry> box;
  for (const Ref& item : *items) {
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 3)
      return fail(args.argument_error(i, type_error("each box entry must be a tuple (variable, lo, hi)")));
    auto var = extract_ref<PyExpr>(PyTuple_GetItem(item.get(), 0));
    if (!var) return fail(args.argument_error(i, std::move(var.error())));
    auto lo = endpoint(PyTuple_GetItem(item.get(), 1));
    if (!lo) return fail(args.argument_error(i, std::move(lo.error())));
    auto hi = endpoint(PyTuple_GetItem(item.get(), 2));
    if (!hi) return fail(args.argument_error(i, std::move(hi.error())));
    box.push_back({std::move(*var), *lo, *hi});
  }
  return box;
}

// The four keyword options from position `at` on: order, prec, tol,
// max_subdivisions. The precision is range-checked later, in its turn.
struct RawOptions {
  std::uint64_t order, prec_bits;
  double tol;
  std::uint64_t max_subdivisions;
};

PyExpected<RawOptions> options_args(const Args& args, std::size_t at) {
  auto order = u64_arg(args, at);
  if (!order) return fail(std::move(order.error()));
  auto prec = u32_arg(args, at + 1);
  if (!prec) return fail(std::move(prec.error()));
  auto tol = float_arg(args, at + 2);
  if (!tol) return fail(std::move(tol.error()));
  auto max_subdivisions = u64_arg(args, at + 3);
  if (!max_subdivisions) return fail(std::move(max_subdivisions.error()));
  return RawOptions{*order, *prec, *tol, *max_subdivisions};
}

PyExpected<bounds::BoundsOptions> checked_options(const RawOptions& raw) {
  auto prec = check_precision_bits(raw.prec_bits);
  if (!prec) return fail(std::move(prec.error()));
  return bounds::BoundsOptions{static_cast<std::size_t>(raw.order), raw.tol, raw.max_subdivisions, *prec};
}

// Every validated engine divides and evaluates balls at the working
// precision, and a single operation far beyond this runs for seconds with no
// budget check inside; no decision about double-bounded boxes or intervals
// needs more. The one cap of all four entry points.
constexpr std::uint32_t kMaxSearchPrec = 65536;

PyExpected<void> within_search_prec(const bounds::BoundsOptions& options) {
  if (options.prec <= kMaxSearchPrec) return {};
  return fail(PyErrValue::from_instance(to_pyerr(ValidatedError::invalid_request(
      fmt::format("prec must be at most {} bits (got {})", kMaxSearchPrec, options.prec)))));
}

constexpr std::array<std::string_view, 4> kPredicates = {"positive", "negative", "nonnegative", "nonpositive"};
constexpr std::array<std::string_view, 3> kVerdicts = {"true", "false", "undecided"};

// Everything an engine call over a box needs, checked.
struct BoxCall {
  Shared<PyExpr> expr;
  PyObject* pool_obj;
  std::vector<bounds::BoxEntry> box;
  bounds::BoundsOptions options;
  bounds::SignPredicate predicate = bounds::SignPredicate::Positive;
};

// The common sequence of the box functions: conversion, the empty box, the
// precision, the depth, the predicate (verified_sign only), the pools.
PyExpected<BoxCall> box_call(const Args& args, std::string_view name, bool with_predicate) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto box = box_arg(args, 1);
  if (!box) return fail(std::move(box.error()));
  std::string_view predicate_text;
  if (with_predicate) {
    auto text = text_arg(args, 2);
    if (!text) return fail(std::move(text.error()));
    predicate_text = *text;
  }
  auto raw = options_args(args, with_predicate ? 3 : 2);
  if (!raw) return fail(std::move(raw.error()));

  if (box->empty()) return fail(value_error(fmt::format("{}: the box must constrain at least one variable", name)));
  auto options = checked_options(*raw);
  if (!options) return fail(std::move(options.error()));
  if (auto ok = within_search_prec(*options); !ok) return fail(std::move(ok.error()));
  if (auto deep = check_expr_depth((*expr)->pool.get(), (*expr)->id); !deep) return fail(std::move(deep.error()));
  BoxCall call{std::move(*expr), box->front().var->pool.get(), {}, *options};
  if (with_predicate) {
    const auto* p = std::find(kPredicates.begin(), kPredicates.end(), predicate_text);
    if (p == kPredicates.end())
      return fail(value_error(fmt::format(
          "verified_sign: predicate must be one of 'positive', 'negative', 'nonnegative', 'nonpositive', got {}",
          quoted_literal(predicate_text))));
    call.predicate = static_cast<bounds::SignPredicate>(p - kPredicates.begin());
  }
  // The pool of the call is the first box variable's; everything must share it.
  for (const PyBoxEntry& e : *box) {
    if (e.var->pool.get() != call.pool_obj) return fail(pool_mismatch());
    // One interval per variable: a second one would either be ignored or
    // intersect the first, and neither is what the caller wrote.
    for (const auto& earlier : call.box)
      if (earlier.var == e.var->id)
        return fail(value_error(fmt::format("{}: the box lists the same variable twice", name)));
    call.box.push_back({e.var->id, e.lo, e.hi});
  }
  if (call.expr->pool.get() != call.pool_obj) return fail(pool_mismatch());
  return call;
}

// Runs `engine(pool)` on the worker with the pool borrowed; the engine's
// error becomes ValidatedError (or the budget stop it parked), its value
// goes through `wrap`.
template <class Engine, class Wrap>
PyResult run_engine(PyObject* pool_obj, Engine engine, Wrap wrap) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& core_pool = core(*pool);
  std::optional<decltype(engine(core_pool))> result;
  auto ran = run_on_worker([&] { result = engine(core_pool); });
  if (!ran) return fail(std::move(ran.error()));
  // A failure the engine traced to a budget stop raises the stop.
  if (!*result) {
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(PyErrValue::from_instance(to_pyerr(result->error())));
  }
  return wrap(**result);
}

PyResult enclosure_object(const bounds::Enclosure& r) {
  return create_object(PyEnclosure{r.ball.lower_f64(), r.ball.upper_f64(), r.budget_exhausted, r.subdivisions});
}

PyResult verdict_text(bounds::Verdict v) {
  const std::string_view t = kVerdicts[static_cast<std::size_t>(v)];
  Ref r = Ref::steal(PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size())));
  if (!r) return fail_pending();
  return r;
}

}  // namespace

PyResult py_bound_on_box(PyObject*, const Args& args) {
  auto call = box_call(args, "bound_on_box", false);
  if (!call) return fail(std::move(call.error()));
  return run_engine(
      call->pool_obj,
      [&](ExprPool& pool) { return bounds::enclose_range(call->expr->id, pool, call->box, call->options); },
      enclosure_object);
}

PyResult py_verified_sign(PyObject*, const Args& args) {
  auto call = box_call(args, "verified_sign", true);
  if (!call) return fail(std::move(call.error()));
  return run_engine(
      call->pool_obj,
      [&](ExprPool& pool) {
        return bounds::verified_sign(call->expr->id, pool, call->box, call->predicate, call->options);
      },
      verdict_text);
}

PyResult py_verified_no_roots(PyObject*, const Args& args) {
  auto call = box_call(args, "verified_no_roots", false);
  if (!call) return fail(std::move(call.error()));
  return run_engine(
      call->pool_obj,
      [&](ExprPool& pool) { return bounds::verified_no_roots(call->expr->id, pool, call->box, call->options); },
      verdict_text);
}

PyResult py_verified_integral(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  auto a = float_arg(args, 2);
  if (!a) return fail(std::move(a.error()));
  auto b = float_arg(args, 3);
  if (!b) return fail(std::move(b.error()));
  auto raw = options_args(args, 4);
  if (!raw) return fail(std::move(raw.error()));
  auto options = checked_options(*raw);
  if (!options) return fail(std::move(options.error()));
  if (auto ok = within_search_prec(*options); !ok) return fail(std::move(ok.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  if (auto deep = check_expr_depth(pool_obj, (*expr)->id); !deep) return fail(std::move(deep.error()));
  if ((*var)->pool.get() != pool_obj) return fail(pool_mismatch());
  const ExprId f = (*expr)->id, x = (*var)->id;
  return run_engine(
      pool_obj, [&](ExprPool& pool) { return bounds::verified_integral(f, pool, x, *a, *b, *options); },
      enclosure_object);
}

}  // namespace vantorel::py
