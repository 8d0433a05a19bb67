// The ParametricGbPoly and ParametricGroebnerBasis classes.
#include "groebner/parametric.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/solver/errors.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "groebner/context.hpp"
#include "groebner/groebner.hpp"

namespace vantorel::py {

using parametric::IntPoly;
using parametric::ParamCoeff;
using parametric::ParametricGbPoly;
using parametric::ParametricGroebnerBasis;
using parametric::ParamGroebnerError;

namespace {

// Exposes Gröbner bases whose coefficients are fractions of polynomials in named parameters.
// Expressions are converted with variables as exponent slots and parameters inside the
// coefficients, the engine computes on those values, and results are wrapped with the variable
// list, the parameter list and the pool that both lists belong to. Reading back runs the other
// way, building expressions term by term in that pool. Specializing at a point of rational values
// leaves the parametric types and gives ordinary GroebnerBasis or GbPoly objects. After engine
// runs that can park a stop, the stop is collected before the result is used.
PyErrValue param_error(const ParamGroebnerError& e) { return PyErrValue::from_instance(to_pyerr(e)); }


// A stop the engine parked while it ran (FLINT calls and reductions cannot
// return one themselves).
std::optional<PyErrValue> parked_stop() {
  // Taking the stop also clears it, so it is not left over for a later call. Call this right after
  // the run it belongs to.
  if (auto stop = budget::take_pending_error()) return stop_error(*stop);
  return std::nullopt;
}

// ---- converters back to expressions --------------------------------------------------

// The factors of one exponent vector over `names`; nothing when a used slot
// has no name.
std::optional<IdList> factors_of(const parametric::Exponents& e, const IdList& names, ExprPool& pool) {
  // Exponents {2, 0, 1} over [x, y, z] give [x^2, z]. An all-zero vector gives an empty list,
  // which is a valid result and differs from nothing.
  IdList out;
  for (std::size_t k = 0; k < e.size(); ++k) {
    // Zero exponents are skipped before the name check, so a slot without a name matters only when
    // it is used: over [x], {1, 0} converts and {1, 1} does not.
    if (e[k] == 0) continue;
    if (k >= names.size()) return std::nullopt;
    // An exponent of 1 uses the name itself, with no power node around it.
    out.push_back(e[k] == 1 ? names[k] : pool.pow(names[k], pool.integer_i64(e[k])));
  }
  return out;
}

// An empty sum is the integer 0 and a single term is returned as it stands, so `add` is called
// only with two or more terms.
ExprId combine_terms(IdList terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i64(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Multiplies a coefficient into its factors; an absent coefficient stands for 1. In that case the
// caller must supply at least one factor, because otherwise `mul` would receive an empty list.
// Coefficient 3 with [x^2, z] gives mul(3, x^2, z).
ExprId term_of(std::optional<ExprId> coeff, IdList factors, ExprPool& pool) {
  if (!coeff) return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
  // A constant term is the coefficient alone, without a product around it.
  if (factors.empty()) return *coeff;
  factors.insert(factors.begin(), *coeff);
  return pool.mul(std::move(factors));
}

std::optional<ExprId> int_poly_to_expr(const IntPoly& p, const IdList& params, ExprPool& pool) {
  IdList terms;
  for (const auto& [e, c] : p.terms()) {
    auto f = factors_of(e, params, pool);
    if (!f) return std::nullopt;
    // A coefficient of 1 is dropped only when there are factors to stand for the term. In a*b + 1
    // the first term becomes a*b, while the constant keeps its 1. The flag is worked out before
    // `f` is moved from.
    const bool unit = !f->empty() && mpz_cmp_ui(c.get(), 1) == 0;
    terms.push_back(term_of(unit ? std::nullopt : std::optional(pool.integer_big(c)), std::move(*f), pool));
  }
  return combine_terms(std::move(terms), pool);
}

// Writes a fraction as numerator times denominator to the power -1: (a + 1)/b becomes mul(a + 1,
// b^-1). A denominator of one is left out.
std::optional<ExprId> param_coeff_to_expr(const ParamCoeff& c, const IdList& params, ExprPool& pool) {
  auto num = int_poly_to_expr(c.numer, params, pool);
  if (!num) return std::nullopt;
  if (c.denom.is_one()) return num;
  auto den = int_poly_to_expr(c.denom, params, pool);
  if (!den) return std::nullopt;
  return pool.mul({*num, pool.pow(*den, pool.integer_i64(-1))});
}

std::optional<ExprId> param_poly_to_expr(const ParametricGbPoly& p, const IdList& vars, const IdList& params,
                                         ExprPool& pool) {
  IdList terms;
  for (const auto& [e, c] : p.terms) {
    auto f = factors_of(e, vars, pool);
    if (!f) return std::nullopt;
    std::optional<ExprId> coeff;
    // The same rule as for integer coefficients: a coefficient of one is omitted unless the term
    // has no factors, when it must be written out.
    if (f->empty() || !c.is_one()) {
      coeff = param_coeff_to_expr(c, params, pool);
      if (!coeff) return std::nullopt;
    }
    terms.push_back(term_of(coeff, std::move(*f), pool));
  }
  return combine_terms(std::move(terms), pool);
}

// New Expr objects for the ids, or the ValueError `message` when a
// conversion came back empty.
PyResult ids_to_pylist(PyObject* pool, const std::vector<std::optional<ExprId>>& ids, const char* message) {
  // The ids are all checked before the list is created, so one failed conversion raises the error
  // and no partial list is built.
  for (const auto& id : ids)
    if (!id) return fail(value_error(message));
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const auto& id : ids) {
    Ref e = expr_to_py(pool, *id);
    if (PyList_Append(list->get(), e.get()) < 0) return fail_pending();
  }
  return list;
}

PyResult conditions_to_pylist(PyObject* pool_obj, const std::vector<IntPoly>& conds, const IdList& params) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  std::vector<std::optional<ExprId>> ids;
  // A failed conversion is stored as an empty entry here; `ids_to_pylist` turns it into the
  // ValueError.
  for (const IntPoly& c : conds) ids.push_back(int_poly_to_expr(c, params, core(*pool)));
  return ids_to_pylist(pool_obj, ids, "condition mentions more parameters than were named");
}

// ---- values and arguments -------------------------------------------------------------

PyParametricGbPoly make_param_gbpoly_value(const PyParametricGroebnerBasis& b, ParametricGbPoly poly) {
  // The polynomial carries its own copies of both name lists and its own pool reference, so it
  // stays readable after the basis object is gone.
  return PyParametricGbPoly{b.vars, b.params, std::move(poly), b.pool.clone()};
}

// The polynomials are copied into new objects on every call, so two calls return equal contents
// but not the same objects.
PyResult param_gbpolys_to_pylist(const PyParametricGroebnerBasis& b) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const ParametricGbPoly& p : b.basis.polys) {
    PyResult item = create_object(make_param_gbpoly_value(b, p));
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return fail_pending();
  }
  return list;
}

