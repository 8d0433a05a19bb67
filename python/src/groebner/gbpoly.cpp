// The GbPoly class, expr_to_gbpoly and the variable-context routines.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/solver/errors.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "frame/object.hpp"
#include "groebner/context.hpp"
#include "groebner/groebner.hpp"

namespace vantorel::py {

// Carries polynomials between the engine's GbPoly values and Python objects, in both directions.
// On the way in, expressions are depth-checked and converted over an ordered variable list while
// their pool is borrowed, and the result is wrapped together with that list and a reference to the
// pool. On the way out, a variable context is settled first, and the exponent slots are then
// turned back into expressions in the pool of that context. Ids mean something only inside their
// pool, so the two are stored and passed on together. Failures come back as error values that each
// caller forwards.
PyGbPoly make_gbpoly_value(GbPoly poly, PyObject* pool, const IdList& vars) {
  return PyGbPoly{vars, std::move(poly), pool ? Ref::borrow(pool) : Ref{}};
}

// Every new object gets its own copy of the polynomial and of the ids. A failure part way returns
// the error and drops the partly filled list.
PyResult gbpolys_to_pylist(const std::vector<GbPoly>& polys, PyObject* pool, const IdList& vars) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const GbPoly& p : polys) {
    PyResult item = create_object(make_gbpoly_value(p, pool, vars));
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return fail_pending();
  }
  return list;
}

PyResult variables_to_pylist(PyObject* pool, const IdList& vars) {
  PyResult list = checked(PyList_New(0));
  // One return serves two cases: a failed allocation passes its error on, and a missing pool
  // yields the still empty list.
  if (!list || !pool) return list;
  for (ExprId id : vars) {
    Ref e = expr_to_py(pool, id);
    if (PyList_Append(list->get(), e.get()) < 0) return fail_pending();
  }
  return list;
}

PyExpected<VarContext> resolve_var_context(PyObject* pool, const IdList& vars, const Args& args, std::size_t i,
                                           std::string_view type_name) {
  // The override is read with a fresh null pool, not the object's own, and the pool it reports is
  // returned with the ids so that the two stay matched.
  if (!args.is_none(i)) {
    PyObject* override_pool = nullptr;
    auto ids = expr_list_arg(args, i, override_pool);
    if (!ids) return fail(std::move(ids.error()));
    // An empty override falls through and behaves like None, so `to_expr([])` uses the object's
    // own variables.
    if (!ids->empty()) return VarContext{Ref::borrow(override_pool), std::move(*ids)};
  }
  // The pool decides whether there is a context, not the length of `vars`.
  if (pool) return VarContext{Ref::borrow(pool), vars};
  return fail(value_error(
      fmt::format("{} carries no variable context; pass vars=[...] naming exponent slots 0, 1, …", type_name)));
}

PyExpected<std::vector<GbPoly>> convert_exprs(PyObject* pool_obj, const IdList& exprs, const IdList& vars) {
  // The borrow is held for the whole loop because both the depth check and the conversion read the
  // pool.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  std::vector<GbPoly> out;
  for (ExprId e : exprs) {
    // The depth check comes before the conversion, so an expression over the limit never reaches
    // it. The first failure discards the polynomials already converted.
    if (auto ok = check_depth(core(*pool), e); !ok) return fail(std::move(ok.error()));
    auto p = solver::expr_to_gbpoly_entry(e, vars, core(*pool));
    // The SolverError is built only for its message text; what Python sees is a plain ValueError.
    if (!p) return fail(value_error(solver::SolverError(solver::SolverError::NotPolynomial{p.error()}).message()));
    out.push_back(std::move(*p));
  }
  return out;
}

PyResult py_expr_to_gbpoly(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool = (*expr)->pool.get();
  // The variables are read against the expression's own pool, since one pool is stored for both.
  auto vars = expr_list_of_pool(args, 1, pool);
  if (!vars) return fail(std::move(vars.error()));
  if (vars->empty()) return fail(value_error("expr_to_gbpoly requires at least one variable"));
  // One expression goes in, so on success the vector holds exactly one polynomial and `front()` is
  // valid.
  auto polys = convert_exprs(pool, {(*expr)->id}, *vars);
  if (!polys) return fail(std::move(polys.error()));
  return create_object(make_gbpoly_value(std::move(polys->front()), pool, *vars));
}

PyResult py_gbpoly_variables(PyObject* self, const Args&) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return variables_to_pylist((*p)->pool.get(), (*p)->vars);
}

PyResult py_gbpoly_terms(PyObject* self, const Args&) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  // An exponent vector {2, 1} with coefficient 3 becomes ((2, 1), 3). No pool is touched, so this
  // also works on a polynomial without a variable context.
  for (const auto& [e, c] : (*p)->poly.terms) {
    Ref exps = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(e.size())));
    if (!exps) return fail_pending();
    for (std::size_t i = 0; i < e.size(); ++i) {
      PyObject* k = PyLong_FromUnsignedLong(e[i]);
      // PyTuple_SetItem takes over the reference to `k` even when it fails, so `k` must not be
      // released here.
      if (!k || PyTuple_SetItem(exps.get(), static_cast<Py_ssize_t>(i), k) < 0) return fail_pending();
    }
    PyResult coeff = rational_to_py(c);
    if (!coeff) return coeff;
    // PyTuple_Pack takes references of its own; `exps` and `coeff` still release theirs at the end
    // of the pass.
    Ref pair = Ref::steal(PyTuple_Pack(2, exps.get(), coeff->get()));
    if (!pair || PyList_Append(list->get(), pair.get()) < 0) return fail_pending();
  }
  return list;
}

PyResult py_gbpoly_to_expr(PyObject* self, const Args& args) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  auto ctx = resolve_var_context((*p)->pool.get(), (*p)->vars, args, 0, "GbPoly");
  if (!ctx) return fail(std::move(ctx.error()));
  // The pool of the chosen context is borrowed, not the object's own: with an override they may
  // differ, and the ids in `ctx->vars` belong to the former.
  auto pool = borrow_pool(ctx->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  auto e = solver::gbpoly_to_expr((*p)->poly, ctx->vars, core(*pool));
  // A failed conversion is reported as too few names: a polynomial with 3 slots and 2 names gives
  // "over 3 variables but only 2 were named".
  if (!e)
    return fail(value_error(fmt::format(
        "GbPoly is over {} variables but only {} were named; pass the full vars list it was built with",
        (*p)->poly.n_vars, ctx->vars.size())));
  return expr_to_py(ctx->pool.get(), *e);
}

PyResult py_gbpoly_is_zero(PyObject* self) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return Ref::borrow((*p)->poly.is_zero() ? Py_True : Py_False);
}

PyResult py_gbpoly_n_vars(PyObject* self) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return checked(PyLong_FromUnsignedLongLong((*p)->poly.n_vars));
}

PyResult py_gbpoly_n_terms(PyObject* self) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return checked(PyLong_FromSize_t((*p)->poly.terms.size()));
}

PyResult py_gbpoly_repr(PyObject* self) {
  auto p = extract_ref<PyGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  const std::string text = fmt::format("GbPoly(n_terms={})", (*p)->poly.terms.size());
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace vantorel::py
