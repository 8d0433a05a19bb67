/*
 * Declares the Python-facing shape of two frozen classes and the handler of one module function.
 * Each struct wraps a single engine value and carries static tables that tie a Python name to a
 * handler's address, which is why the handlers are declared ahead of the structs. A
 * ModularRecurrence is constructed from Python and does the evaluating; a ModularEvaluation
 * carries what evaluate() found.
 */
#pragma once
// ModularRecurrence, ModularEvaluation and binomial_mod: P-recursive
// sequences and binomial coefficients modulo prime powers. The engines run
// without the interpreter lock; a budget stop surfaces as
// BudgetExceededError, an engine refusal as HolonomicError.
#include <Python.h>

#include "core/modular/recurrence.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_binomial_mod;
PyConstructFn py_modrec_new;
PyArgsFn py_modrec_coeffs, py_modrec_rhs, py_modrec_initial, py_modrec_value_mod, py_modrec_values_mod,
    py_modrec_evaluate;
// Getters and repr receive no Python arguments, hence the unary type; method rows take PyArgsFn
// handlers even when their signature is "()".
PyUnaryFn py_modrec_order, py_modrec_degree, py_modrec_start, py_modrec_is_homogeneous, py_modrec_repr;
PyArgsFn py_modeval_residues, py_modeval_singular_indices;
PyUnaryFn py_modeval_prime, py_modeval_precision, py_modeval_working_precision, py_modeval_modulus,
    py_modeval_n_singular, py_modeval_steps, py_modeval_repr;

// Never changed after creation.
struct PyModularEvaluation {
  ModularEvaluation value;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"residues", "()", &py_modeval_residues, "S(n) mod p^k for each evaluated index, in increasing index order."},
      {"singular_indices", "()", &py_modeval_singular_indices,
       "The first 64 indices n at which p divides the leading coefficient a_J(n)."},
  };
  // For p = 3, k = 4 and two digits lost to singular steps, working_precision is 6 while modulus
  // stays 3^4 = 81.
  static constexpr PropertyRow kProperties[] = {
      {"prime", &py_modeval_prime, "p."},
      {"precision", &py_modeval_precision, "k, the precision asked for and delivered."},
      {"working_precision", &py_modeval_working_precision,
       "K ≥ k, the precision the forward pass ran at; K − k digits went to singular steps."},
      {"modulus", &py_modeval_modulus, "p^k."},
      {"n_singular", &py_modeval_n_singular, "The number of singular steps."},
      {"steps", &py_modeval_steps, "The number of forward steps run."},
  };
  // No kConstruct row follows, unlike in PyModularRecurrence.
  static constexpr SlotTable kSlots{.repr = &py_modeval_repr};
};

// Never changed after creation.
struct PyModularRecurrence {
  ModularRecurrence value;

  static constexpr ClassTraits kTraits{.frozen = true};
  // For indices [5, 2, 5], values_mod answers three residues in that order, while evaluate keeps
  // the distinct indices 2 and 5 and so holds two.
  static constexpr MethodRow kMethods[] = {
      {"coeffs", "()", &py_modrec_coeffs, "[a_0, …, a_J], each lowest degree first."},
      {"rhs", "()", &py_modrec_rhs, "b(n) lowest degree first; [] when constructed without rhs."},
      {"initial", "()", &py_modrec_initial, "S(start), …, S(start+J−1) as int or fractions.Fraction."},
      {"value_mod", "(n, p, k)", &py_modrec_value_mod, "S(n) mod p**k."},
      {"values_mod", "(indices, p, k)", &py_modrec_values_mod,
       "[S(n) mod p**k for n in indices], in the order asked, from one forward pass."},
      {"evaluate", "(indices, p, k)", &py_modrec_evaluate,
       "A ModularEvaluation of the distinct indices in increasing order, with its precision accounting."},
  };
  // Coefficients a_0, a_1, a_2 give order 2, so initial() holds S(start) and S(start+1).
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_modrec_order, "J, the number of coefficient polynomials minus one."},
      {"degree", &py_modrec_degree, "The largest coefficient degree."},
      {"start", &py_modrec_start, "The index of initial()[0]."},
      {"is_homogeneous", &py_modrec_is_homogeneous, "Whether b(n) is identically zero."},
  };
  static constexpr SlotTable kSlots{.repr = &py_modrec_repr};
  static constexpr ConstructImpl kConstruct = &py_modrec_new;
};

}  // namespace vantorel::py
