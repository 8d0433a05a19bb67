#include "functions/builders.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

struct ExprArg {
  Ref pool;  // the ExprPool object of the argument
  ExprId id;
};

// Slot i as an Expr; a TypeError names the parameter.
PyExpected<ExprArg> expr_arg(const Args& args, std::size_t i) {
  auto e = extract_ref<PyExpr>(args, i);
  if (!e) return fail(std::move(e.error()));
  return ExprArg{(*e)->pool.clone(), (*e)->id};
}

// The Func node `name` over the Expr arguments in slots [0, count), in the
// pool of the first. Every argument must come from that pool: an id of
// another pool would name an unrelated node of this one.
PyResult build_func(std::string_view name, const Args& args, std::size_t count) {
  // Every argument is converted before a pool mismatch is reported. The
  // first one's reference holds the pool for the call; the others are the
  // caller's objects, alive for the call, so no list of them is kept.
  std::optional<ExprArg> first;
  IdList ids;
  ids.reserve(count);
  bool mismatch = false;
  for (std::size_t i = 0; i < count; ++i) {
    auto a = expr_arg(args, i);
    if (!a) return fail(std::move(a.error()));
    ids.push_back(a->id);
    if (!first) first.emplace(std::move(*a));
    else mismatch = mismatch || a->pool.get() != first->pool.get();
  }
  if (mismatch) return fail(pool_mismatch());
  PyObject* pool_obj = first->pool.get();
  ExprId id;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    id = core(*pool).func(name, std::move(ids));
  }
  return expr_to_py(pool_obj, id);
}

}  // namespace

#define VANTOREL_DEFINE_BUILDER(py_name, stored, count)         \
  PyResult py_##py_name(PyObject*, const Args& args) {          \
    return build_func(stored, args, count);                     \
  }
#define VANTOREL_DEFINE_UNARY(py_name, stored) VANTOREL_DEFINE_BUILDER(py_name, stored, 1)
#define VANTOREL_DEFINE_FIXED(py_name, stored) \
  VANTOREL_DEFINE_BUILDER(py_name, stored, args.size())
VANTOREL_UNARY_BUILDERS(VANTOREL_DEFINE_UNARY)
VANTOREL_FIXED_BUILDERS(VANTOREL_DEFINE_FIXED)
#undef VANTOREL_DEFINE_FIXED
#undef VANTOREL_DEFINE_UNARY
#undef VANTOREL_DEFINE_BUILDER

PyResult py_elliptic_e(PyObject*, const Args& args) {
  // One argument: the complete integral of parameter arg1; two: the
  // incomplete integral of amplitude arg1 and parameter arg2.
  return build_func(fn::EllipticE, args, args.is_none(1) ? 1 : 2);
}

PyResult py_piecewise(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  std::vector<std::pair<ExprArg, ExprArg>> branches;
  branches.reserve(items->size());
  auto branch_expr = [&](PyObject* obj) -> PyExpected<ExprArg> {
    auto e = extract_ref<PyExpr>(obj);
    if (!e) return fail(args.argument_error(0, std::move(e.error())));
    return ExprArg{(*e)->pool.clone(), (*e)->id};
  };
  for (const Ref& item : *items) {
    if (!PyTuple_Check(item.get())) {
      return fail(args.argument_error(0, conversion_error(item.get(), "PyTuple")));
    }
    if (PyTuple_Size(item.get()) != 2) {
      return fail(args.argument_error(
          0, type_error("expected a tuple of length 2 (condition, value)")));
    }
    auto cond = branch_expr(PyTuple_GetItem(item.get(), 0));
    if (!cond) return fail(std::move(cond.error()));
    auto value = branch_expr(PyTuple_GetItem(item.get(), 1));
    if (!value) return fail(std::move(value.error()));
    branches.emplace_back(std::move(*cond), std::move(*value));
  }
  auto dflt = expr_arg(args, 1);
  if (!dflt) return fail(std::move(dflt.error()));
  PyObject* pool_obj = dflt->pool.get();
  std::vector<std::pair<ExprId, ExprId>> ids;
  ids.reserve(branches.size());
  for (const auto& [c, v] : branches) {
    if (c.pool.get() != pool_obj || v.pool.get() != pool_obj) return fail(pool_mismatch());
    ids.emplace_back(c.id, v.id);
  }
  ExprId id;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    id = core(*pool).piecewise(std::move(ids), dflt->id);
  }
  return expr_to_py(pool_obj, id);
}

PyResult py_subs(PyObject*, const Args& args) {
  auto expr = expr_arg(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* mapping = args[1];
  if (!PyDict_Check(mapping)) {
    return fail(args.argument_error(1, conversion_error(mapping, "PyDict")));
  }
  PyObject* pool_obj = expr->pool.get();
  // A snapshot of the items: converting a key or value may run Python code.
  Ref items = Ref::steal(PyDict_Items(mapping));
  if (!items) return fail_pending();
  SubstMap map;
  const Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(items.get(), i);
    auto from = coerce_to_expr(pool_obj, PyTuple_GetItem(item, 0));
    if (!from) return fail(std::move(from.error()));
    auto to = coerce_to_expr(pool_obj, PyTuple_GetItem(item, 1));
    if (!to) return fail(std::move(to.error()));
    map.insert_or_assign(*from, *to);
  }
  if (auto ok = check_expr_depth(pool_obj, expr->id); !ok) return fail(std::move(ok.error()));
  ExprId id;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    ExprPool& p = core(*pool);
    id = p.fold_conditions(p.subs(expr->id, map));
  }
  return expr_to_py(pool_obj, id);
}

}  // namespace vantorel::py
