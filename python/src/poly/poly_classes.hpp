/*
 * Describes to the binding layer how the integer polynomial types and their factorisation results
 * appear in Python. Each struct pairs an engine value with constant tables that connect Python
 * names, signatures and docstrings to the functions declared above it. A call enters through a
 * table row, the function extracts the struct from the Python object, and a result is wrapped in a
 * new struct. Factoring moves from a polynomial struct to a result struct, which keeps the
 * factorisation for later queries. The tables hold addresses only, so a signature and the function
 * behind it must be changed together.
 */
#pragma once
// The polynomial classes over Z: UniPoly, MultiPoly, their factorisation
// results, UniPolyFactorModP, and factor_univariate_mod_p.
#include <Python.h>

#include "core/poly/modp.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/unipoly.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// ---- UniPoly ---------------------------------------------------------------------
PyArgsFn py_unipoly_from_symbolic, py_unipoly_from_coefficients, py_unipoly_coefficients,
    py_unipoly_gcd, py_unipoly_factor_z;
// PyUnaryFn is a function type, so this declares functions and no variables. They take the object
// alone, which suits properties as well as repr and str.
PyUnaryFn py_unipoly_leading_coeff, py_unipoly_degree, py_unipoly_is_zero, py_unipoly_repr,
    py_unipoly_str;
// Operator functions receive both operands as plain objects, and Python may pass the polynomial on
// either side, so they have to check the types themselves.
PyBinaryFn py_unipoly_add, py_unipoly_sub, py_unipoly_mul, py_unipoly_rem, py_unipoly_floordiv;
// Python's power slot has a third operand, the modulus of pow(a, b, m), which is None for a ** b.
PyTernaryFn py_unipoly_pow;

// Unlike PyMultiPoly, this wrapper has no pool member beside the polynomial.
struct PyUniPoly {
  UniPoly poly;

  static constexpr ClassTraits kTraits{.frozen = true};
  // Coefficient lists run from the constant term upward: [1, 0, 2, 0] builds 2x² + 1, whose
  // coefficients() are [1, 0, 2] and whose degree is 2. Rows marked kStatic are called on the
  // class and have no polynomial to work on.
  static constexpr MethodRow kMethods[] = {
      {"from_symbolic", "(expr, var)", &py_unipoly_from_symbolic,
       "Build a univariate polynomial over ℤ in `var` from a symbolic expression.", MethodRow::kStatic},
      {"from_coefficients", "(coefficients, var)", &py_unipoly_from_coefficients,
       "Build a polynomial in `var` from integer coefficients, constant term first (trailing zeros "
       "vanish).",
       MethodRow::kStatic},
      {"coefficients", "()", &py_unipoly_coefficients,
       "All coefficients, constant term first, as exact Python ints of any size ([] for zero)."},
      {"gcd", "(other)", &py_unipoly_gcd, "GCD over ℤ (FLINT)."},
      {"factor_z", "()", &py_unipoly_factor_z, "Factor over ℤ (FLINT)."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"leading_coeff", &py_unipoly_leading_coeff,
       "The highest-degree coefficient as an exact Python int of any size (0 for zero)."},
      {"degree", &py_unipoly_degree, "The degree; -1 for the zero polynomial."},
      {"is_zero", &py_unipoly_is_zero, "True if this is the zero polynomial."},
  };
  // Designated initialisers must follow the order in which SlotTable declares its members, so a
  // new operator has to go in at its matching place.
  static constexpr SlotTable kSlots{.repr = &py_unipoly_repr,
                                    .str = &py_unipoly_str,
                                    .add = &py_unipoly_add,
                                    .subtract = &py_unipoly_sub,
                                    .multiply = &py_unipoly_mul,
                                    .floor_divide = &py_unipoly_floordiv,
                                    .remainder = &py_unipoly_rem,
                                    .power = &py_unipoly_pow};
};

// ---- MultiPoly -------------------------------------------------------------------
PyArgsFn py_multipoly_from_symbolic, py_multipoly_integer_content, py_multipoly_primitive_part,
    py_multipoly_gcd, py_multipoly_factor_z;
PyUnaryFn py_multipoly_is_zero, py_multipoly_total_degree, py_multipoly_repr, py_multipoly_str;
PyBinaryFn py_multipoly_add, py_multipoly_sub, py_multipoly_mul;

// Results are built as PyMultiPoly{poly, pool}, by position, so the order of the two data members
// is part of how the .cpp files use this struct.
struct PyMultiPoly {
  MultiPoly poly;
  Ref pool;  // the ExprPool naming the variables, or empty