// Only wraps a finished basis; `vars` and `params` must be the lists its slots were built with, in
// the same order.
PyResult parametric_basis_object(ParametricGroebnerBasis basis, const IdList& vars, const IdList& params, PyObject* pool) {
  return create_object(PyParametricGroebnerBasis{std::move(basis), vars, params, Ref::borrow(pool)});
}

PyExpected<std::vector<ParametricGbPoly>> convert_param_exprs(PyObject* pool_obj, const IdList& exprs,
                                                             const IdList& vars, const IdList& params) {
  // One borrow covers the whole loop, as the depth check and the conversion both read the pool.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  std::vector<ParametricGbPoly> out;
  for (ExprId e : exprs) {
    if (auto ok = check_depth(core(*pool), e); !ok) return fail(std::move(ok.error()));
    // With variables [x] and parameters [a], the expression a*x^2 is a single term with exponent 2
    // and coefficient a. A symbol's role comes from the list it is in.
    auto p = parametric::expr_to_param_poly(core(*pool), e, vars, params);
    if (!p) return fail(value_error(solver::SolverError(solver::SolverError::NotPolynomial{p.error()}).message()));
    out.push_back(std::move(*p));
  }
  return out;
}

PyExpected<std::vector<BigRat>> param_point_from_values(const Args& args, std::size_t i, std::size_t n_params) {
  auto items = sequence_arg(args, i);
  if (!items) return fail(std::move(items.error()));
  std::vector<BigRat> point;
  // Values are taken by position: the first belongs to the first parameter, and so on.
  for (const Ref& item : *items) {
    auto q = py_coerce_rational(item.get());
    if (!q) return fail(std::move(q.error()));
    point.push_back(std::move(*q));
  }
  // The count is compared after all values have been read, so a value that is not rational is
  // reported first. Three values for two parameters give WrongValueCount{2, 3}.
  if (point.size() != n_params)
    return fail(param_error(ParamGroebnerError(parametric::param_groebner_error::WrongValueCount{n_params, point.size()})));
  return point;
}

