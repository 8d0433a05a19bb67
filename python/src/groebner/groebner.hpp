#pragma once
// The Gröbner classes: GbPoly (a polynomial over Q that remembers which
// expressions its exponent slots stand for), GroebnerBasis, and the module
// function expr_to_gbpoly.
#include <Python.h>

#include <string_view>

#include "core/kernel/expr.hpp"
#include "core/poly/groebner/basis.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_expr_to_gbpoly;

PyArgsFn py_gbpoly_variables, py_gbpoly_terms, py_gbpoly_to_expr;
PyUnaryFn py_gbpoly_is_zero, py_gbpoly_n_vars, py_gbpoly_n_terms, py_gbpoly_repr;

// Never changed after creation. Without a pool the object carries no
// variable context: it cannot be read back as expressions unless the
// caller names the variables.
struct PyGbPoly {
  IdList vars;  // the expressions of slots 0, 1, … (may be empty)
  GbPoly poly;
  Ref pool;  // the ExprPool of `vars`, or empty

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"variables", "()", &py_gbpoly_variables,
       "The context's variables in slot order as Expr objects; [] without a variable context."},
      {"terms", "()", &py_gbpoly_terms,
       "One (exponents, coefficient) pair per term, ascending by exponent tuple; the coefficient "
       "is an int, or a fractions.Fraction when it is not integral."},
      {"to_expr", "(vars=None)", &py_gbpoly_to_expr,
       "The polynomial as an Expr over `vars` (slot i becomes vars[i]), or over its own variable "
       "context when `vars` is None or empty."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"is_zero", &py_gbpoly_is_zero, "True exactly when there are no terms."},
      {"n_vars", &py_gbpoly_n_vars, "The number of exponent slots."},
      {"n_terms", &py_gbpoly_n_terms, "The number of stored terms."},
  };
  static constexpr SlotTable kSlots{.repr = &py_gbpoly_repr};
};

PyArgsFn py_groebner_compute, py_groebner_compute_f5, py_groebner_compute_raw, py_groebner_eliminate, py_groebner_variables,
    py_groebner_polynomials, py_groebner_to_exprs, py_groebner_reduce, py_groebner_contains;
PyUnaryFn py_groebner_order, py_groebner_repr, py_groebner_iter;
PyBinaryFn py_groebner_getitem;
PyExpected<Py_ssize_t> py_groebner_length(PyObject* self);

// Never changed after creation.
struct PyGroebnerBasis {
  GroebnerBasis basis;
  IdList vars;
  Ref pool;
  // The polynomials the basis was computed from, when it was (an
  // elimination starts from them); empty otherwise.
  std::vector<GbPoly> generators;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"compute", "(polys, vars, order=None, params=None)", &py_groebner_compute,
       "The reduced Gröbner basis of the ideal of `polys` in `vars`: \"grlex\" and \"grevlex\" "
       "(any capitalisation, also \"degrevlex\") run Buchberger's algorithm in that order; any "
       "other order, or none, gives the lex basis (through grevlex and FGLM when the ideal is "
       "zero-dimensional). With a non-empty `params` list the parameters go into the coefficient "
       "field and the result is a ParametricGroebnerBasis. Honours the active budget and request_cancel().",
       MethodRow::kStatic},
      {"compute_f5", "(polys, vars, order=None)", &py_groebner_compute_f5,
       "The same reduced basis as compute, by the signature-based (F5-style) loop in `order` "
       "(\"grlex\", \"grevlex\"; any other order, or none, is lex). The loop has no syzygy criterion: "
       "past 128 added elements it hands over to compute's own route for that order, which gives the "
       "same basis. Honours the active budget and request_cancel().",
       MethodRow::kStatic},
      {"compute_raw", "(gb_polys, order=None)", &py_groebner_compute_raw,
       "As compute, from GbPoly values; the result takes the first one's variable context.",
       MethodRow::kStatic},
      {"eliminate", "(vars)", &py_groebner_eliminate,
       "A basis, in this basis's order, of the elimination ideal: the members of the ideal free of "
       "`vars`. The slots keep their numbering."},
      {"variables", "()", &py_groebner_variables,
       "The context's variables in slot order as Expr objects; [] without a variable context."},
      {"polynomials", "()", &py_groebner_polynomials, "The generators as GbPoly values, in order."},
      {"to_exprs", "(vars=None)", &py_groebner_to_exprs,
       "The generators as Expr objects (each meaning g = 0), over `vars` or the basis's own "
       "variables."},
      {"reduce", "(p)", &py_groebner_reduce,
       "The remainder of `p` (a GbPoly or an Expr) modulo the generators, as a GbPoly."},
      {"contains", "(p)", &py_groebner_contains, "Whether `p` (a GbPoly or an Expr) lies in the ideal."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_groebner_order, "The monomial order: \"lex\", \"grlex\" or \"grevlex\"."},
  };
  static constexpr SlotTable kSlots{
      .repr = &py_groebner_repr,
      .iter = &py_groebner_iter,
      .subscript = &py_groebner_getitem,
      .length = &py_groebner_length,
  };
};

// The value of a new GbPoly object: a copy of the ids and a new reference to
// the pool, if any.
PyGbPoly make_gbpoly_value(GbPoly poly, PyObject* pool, const IdList& vars);
// A list of new GbPoly objects, one per polynomial, sharing one context.
PyResult gbpolys_to_pylist(const std::vector<GbPoly>& polys, PyObject* pool, const IdList& vars);

}  // namespace vantorel::py
