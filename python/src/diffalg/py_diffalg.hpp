/*
 * Ties the engine's results to Python classes: each struct pairs one engine result with a
 * reference to the expression pool its ids belong to, and describes itself to the class framework
 * through constexpr tables. The two entry functions create these objects, and the accessors named
 * in the tables later read them, converting ids to Python expressions through the stored pool. The
 * accessors are declared ahead of each struct because the tables take their addresses. The classes
 * are marked frozen, so an accessor hands out new objects or copies and leaves the stored result
 * as it was.
 */
#pragma once
// Differential elimination from Python: rosenfeld_groebner with its two
// result classes, and dae_index_reduce with DaeIndexReduction.
#include <Python.h>

#include "core/diffalg/diffalg.hpp"
#include "frame/binder.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_rosenfeld_groebner, py_dae_index_reduce;

// Functions of this type receive self and an argument pack and fill method rows; the PyUnaryFn
// ones receive self alone and serve properties and the repr.
PyArgsFn py_rg_working_dae, py_rg_variables, py_rg_final_basis;
PyUnaryFn py_rg_consistent, py_rg_truncated, py_rg_rounds, py_rg_repr;

// Never changed after creation.
struct PyRosenfeldGroebnerResult {
  // The struct is built by brace initialisation as result, then pool, so the field order is part
  // of its interface.
  diffalg::RosenfeldGroebnerResult result;
  // Keeps the pool alive as long as the result, even if the caller has dropped the system and
  // every expression.
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  // Each row holds the Python name, the text signature, the function and the docstring.
  static constexpr MethodRow kMethods[] = {
      {"working_dae", "()", &py_rg_working_dae, "The prolonged system: the input with its promoted jets."},
      {"variables", "()", &py_rg_variables, "The jet variables indexing the basis, in slot order."},
      {"final_basis", "()", &py_rg_final_basis,
       "The basis of the algebraic consequences as a GroebnerBasis over the jet variables; None when the "
       "system is inconsistent."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"consistent", &py_rg_consistent,
       "False exactly when the equations and the prolongations computed generate the unit ideal or a "
       "relation in pi alone: then no function satisfies them, even complex-valued. True is no more than "
       "that: a symbol's real or integer domain is not used, and with truncated=True a later round may "
       "still reach a contradiction."},
      {"truncated", &py_rg_truncated, "True when prolongation stopped at the round budget."},
      {"prolongation_rounds", &py_rg_rounds, "The prolongation rounds that contributed new relations."},
  };
  static constexpr SlotTable kSlots{.repr = &py_rg_repr};
};

PyArgsFn py_prg_working_dae, py_prg_variables, py_prg_parameters, py_prg_final_basis;
PyUnaryFn py_prg_consistent, py_prg_truncated, py_prg_rounds, py_prg_minimal_rounds, py_prg_repr;

struct PyParametricRosenfeldGroebnerResult {
  diffalg::ParametricRosenfeldGroebnerResult result;
  // The caller's parameters, followed by pi when the system contains it and the caller did not
  // list it.
  IdList params;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"working_dae", "()", &py_prg_working_dae, "The prolonged system: the input with its promoted jets."},
      {"variables", "()", &py_prg_variables, "The jet variables of the ring, in slot order."},
      {"parameters", "()", &py_prg_parameters, "The parameters of the coefficient field, in the given order."},
      {"final_basis", "()", &py_prg_final_basis,
       "The basis over Q(params) as a ParametricGroebnerBasis (with its conditions); None when inconsistent."},
  };
  // The last property can be None, so code that compares it with prolongation_rounds has to test
  // for that first.
  static constexpr PropertyRow kProperties[] = {
      {"consistent", &py_prg_consistent,
       "False exactly when the unit ideal was reached over Q(params), that is for all parameter values but "
       "those of a proper algebraic subset. With truncated=True, True only says that the rounds run found "
       "no contradiction."},
      {"truncated", &py_prg_truncated, "True when prolongation stopped on the budget or on minimal=True."},
      {"prolongation_rounds", &py_prg_rounds, "The prolongation rounds performed."},
      {"minimal_prolongation_rounds", &py_prg_minimal_rounds,
       "The first round whose basis held an element free of every jet of `eliminate`, so that the elimination "
       "ideal was non-empty from then on; None without one. The ideal itself can hold such a relation earlier: "
       "the basis shows it only when its order ranks those jets above everything else, and the time variable "
       "always ranks first."},
  };
  static constexpr SlotTable kSlots{.repr = &py_prg_repr};
};

PyArgsFn py_dir_dae, py_dir_rosenfeld_groebner_result;
PyUnaryFn py_dir_used_pantelides, py_dir_used_rosenfeld_groebner, py_dir_repr;

struct PyDaeIndexReduction {
  // Holds a variant, either the Pantelides reduction or a full elimination result. Accessors must
  // ask which one is present before they read it.
  diffalg::DaeIndexReduction reduction;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"dae", "()", &py_dir_dae, "Pantelides-reduced DAE if Pantelides succeeded; else Rosenfeld working DAE."},
      {"rosenfeld_groebner_result", "()", &py_dir_rosenfeld_groebner_result,
       "The elimination result when the fallback ran; None after Pantelides."},
  };
  // Derived from the variant on each read, not stored, so the two flags cannot contradict each
  // other.
  static constexpr PropertyRow kProperties[] = {
      {"used_pantelides", &py_dir_used_pantelides, "True when Pantelides reduced the system."},
      {"used_rosenfeld_groebner", &py_dir_used_rosenfeld_groebner, "True when the elimination fallback ran."},
  };
  static constexpr SlotTable kSlots{.repr = &py_dir_repr};
};

}  // namespace vantorel::py