PyExpected<ParametricGbPoly> param_gbpoly_argument(const PyParametricGroebnerBasis& b, PyObject* p) {
  if (is_instance_of(p, type_object<PyParametricGbPoly>())) {
    auto g = extract_ref<PyParametricGbPoly>(p);
    if (!g) return fail(std::move(g.error()));
    // Returns a copy, so the caller's object is left as it was.
    return (*g)->poly;
  }
  if (!is_instance_of(p, type_object<PyExpr>())) return fail(type_error("expected a ParametricGbPoly or an Expr"));
  auto e = extract_ref<PyExpr>(p);
  if (!e) return fail(std::move(e.error()));
  // Ids are only meaningful within one pool, so an expression from another pool must be refused
  // before its id is looked up in this one.
  if ((*e)->pool.get() != b.pool.get()) return fail(pool_mismatch());
  auto polys = convert_param_exprs(b.pool.get(), {(*e)->id}, b.vars, b.params);
  if (!polys) return fail(std::move(polys.error()));
  // A single expression was converted, so `front()` exists.
  return std::move(polys->front());
}

// The returned pointer refers to the value inside the Python object, so it may be used only while
// `self` is alive and must not be stored.
PyExpected<const PyParametricGroebnerBasis*> self_basis(PyObject* self) {
  auto b = extract_ref<PyParametricGroebnerBasis>(self);
  if (!b) return fail(std::move(b.error()));
  return &**b;
}

// Returns a borrowed singleton; callers wrap it in `Ref::borrow` to hand out a reference of their
// own.
PyObject* as_bool(bool v) { return v ? Py_True : Py_False; }

}  // namespace

// ---- ParametricGroebnerBasis ----------------------------------------------------------

PyResult compute_parametric_basis(PyObject* pool, const IdList& polys, const IdList& vars, const IdList& params,
                                  std::optional<MonomialOrder> order) {
  // An empty parameter list passes this check; only polynomials and variables are required.
  if (polys.empty() || vars.empty())
    return fail(value_error("a parametric Gröbner basis needs at least one polynomial and one variable"));
  // A symbol in both lists, such as `a` in variables [x, a] and parameters [a], would have two
  // possible places in a term: an exponent slot or the coefficient.
  for (ExprId p : params)
    if (std::find(vars.begin(), vars.end(), p) != vars.end())
      return fail(value_error("a symbol cannot be both a ring variable and a coefficient-field parameter"));
  auto gens = convert_param_exprs(pool, polys, vars, params);
  if (!gens) return fail(std::move(gens.error()));
  // Without an order the basis is computed in lex.
  const MonomialOrder o = order.value_or(MonomialOrder::Lex);
  auto r = run_released([&] { return parametric::groebner_basis(std::move(*gens), o); });
  if (!r) {
    // The error is either a stop or an engine error. The `std::get` below relies on there being no
    // other kind: a further alternative would make it throw.
    if (const auto* stop = std::get_if<BudgetExceeded>(&r.error())) return fail(stop_error(*stop));
    return fail(param_error(std::get<ParamGroebnerError>(r.error())));
  }
  // The lists are stored in the order used for the conversion, which is what ties slot numbers to
  // names.
  return parametric_basis_object(std::move(*r), vars, params, pool);
}

PyResult py_pgb_compute(PyObject*, const Args& args) {
  // One pool variable is passed through all three lists, because the basis stores a single pool
  // for variables and parameters alike.
  PyObject* pool = nullptr;
  auto polys = expr_list_arg(args, 0, pool);
  if (!polys) return fail(std::move(polys.error()));
  auto vars = expr_list_arg(args, 1, pool);
  if (!vars) return fail(std::move(vars.error()));
  auto params = expr_list_arg(args, 2, pool);
  if (!params) return fail(std::move(params.error()));
  std::optional<MonomialOrder> order;
  if (!args.is_none(3)) {
    auto text = text_arg(args, 3);
    if (!text) return fail(std::move(text.error()));
    order = MonomialOrder::parse(*text);
  }
  return compute_parametric_basis(pool, *polys, *vars, *params, order);
}

PyResult py_pgb_variables(PyObject* self, const Args&) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  return variables_to_pylist((*b)->pool.get(), (*b)->vars);
}

PyResult py_pgb_parameters(PyObject* self, const Args&) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  return variables_to_pylist((*b)->pool.get(), (*b)->params);
}

