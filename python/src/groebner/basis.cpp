// The GroebnerBasis class.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "groebner/context.hpp"
#include "groebner/groebner.hpp"
#include "groebner/parametric.hpp"

namespace vantorel::py {
namespace {


// Runs an engine call without the interpreter lock, so another thread can
// request a cancellation; a stop left by an earlier call is dropped first.
template <class F>
auto run_engine(F&& f) {
  // Done before the lock is released and before `f` starts, so a stop found afterwards belongs to
  // this call.
  budget::take_pending_error();
  ReleaseGil unlocked;
  // The result is built before `unlocked` is destroyed, and the lock is held again once the caller
  // sees it. `f` itself runs without the lock and must not touch Python objects.
  return f();
}

// GrLex and GrevLex run Buchberger in that order; anything else the lex strategy.
PyExpected<GroebnerBasis> compute_basis(std::vector<GbPoly> polys, std::optional<MonomialOrder> order) {
  // Only one of the two returns runs, so `polys` is moved from once. The error is translated after
  // run_engine returns, when the lock is held again.
  auto r = run_engine([&] {
    if (order && *order != MonomialOrder::Lex) return GroebnerBasis::compute_with_order(std::move(polys), *order);
    return GroebnerBasis::compute_lex(std::move(polys));
  });
  if (!r) return fail(stop_error(r.error()));
  return std::move(*r);
}

// The order argument: None counts as absent; a name parse() does not know
// gives the lex strategy, as an omitted one does.
PyExpected<std::optional<MonomialOrder>> order_arg(const Args& args, std::size_t i) {
  // An empty optional means no order was given. compute_basis treats it like Lex, and compute_f5
  // replaces it with Lex.
  if (args.is_none(i)) return std::optional<MonomialOrder>{};
  auto text = text_arg(args, i);
  if (!text) return fail(std::move(text.error()));
  return MonomialOrder::parse(*text);
}

// The arguments polys, vars and order shared by compute and compute_f5.
struct BasisArgs {
  // A plain pointer that owns no reference; basis_object takes its own when the result is created.
  PyObject* pool = nullptr;
  IdList polys, vars;
  std::optional<MonomialOrder> order;
};

PyExpected<BasisArgs> basis_args(const Args& args) {
  BasisArgs out;
  // The same `out.pool` goes into both list conversions, which ties the variables to the pool of
  // the polynomials. The first argument that fails decides the error, in the order polys, vars,
  // order.
  auto polys = expr_list_arg(args, 0, out.pool);
  if (!polys) return fail(std::move(polys.error()));
  auto vars = expr_list_arg(args, 1, out.pool);
  if (!vars) return fail(std::move(vars.error()));
  auto order = order_arg(args, 2);
  if (!order) return fail(std::move(order.error()));
  out.polys = std::move(*polys);
  out.vars = std::move(*vars);
  out.order = *order;
  return out;
}

// The polynomials over the variables; `what` names the method in the
// refusal of an empty list.
PyExpected<std::vector<GbPoly>> converted(const BasisArgs& a, std::string_view what) {
  if (a.polys.empty() || a.vars.empty())
    return fail(value_error(fmt::format("{} requires at least one polynomial and one variable", what)));
  return convert_exprs(a.pool, a.polys, a.vars);
}

// A null `pool` is allowed and gives a basis without variable context, which later refuses Expr
// arguments and elimination. `generators` stays empty unless the caller passes the input
// polynomials along.
PyResult basis_object(GroebnerBasis basis, PyObject* pool, const IdList& vars, std::vector<GbPoly> generators = {}) {
  return create_object(
      PyGroebnerBasis{std::move(basis), vars, pool ? Ref::borrow(pool) : Ref{}, std::move(generators)});
}

// The polynomial meant by the `p` argument of reduce and contains.
PyExpected<GbPoly> gbpoly_argument(const PyGroebnerBasis& basis, PyObject* p) {
  // A GbPoly is already in slot form and is copied as it stands, so it also works for a basis that
  // has no pool. An Expr has to be converted over the basis's variables first.
  if (is_instance_of(p, type_object<PyGbPoly>())) {
    auto g = extract_ref<PyGbPoly>(p);
    if (!g) return fail(std::move(g.error()));
    return (*g)->poly;
  }
  if (!is_instance_of(p, type_object<PyExpr>())) return fail(type_error("expected a GbPoly or an Expr"));
  if (!basis.pool)
    return fail(value_error("GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that "
                            "accepts Expr, or pass a GbPoly from expr_to_gbpoly()"));
  auto e = extract_ref<PyExpr>(p);
  if (!e) return fail(std::move(e.error()));
  // Expression ids have meaning only within their own pool; an id from another one would name an
  // unrelated node here.
  if ((*e)->pool.get() != basis.pool.get()) return fail(pool_mismatch());
  auto polys = convert_exprs(basis.pool.get(), {(*e)->id}, basis.vars);
  if (!polys) return fail(std::move(polys.error()));
  // One expression went in, so the converted list holds one polynomial and front() is it.
  return std::move(polys->front());
}

}  // namespace

PyResult py_groebner_compute(PyObject*, const Args& args) {
  auto a = basis_args(args);
  if (!a) return fail(std::move(a.error()));
  // A non-empty parameter list hands the whole job to the parametric computation. None and an
  // empty list both carry on with the ordinary one.
  if (!args.is_none(3)) {
    auto params = expr_list_arg(args, 3, a->pool);
    if (!params) return fail(std::move(params.error()));
    if (!params->empty()) return compute_parametric_basis(a->pool, a->polys, a->vars, *params, a->order);
  }
  auto gens = converted(*a, "GroebnerBasis.compute");
  if (!gens) return fail(std::move(gens.error()));
  // The engine gets a copy because the input polynomials are needed once more: they are moved into
  // the result below, where eliminate() reads them.
  auto basis = compute_basis(*gens, a->order);
  if (!basis) return fail(std::move(basis.error()));
  return basis_object(std::move(*basis), a->pool, a->vars, std::move(*gens));
}

// The input is moved into the engine, so unlike compute the resulting basis stores no generators.
// An omitted or unknown order means Lex here.
PyResult py_groebner_compute_f5(PyObject*, const Args& args) {
  auto a = basis_args(args);
  if (!a) return fail(std::move(a.error()));
  auto gens = converted(*a, "GroebnerBasis.compute_f5");
  if (!gens) return fail(std::move(gens.error()));
  const MonomialOrder order = a->order.value_or(MonomialOrder::Lex);
  auto r = run_engine([&] { return GroebnerBasis::compute_f5(std::move(*gens), order); });
  if (!r) return fail(stop_error(r.error()));
  return basis_object(std::move(*r), a->pool, a->vars);
}

// Takes polynomials that are already converted, so there is no variable list to pass. The context
// comes from the first item, and a first item without a pool gives a basis without one.
PyResult py_groebner_compute_raw(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  auto order = order_arg(args, 1);
  if (!order) return fail(std::move(order.error()));
  if (items->empty()) return fail(value_error("GroebnerBasis.compute_raw requires at least one GbPoly"));
  std::vector<GbPoly> polys;
  Ref pool;
  IdList vars;
  for (const Ref& item : *items) {
    auto g = extract_ref<PyGbPoly>(item.get());
    if (!g) return fail(args.argument_error(0, std::move(g.error())));
    // `polys` is empty only for the first item, which sets the pool, the variables and the slot
    // count. Later items are compared by slot count alone: after one with 3 slots, one with 2 is
    // refused.
    if (polys.empty()) {
      pool = (*g)->pool ? (*g)->pool.clone() : Ref{};
      vars = (*g)->vars;
    } else if ((*g)->poly.n_vars != polys.front().n_vars) {
      return fail(value_error(fmt::format(
          "GroebnerBasis.compute_raw needs polynomials over one slot count: the first has {} slots, another {}",
          polys.front().n_vars, (*g)->poly.n_vars)));
    }
    polys.push_back((*g)->poly);
  }
  // Passed as a copy, since `polys` is stored as the generators of the result.
  auto basis = compute_basis(polys, *order);
  if (!basis) return fail(std::move(basis.error()));
  return basis_object(std::move(*basis), pool.get(), vars, std::move(polys));
}

// Translates the named variables into slot positions, runs the elimination on those, and labels
// the result with the full variable list. With variables [x, y, z], the argument [z, x] gives the
// slots [2, 0].
PyResult py_groebner_eliminate(PyObject* self, const Args& args) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  PyObject* pool = (*b)->pool.get();
  auto vars = expr_list_arg(args, 0, pool);
  if (!vars) return fail(std::move(vars.error()));
  // Tests the basis's own pool rather than the local `pool`, which was handed to the argument
  // conversion above and may have been filled from the arguments.
  if (!(*b)->pool)
    return fail(value_error(
        "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that can eliminate"));
  std::vector<std::size_t> slots;
  for (ExprId v : *vars) {
    const auto it = std::find((*b)->vars.begin(), (*b)->vars.end(), v);
    // Eliminating an unknown variable is an error rather than a no-op, so a misspelt or foreign
    // symbol does not pass unnoticed.
    if (it == (*b)->vars.end())
      return fail(value_error(
          "eliminate() was given a variable this basis is not written over; see GroebnerBasis.variables()"));
    slots.push_back(static_cast<std::size_t>(it - (*b)->vars.begin()));
  }
  const GroebnerBasis& basis = (*b)->basis;
  // The stored generators go along with the basis; the list is empty for one made by compute_f5 or
  // by an earlier eliminate().
  auto r = run_engine([&] { return basis.eliminate(slots, (*b)->generators); });
  if (!r) return fail(stop_error(r.error()));
  return basis_object(std::move(*r), pool, (*b)->vars);
}