  // gcd and factor_z read the polynomial with the interpreter lock released, so no method may
  // change it in place; operations return new objects.
  static constexpr ClassTraits kTraits{.frozen = true};
  // The signature text fixes the argument indexes the functions use: in from_symbolic, expr is
  // argument 0 and vars is argument 1, tested there for None. Reordering the parameters means
  // renumbering those indexes.
  static constexpr MethodRow kMethods[] = {
      {"from_symbolic", "(expr, vars=None)", &py_multipoly_from_symbolic,
       "Build a multivariate polynomial from a symbolic expression.\n\nWithout *vars* the free "
       "symbols of *expr* are used, sorted by internal id.",
       MethodRow::kStatic},
      {"integer_content", "()", &py_multipoly_integer_content,
       "The gcd of all coefficients (0 for the zero polynomial), as decimal text."},
      {"primitive_part", "()", &py_multipoly_primitive_part,
       "The polynomial divided by its integer content; coefficient signs are kept."},
      {"gcd", "(other)", &py_multipoly_gcd, "GCD over ℤ (multivariate FLINT)."},
      {"factor_z", "()", &py_multipoly_factor_z, "Factor over ℤ (multivariate FLINT)."},
  };
  // For 3x²y + y² the total degree is 3, from the exponents 2 + 1 of the first term; the
  // coefficient plays no part.
  static constexpr PropertyRow kProperties[] = {
      {"is_zero", &py_multipoly_is_zero, "True if this is the zero polynomial."},
      {"total_degree", &py_multipoly_total_degree,
       "The largest exponent sum over all terms; 0 for the zero polynomial."},
  };
  // Floor division, remainder and power are left unset, so these operators are not offered for
  // multivariate polynomials.
  static constexpr SlotTable kSlots{.repr = &py_multipoly_repr,
                                    .str = &py_multipoly_str,
                                    .add = &py_multipoly_add,
                                    .subtract = &py_multipoly_sub,
                                    .multiply = &py_multipoly_mul};
};

// ---- factorisation results ---------------------------------------------------------
PyUnaryFn py_unifact_unit, py_unifact_verification, py_multifact_unit, py_multifact_verification,
    py_modp_modulus;
// The last name is the module-level factoring function; it belongs to no method table in this
// header.
PyArgsFn py_unifact_factor_list, py_multifact_factor_list, py_modp_factor_list,
    py_factor_univariate_mod_p;

// One text for the verification property of both factorisations over the integers.
inline constexpr const char* kVerificationDoc = "Exact in-kernel reconstruction evidence for this factorization.";

// Holds the factors together with the polynomial they came from, so the two can still be compared
// after the original Python object is gone.
struct PyUniPolyFactorization {
  UniPolyFactorization factorization;
  UniPoly factored;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"factor_list", "()", &py_unifact_factor_list,
       "The (factor, multiplicity) pairs in FLINT's order."},
  };
  // The unit carries the sign and the content: -2x² + 2 = -2·(x - 1)·(x + 1) has the unit "-2".
  static constexpr PropertyRow kProperties[] = {
      {"unit", &py_unifact_unit, "The constant factor (content with sign) as decimal text."},
      {"verification", &py_unifact_verification, kVerificationDoc},
  };
};

// factor_z fills this by position, factors first and the input polynomial second. No pool
// reference is kept here.
struct PyMultiPolyFactorization {
  MultiPolyFactorization factorization;
  MultiPoly factored;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"factor_list", "()", &py_multifact_factor_list,
       "The (factor, multiplicity) pairs in FLINT's order."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"unit", &py_multifact_unit, "The constant factor (with sign) as decimal text."},
      {"verification", &py_multifact_verification, kVerificationDoc},
  };
};

// Only the factorisation is stored, without the input polynomial, and there is no verification
// property as on the two results above.
struct PyUniPolyFactorModP {
  UniPolyFactorModP factorization;

  static constexpr ClassTraits kTraits{.frozen = true};
  // Modulo 5, x² + 4 splits into x + 1 and x + 4, so the coefficient lists are [1, 1] and [4, 1],
  // each with multiplicity 1. The last entry of each list is 1 because the factors are monic.
  static constexpr MethodRow kMethods[] = {
      {"factor_list", "()", &py_modp_factor_list,
       "The (coefficients, multiplicity) pairs: monic factors, residues constant term first."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"modulus", &py_modp_modulus, "The prime modulus p."},
  };
};

}  // namespace vantorel::py