PyResult py_pgb_conditions(PyObject* self, const Args&) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  return conditions_to_pylist((*b)->pool.get(), (*b)->basis.conditions, (*b)->params);
}

PyResult py_pgb_vanishing_conditions(PyObject* self, const Args& args) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  // The number of values is checked against the basis before the engine sees the point.
  auto point = param_point_from_values(args, 0, (*b)->basis.n_params);
  if (!point) return fail(std::move(point.error()));
  return conditions_to_pylist((*b)->pool.get(), (*b)->basis.vanishing_conditions(*point), (*b)->params);
}

PyResult py_pgb_is_regular_at(PyObject* self, const Args& args) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  auto point = param_point_from_values(args, 0, (*b)->basis.n_params);
  if (!point) return fail(std::move(point.error()));
  return Ref::borrow(as_bool((*b)->basis.is_regular_at(*point)));
}

PyResult py_pgb_specialize(PyObject* self, const Args& args) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  // The second argument is read before the point, so a bad flag is reported ahead of a bad value.
  auto verify = bool_arg(args, 1);
  if (!verify) return fail(std::move(verify.error()));
  auto point = param_point_from_values(args, 0, (*b)->basis.n_params);
  if (!point) return fail(std::move(point.error()));
  const ParametricGroebnerBasis& basis = (*b)->basis;
  // The lambda uses only the engine basis, the flag and the point, all ready beforehand. The
  // verified and the plain variant share the error handling below.
  auto r = run_released([&] {
    return *verify ? basis.specialize_verified(*point) : basis.specialize(*point);
  });
  // The stop is looked for before `r`: it takes precedence even when `r` holds a value, because
  // the run was interrupted.
  if (auto stop = parked_stop()) return fail(std::move(*stop));
  if (!r) return fail(param_error(r.error()));
  // The result is an ordinary GroebnerBasis with the same variables and order. The parameters now
  // have values and are no longer listed, and the generators field stays empty.
  return create_object(PyGroebnerBasis{GroebnerBasis{std::move(*r), basis.order}, (*b)->vars, (*b)->pool.clone(), {}});
}

PyResult py_pgb_eliminate(PyObject* self, const Args& args) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  // The basis's own pool is passed in, so the names are read against the pool its variables live
  // in.
  PyObject* pool = (*b)->pool.get();
  auto vars = expr_list_arg(args, 0, pool);
  if (!vars) return fail(std::move(vars.error()));
  std::vector<std::size_t> slots;
  for (ExprId v : *vars) {
    // Names become slot numbers by position: with variables [x, y, z], eliminating z passes slot
    // 2. A parameter is not in this list and ends in the error below.
    const auto it = std::find((*b)->vars.begin(), (*b)->vars.end(), v);
    if (it == (*b)->vars.end())
      return fail(value_error("eliminate() was given a symbol this basis is not written over; parameters cannot be "
                              "eliminated — they are in the coefficient field"));
    slots.push_back(static_cast<std::size_t>(it - (*b)->vars.begin()));
  }
  // The full variable list is kept, including the eliminated names, so slot numbers keep their
  // meaning in the new basis.
  return parametric_basis_object((*b)->basis.eliminate(slots), (*b)->vars, (*b)->params, pool);
}

PyResult py_pgb_polynomials(PyObject* self, const Args&) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  return param_gbpolys_to_pylist(**b);
}

PyResult py_pgb_to_exprs(PyObject* self, const Args&) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  auto pool = borrow_pool((*b)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  std::vector<std::optional<ExprId>> ids;
  // Conversions that fail are collected as empty entries and reported together by `ids_to_pylist`.
  for (const auto& p : (*b)->basis.polys) ids.push_back(param_poly_to_expr(p, (*b)->vars, (*b)->params, core(*pool)));
  return ids_to_pylist((*b)->pool.get(), ids, "basis is over more variables or parameters than were named");
}

namespace {
// The common part of `reduce` and `contains`: converts the argument, computes the remainder and
// passes it to `finish`, which shapes the answer.
template <class F>
PyResult with_reduction(PyObject* self, const Args& args, F&& finish) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  auto p = param_gbpoly_argument(**b, args[0]);
  if (!p) return fail(std::move(p.error()));
  const ParametricGroebnerBasis& basis = (*b)->basis;
  auto r = run_released([&] { return basis.reduce(*p); });
  // The stop must be checked before `finish` runs. Otherwise `contains` could answer from the
  // remainder of an interrupted reduction.
  if (auto stop = parked_stop()) return fail(std::move(*stop));
  return finish(**b, std::move(r));
}
}  // namespace

