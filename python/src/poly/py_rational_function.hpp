/*
 * Binds the engine's RationalFunction to Python as a value paired with an optional pool reference.
 * The constexpr tables in the struct connect Python names and operators to free functions, which
 * take the receiver as a plain PyObject and unpack it themselves. An object built from two UniPoly
 * arguments starts without a pool, while from_symbolic records the pool of its expressions.
 * Negation, arithmetic, numer and denom pass a recorded pool on, so that str() can still print
 * with its names.
 */
#pragma once
// The RationalFunction class and the expression-level polynomial functions
// poly_normal, cancel, together, resultant and subresultant_prs.
#include <Python.h>

#include "core/poly/rational_function.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// ---- RationalFunction ----------------------------------------------------------------
PyConstructFn py_rational_function_new;
// These aliases are function types, so each name declares a function. They must come before the
// struct, because its constexpr tables take their addresses.
PyArgsFn py_rational_function_from_symbolic, py_rational_function_numer, py_rational_function_denom;
PyUnaryFn py_rational_function_is_zero, py_rational_function_repr, py_rational_function_str,
    py_rational_function_neg;
PyBinaryFn py_rational_function_add, py_rational_function_sub, py_rational_function_mul,
    py_rational_function_div;

struct PyRationalFunction {
  RationalFunction value;
  Ref pool;  // the ExprPool naming the variables, or empty

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"from_symbolic", "(numer, denom, vars)", &py_rational_function_from_symbolic,
       "The reduced quotient of the polynomial expressions `numer` and `denom` in `vars`.\n\n"
       "Coefficients must be integers. Python builds x/2 as x*2**-1, which is refused with "
       "ConversionError E-POLY-003 (negative exponent); write a rational constant with "
       "pool.rational(p, q) (refused with E-POLY-002) or divide the RationalFunction instead. "
       "A zero denominator raises E-POLY-007.",
       MethodRow::kStatic},
      {"numer", "()", &py_rational_function_numer, ""},
      {"denom", "()", &py_rational_function_denom, ""},
  };
  static constexpr PropertyRow kProperties[] = {
      {"is_zero", &py_rational_function_is_zero, "True if the numerator is the zero polynomial."},
  };
  // Subtraction has its own entry and is not built from negation and addition. The four binary
  // entries answer NotImplemented when either operand is not a RationalFunction, so x + 1 with a
  // plain int is not converted.
  static constexpr SlotTable kSlots{
      .repr = &py_rational_function_repr,
      .str = &py_rational_function_str,
      .negative = &py_rational_function_neg,
      .add = &py_rational_function_add,
      .subtract = &py_rational_function_sub,
      .multiply = &py_rational_function_mul,
      .true_divide = &py_rational_function_div,
  };
  static constexpr ConstructImpl kConstruct = &py_rational_function_new;
};

// ---- module functions ------------------------------------------------------------------
PyArgsFn py_poly_normal, py_cancel, py_together, py_resultant, py_subresultant_prs;

}  // namespace vantorel::py