PyResult py_groebner_variables(PyObject* self, const Args&) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  return variables_to_pylist((*b)->pool.get(), (*b)->vars);
}

PyResult py_groebner_polynomials(PyObject* self, const Args&) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  return gbpolys_to_pylist((*b)->basis.polys, (*b)->pool.get(), (*b)->vars);
}

// The polynomials are first turned into ids and only then into Python objects, so one that does
// not fit the variables fails before any list is created.
PyResult py_groebner_to_exprs(PyObject* self, const Args& args) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  // The names come from the basis's own context or from argument 0, which is how a basis without a
  // pool can still be written out.
  auto ctx = resolve_var_context((*b)->pool.get(), (*b)->vars, args, 0, "GroebnerBasis");
  if (!ctx) return fail(std::move(ctx.error()));
  auto pool = borrow_pool(ctx->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  IdList ids;
  for (const GbPoly& g : (*b)->basis.polys) {
    auto e = solver::gbpoly_to_expr(g, ctx->vars, core(*pool));
    if (!e)
      return fail(value_error(fmt::format(
          "basis is over more variables than the {} named; pass the full vars list it was built with",
          ctx->vars.size())));
    ids.push_back(*e);
  }
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (ExprId id : ids) {
    Ref e = expr_to_py(ctx->pool.get(), id);
    // PyList_Append takes its own reference, so `e` can drop its one at the end of each turn.
    if (PyList_Append(list->get(), e.get()) < 0) return fail_pending();
  }
  return list;
}