PyResult py_pgb_reduce(PyObject* self, const Args& args) {
  // The remainder is wrapped with the names and the pool of the basis, not those of the argument.
  return with_reduction(self, args, [](const PyParametricGroebnerBasis& b, ParametricGbPoly r) {
    return create_object(make_param_gbpoly_value(b, std::move(r)));
  });
}

PyResult py_pgb_contains(PyObject* self, const Args& args) {
  return with_reduction(self, args, [](const PyParametricGroebnerBasis&, ParametricGbPoly r) -> PyResult {
    // Membership is read off the remainder: the polynomial lies in the ideal exactly when nothing
    // is left.
    return Ref::borrow(as_bool(r.is_zero()));
  });
}

namespace {
// The common part of the two ideal comparisons. `x` is the basis of `self` and `y` that of the
// argument; the order matters for containment.
template <class F>
PyResult compare_ideals(PyObject* self, const Args& args, F&& test) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  auto other = extract_ref<PyParametricGroebnerBasis>(args, 0);
  if (!other) return fail(std::move(other.error()));
  const ParametricGroebnerBasis &x = (*b)->basis, &y = (*other)->basis;
  const bool v = run_released([&] { return test(x, y); });
  // A truth value cannot show that the run was interrupted, so the stop is checked before `v` is
  // returned.
  if (auto stop = parked_stop()) return fail(std::move(*stop));
  return Ref::borrow(as_bool(v));
}
}  // namespace

PyResult py_pgb_contains_ideal(PyObject* self, const Args& args) {
  // Asks whether the ideal of `self` contains the argument's ideal, not the reverse.
  return compare_ideals(self, args, [](const auto& x, const auto& y) { return x.contains_ideal(y); });
}

PyResult py_pgb_equals_ideal(PyObject* self, const Args& args) {
  return compare_ideals(self, args, [](const auto& x, const auto& y) { return x.equals_ideal(y); });
}

PyResult py_pgb_order(PyObject* self) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  const std::string_view name = (*b)->basis.order.name();
  // The length is passed explicitly because a string_view need not end in a null character.
  return checked(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

PyResult py_pgb_n_params(PyObject* self) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  return checked(PyLong_FromSize_t((*b)->basis.n_params));
}

PyResult py_pgb_repr(PyObject* self) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  const auto& basis = (*b)->basis;
  const std::string text = fmt::format("ParametricGroebnerBasis(n_generators={}, n_params={}, n_conditions={})",
                                       basis.polys.size(), basis.n_params, basis.conditions.size());
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyResult py_pgb_iter(PyObject* self) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  // Iterates over a newly built list. The iterator keeps its own reference to that list, so
  // releasing it here is fine.
  PyResult list = param_gbpolys_to_pylist(**b);
  if (!list) return list;
  return checked(PyObject_GetIter(list->get()));
}

PyResult py_pgb_getitem(PyObject* self, PyObject* index) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  // With an exception type given, an index too large for Py_ssize_t raises OverflowError instead
  // of being clipped.
  Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_OverflowError);
  // -1 is both a valid index and the error marker, so only a pending exception tells them apart.
  if (i == -1 && PyErr_Occurred()) return fail_pending();
  const auto n = static_cast<Py_ssize_t>((*b)->basis.polys.size());
  // Negative indices count from the end and are shifted once: with 3 polynomials, -1 becomes 2 and
  // -3 becomes 0, while -4 becomes -1 and is refused below.
  if (i < 0) i += n;
  if (i < 0 || i >= n) return fail(PyErrValue::lazy(PyExc_IndexError, "ParametricGroebnerBasis index out of range"));
  return create_object(make_param_gbpoly_value(**b, (*b)->basis.polys[static_cast<std::size_t>(i)]));
}

PyExpected<Py_ssize_t> py_pgb_length(PyObject* self) {
  auto b = self_basis(self);
  if (!b) return fail(std::move(b.error()));
  return static_cast<Py_ssize_t>((*b)->basis.polys.size());
}

// ---- ParametricGbPoly ----------------------------------------------------------------

