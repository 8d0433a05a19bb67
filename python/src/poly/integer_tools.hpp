#pragma once
// The integer and modular toolbox from Python: the nt_* functions and
// DirichletChi, the modular_* functions and MultiPolyFp, sparse
// interpolation and gcd, LLL and integer relations.
#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/modular/modular.hpp"
#include "core/modular/number_theory.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// ---- number theory -----------------------------------------------------------------
PyArgsFn py_nt_isprime, py_nt_factorint, py_nt_nextprime, py_nt_totient, py_nt_jacobi,
    py_nt_nthroot_mod, py_nt_discrete_log;

PyConstructFn py_dirichlet_chi_new;
PyArgsFn py_dirichlet_chi_eval;
PyUnaryFn py_dirichlet_chi_conductor, py_dirichlet_chi_repr;

struct PyDirichletChi {
  DirichletChi chi;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr ConstructImpl kConstruct = &py_dirichlet_chi_new;
  static constexpr MethodRow kMethods[] = {
      {"eval", "(n)", &py_dirichlet_chi_eval,
       "χ(n): the Jacobi symbol (n | q) as an int, 0 when n shares a factor with q."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"conductor", &py_dirichlet_chi_conductor, "The conductor q as decimal text."},
  };
  static constexpr SlotTable kSlots{.repr = &py_dirichlet_chi_repr};
};

// ---- modular tools -----------------------------------------------------------------
PyArgsFn py_modular_reduce, py_modular_lift_crt, py_modular_mignotte_bound,
    py_modular_select_lucky_prime, py_modular_rational_reconstruction;

// ---- sparse interpolation and gcd ---------------------------------------------------
PyArgsFn py_sparse_interp_univariate, py_sparse_interp, py_gcd_sparse;

// ---- lattice reduction and integer relations ---------------------------------------
PyArgsFn py_lat_lll_reduce_rows, py_guess_relation;

// The items of the sequence in slot i as unsigned 64-bit integers.
PyExpected<std::vector<std::uint64_t>> u64_items(const Args& args, std::size_t i);

PyUnaryFn py_multipolyfp_is_zero, py_multipolyfp_total_degree, py_multipolyfp_modulus,
    py_multipolyfp_terms, py_multipolyfp_repr, py_multipolyfp_str;

struct PyMultiPolyFp {
  MultiPolyFp poly;
  Ref pool;  // the ExprPool of the polynomial it came from, or empty

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr PropertyRow kProperties[] = {
      {"is_zero", &py_multipolyfp_is_zero, "True if there are no terms."},
      {"total_degree", &py_multipolyfp_total_degree,
       "The largest exponent sum over the terms; 0 for the zero polynomial."},
      {"modulus", &py_multipolyfp_modulus, "The prime modulus p."},
      {"terms", &py_multipolyfp_terms,
       "The terms as a dict mapping exponent tuples to coefficients in [0, p), with trailing zeros "
       "removed from the tuples."},
  };
  static constexpr SlotTable kSlots{.repr = &py_multipolyfp_repr, .str = &py_multipolyfp_str};
};

}  // namespace vantorel::py