PyResult py_groebner_reduce(PyObject* self, const Args& args) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  auto p = gbpoly_argument(**b, args[0]);
  if (!p) return fail(std::move(p.error()));
  const GroebnerBasis& basis = (*b)->basis;
  auto r = run_engine([&] { return basis.reduce(*p); });
  if (!r) return fail(stop_error(r.error()));
  // The remainder carries the pool and variables of the basis, also when the argument was a GbPoly
  // with a context of its own.
  return create_object(make_gbpoly_value(std::move(*r), (*b)->pool.get(), (*b)->vars));
}

// Argument handling matches reduce, but the engine answers only yes or no, and that becomes one of
// the two bool singletons.
PyResult py_groebner_contains(PyObject* self, const Args& args) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  auto p = gbpoly_argument(**b, args[0]);
  if (!p) return fail(std::move(p.error()));
  const GroebnerBasis& basis = (*b)->basis;
  auto r = run_engine([&] { return basis.contains(*p); });
  if (!r) return fail(stop_error(r.error()));
  return Ref::borrow(*r ? Py_True : Py_False);
}

PyResult py_groebner_order(PyObject* self) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  const std::string_view name = (*b)->basis.order.name();
  // The length is passed along because a string_view need not end in a null byte.
  return checked(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

PyResult py_groebner_repr(PyObject* self) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  // Counts the polynomials of the computed basis, the same number as len(), not the input
  // polynomials kept for eliminate().
  const std::string text = fmt::format("GroebnerBasis(n_generators={})", (*b)->basis.polys.size());
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Builds the complete list first and iterates over that. The iterator holds the list, so it stays
// usable after the local reference is gone.
PyResult py_groebner_iter(PyObject* self) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  PyResult list = gbpolys_to_pylist((*b)->basis.polys, (*b)->pool.get(), (*b)->vars);
  if (!list) return list;
  return checked(PyObject_GetIter(list->get()));
}

PyResult py_groebner_getitem(PyObject* self, PyObject* index) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_OverflowError);
  // -1 is also a valid index, so only a pending error shows that the conversion failed. An integer
  // too large for Py_ssize_t ends here as an OverflowError.
  if (i == -1 && PyErr_Occurred()) return fail_pending();
  const auto n = static_cast<Py_ssize_t>((*b)->basis.polys.size());
  // Negative indices count from the end: with n = 3, -1 becomes 2, while -4 becomes -1 and is
  // refused by the next check. That IndexError is what Python's sequence protocol expects past the
  // end.
  if (i < 0) i += n;
  if (i < 0 || i >= n) return fail(PyErrValue::lazy(PyExc_IndexError, "GroebnerBasis index out of range"));
  return create_object(
      make_gbpoly_value((*b)->basis.polys[static_cast<std::size_t>(i)], (*b)->pool.get(), (*b)->vars));
}

// Gives the same count that bounds the indices in py_groebner_getitem, so the two must stay in
// step.
PyExpected<Py_ssize_t> py_groebner_length(PyObject* self) {
  auto b = extract_ref<PyGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  return static_cast<Py_ssize_t>((*b)->basis.polys.size());
}

}  // namespace vantorel::py