namespace {
// The counterpart of `self_basis`, with the same limit: the pointer is good only while `self` is
// alive.
PyExpected<const PyParametricGbPoly*> self_poly(PyObject* self) {
  auto p = extract_ref<PyParametricGbPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return &**p;
}

// Needed by the methods that build expressions. A polynomial without a pool is refused here, since
// these methods take no replacement names.
PyExpected<PoolHandle> param_poly_context(const PyParametricGbPoly& p) {
  if (!p.pool)
    return fail(value_error(
        "ParametricGbPoly carries no variable context; rebuild it with ParametricGroebnerBasis.compute()"));
  return borrow_pool(p.pool.get());
}
}  // namespace

PyResult py_pgbpoly_variables(PyObject* self, const Args&) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  // Without a pool this returns an empty list, where `terms` and `to_expr` raise an error.
  return variables_to_pylist((*p)->pool.get(), (*p)->vars);
}

PyResult py_pgbpoly_parameters(PyObject* self, const Args&) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  return variables_to_pylist((*p)->pool.get(), (*p)->params);
}

PyResult py_pgbpoly_terms(PyObject* self, const Args&) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  // Coefficients are returned as expressions over the parameters, so a pool is needed here, unlike
  // in GbPoly's `terms`.
  auto pool = param_poly_context(**p);
  if (!pool) return fail(std::move(pool.error()));
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [e, c] : (*p)->poly.terms) {
    // A term a*x^2 over variables [x, y] comes out as ((2, 0), a).
    auto coeff = param_coeff_to_expr(c, (*p)->params, core(*pool));
    if (!coeff) return fail(value_error("coefficient mentions more parameters than were named"));
    Ref exps = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(e.size())));
    if (!exps) return fail_pending();
    for (std::size_t i = 0; i < e.size(); ++i) {
      PyObject* k = PyLong_FromUnsignedLong(e[i]);
      // PyTuple_SetItem consumes `k` on success and on failure, so there is nothing to release
      // here.
      if (!k || PyTuple_SetItem(exps.get(), static_cast<Py_ssize_t>(i), k) < 0) return fail_pending();
    }
    Ref c_obj = expr_to_py((*p)->pool.get(), *coeff);
    Ref pair = Ref::steal(PyTuple_Pack(2, exps.get(), c_obj.get()));
    if (!pair || PyList_Append(list->get(), pair.get()) < 0) return fail_pending();
  }
  return list;
}

PyResult py_pgbpoly_to_expr(PyObject* self, const Args&) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  auto pool = param_poly_context(**p);
  if (!pool) return fail(std::move(pool.error()));
  auto e = param_poly_to_expr((*p)->poly, (*p)->vars, (*p)->params, core(*pool));
  // An empty result means that a used variable or parameter slot has no name.
  if (!e) return fail(value_error("polynomial is over more variables or parameters than were named"));
  return expr_to_py((*p)->pool.get(), *e);
}

PyResult py_pgbpoly_specialize(PyObject* self, const Args& args) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  // The expected count comes from the polynomial itself, so no basis object is needed.
  auto point = param_point_from_values(args, 0, (*p)->poly.n_params);
  if (!point) return fail(std::move(point.error()));
  auto g = ParametricGbPoly::specialize((*p)->poly, *point);
  // No polynomial comes back when the point cannot be used, which is reported as
  // OnDegeneracyLocus.
  if (!g) return fail(param_error(ParamGroebnerError(parametric::param_groebner_error::OnDegeneracyLocus{})));
  // The result is an ordinary GbPoly over the same variables; the parameter list is not carried
  // over.
  return create_object(make_gbpoly_value(std::move(*g), (*p)->pool.get(), (*p)->vars));
}

PyResult py_pgbpoly_is_zero(PyObject* self) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  return Ref::borrow(as_bool((*p)->poly.is_zero()));
}

PyResult py_pgbpoly_n_vars(PyObject* self) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  return checked(PyLong_FromSize_t((*p)->poly.n_vars));
}

PyResult py_pgbpoly_n_params(PyObject* self) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  return checked(PyLong_FromSize_t((*p)->poly.n_params));
}

PyResult py_pgbpoly_n_terms(PyObject* self) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  // Counts the stored terms in the variables; a coefficient that is itself a long polynomial in
  // the parameters still counts once.
  return checked(PyLong_FromSize_t((*p)->poly.terms.size()));
}

PyResult py_pgbpoly_repr(PyObject* self) {
  auto p = self_poly(self);
  if (!p) return fail(std::move(p.error()));
  // Uses sizes only, so the text can be produced without a pool.
  const std::string text =
      fmt::format("ParametricGbPoly(n_terms={}, n_params={})", (*p)->poly.terms.size(), (*p)->poly.n_params);
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace vantorel::py
