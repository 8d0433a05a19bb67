/*
 * Exposes two engine values to Python through static tables: each struct stores the value beside
 * the ids and pool that give it meaning, and its constexpr rows tie Python names to the functions
 * declared above it. Data enters through compute, which builds a basis; polynomials hands its
 * generators out as polynomial objects, and reduce and contains accept such objects back. Calling
 * specialize on either type fixes the parameters and leaves a plain object over Q. Whether a basis
 * may be specialised at a point depends on the conditions gathered while it was computed.
 */
#pragma once
// The parametric Gröbner classes: ParametricGbPoly (a polynomial over
// Q(params) with its variable and parameter context) and
// ParametricGroebnerBasis (a basis over Q(params) with the conditions on the
// parameters under which it holds).
#include <Python.h>

#include "core/kernel/expr.hpp"
#include "core/poly/groebner/parametric.hpp"
#include "frame/binder.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// These declarations must stay above the struct: the initialiser of a static constexpr table can
// only take the address of a name already declared.
PyArgsFn py_pgbpoly_variables, py_pgbpoly_parameters, py_pgbpoly_terms, py_pgbpoly_to_expr, py_pgbpoly_specialize;
PyUnaryFn py_pgbpoly_is_zero, py_pgbpoly_n_vars, py_pgbpoly_n_params, py_pgbpoly_n_terms, py_pgbpoly_repr;

// Never changed after creation. Without a pool the object carries no
// variable context.
struct PyParametricGbPoly {
  // Ids in slot order: with vars (x, y), the exponent tuple (2, 1) means x**2*y. Both lists have
  // the same type, so swapping them in an initialiser would still compile.
  IdList vars;
  IdList params;
  parametric::ParametricGbPoly poly;
  // May be empty, in which case variables() and parameters() return []; code that turns ids into
  // expressions has to allow for that.
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  // The array length comes from its rows, so a new method needs just a declaration above and a row
  // here. In terms(), ascending order puts (0, 1) before (1, 0).
  static constexpr MethodRow kMethods[] = {
      {"variables", "()", &py_pgbpoly_variables, "The ring variables in slot order; [] without a context."},
      {"parameters", "()", &py_pgbpoly_parameters, "The parameters in slot order; [] without a context."},
      {"terms", "()", &py_pgbpoly_terms,
       "One (exponents, coefficient) pair per term, ascending by exponent tuple; the coefficient is an Expr "
       "in the parameters."},
      {"to_expr", "()", &py_pgbpoly_to_expr, "The polynomial as an Expr."},
      {"specialize", "(values)", &py_pgbpoly_specialize,
       "The GbPoly over Q at the parameter point `values` (one exact number per parameter)."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"is_zero", &py_pgbpoly_is_zero, "True exactly when there are no terms."},
      {"n_vars", &py_pgbpoly_n_vars, "The number of ring slots."},
      {"n_params", &py_pgbpoly_n_params, "The number of parameter slots."},
      {"n_terms", &py_pgbpoly_n_terms, "The number of stored terms."},
  };
  static constexpr SlotTable kSlots{.repr = &py_pgbpoly_repr};
};

PyArgsFn py_pgb_compute, py_pgb_variables, py_pgb_parameters, py_pgb_conditions, py_pgb_vanishing_conditions,
    py_pgb_is_regular_at, py_pgb_specialize, py_pgb_eliminate, py_pgb_polynomials, py_pgb_to_exprs, py_pgb_reduce,
    py_pgb_contains, py_pgb_contains_ideal, py_pgb_equals_ideal;
PyUnaryFn py_pgb_order, py_pgb_n_params, py_pgb_repr, py_pgb_iter;
PyBinaryFn py_pgb_getitem;
// Written out in full because it yields a Py_ssize_t, unlike the functions declared through the
// aliases above.
PyExpected<Py_ssize_t> py_pgb_length(PyObject* self);

// Never changed after creation.
struct PyParametricGroebnerBasis {
  // Holds the generators together with their conditions; the generators alone would not tell at
  // which parameter points they remain a basis.
  parametric::ParametricGroebnerBasis basis;
  // Slot order is fixed for the life of the basis. After eliminate removes x from (x, y), y still
  // occupies slot 1.
  IdList vars;
  IdList params;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  // The condition methods work together. For a*x - 1 with parameter a, the reduced generator x -
  // 1/a assumes a is non-zero, so a is a condition. At a = 2 nothing vanishes and specialize gives
  // x - 1/2; at a = 0 vanishing_conditions reports a, is_regular_at is false and specialize raises
  // unless verify succeeds.
  static constexpr MethodRow kMethods[] = {
      {"compute", "(polys, vars, params, order=None)", &py_pgb_compute,
       "The reduced Gröbner basis of the ideal of `polys` in Q(params)[vars] (the parameters are in the "
       "coefficient field and never enter the order; \"grlex\"/\"grevlex\", else lex), with the conditions "
       "on the parameters it assumed. Honours the active budget and request_cancel().",
       MethodRow::kStatic},
      {"variables", "()", &py_pgb_variables, "The ring variables in slot order."},
      {"parameters", "()", &py_pgb_parameters, "The parameters in slot order."},
      {"conditions", "()", &py_pgb_conditions,
       "The polynomials in the parameters whose non-vanishing the basis assumes (irreducible, sorted); [] "
       "means it holds at every parameter point."},
      {"vanishing_conditions", "(values)", &py_pgb_vanishing_conditions,
       "The conditions that vanish at the parameter point `values`."},
      {"is_regular_at", "(values)", &py_pgb_is_regular_at, "Whether no condition vanishes at `values`."},
      {"specialize", "(values, verify=False)", &py_pgb_specialize,
       "The GroebnerBasis over Q at the parameter point `values`; on the degeneracy locus it raises "
       "ParamGroebnerError E-PARAMGB-004 unless `verify` proves the specialised basis right there."},
      {"eliminate", "(vars)", &py_pgb_eliminate,
       "The generators free of the ring variables `vars` (slots keep their numbering; conditions kept)."},
      {"polynomials", "()", &py_pgb_polynomials, "The generators as ParametricGbPoly values."},
      {"to_exprs", "()", &py_pgb_to_exprs, "The generators as Expr objects, each meaning g = 0."},
      {"reduce", "(p)", &py_pgb_reduce, "The remainder of `p` (a ParametricGbPoly or an Expr) over Q(params)."},
      {"contains", "(p)", &py_pgb_contains, "Whether `p` lies in the ideal over Q(params)."},
      {"contains_ideal", "(other)", &py_pgb_contains_ideal, "Whether every generator of `other` lies in this ideal."},
      {"equals_ideal", "(other)", &py_pgb_equals_ideal, "Whether both bases generate the same ideal."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_pgb_order, "The monomial order: \"lex\", \"grlex\" or \"grevlex\"."},
      {"n_params", &py_pgb_n_params, "The number of parameters."},
  };
  // Lets Python use len(), indexing and iteration on the basis directly. Designated initialisers
  // must follow the order in which SlotTable declares its fields.
  static constexpr SlotTable kSlots{
      .repr = &py_pgb_repr,
      .iter = &py_pgb_iter,
      .subscript = &py_pgb_getitem,
      .length = &py_pgb_length,
  };
};

// The shared body of ParametricGroebnerBasis.compute and of
// GroebnerBasis.compute with parameters: a new ParametricGroebnerBasis.
PyResult compute_parametric_basis(PyObject* pool, const IdList& polys, const IdList& vars, const IdList& params,
                                  std::optional<MonomialOrder> order);

}  // namespace vantorel::py
