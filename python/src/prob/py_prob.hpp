#pragma once
// The probability bindings: the nine constructors and the class
// Distribution. A distribution holds its law and its pool; the verified
// methods run without the interpreter lock, drop the derivation steps and
// move the engine's side conditions, rendered, into this thread's list that
// prob_side_conditions() reads, on success and on refusal alike.
#include <Python.h>

#include "core/prob/dists.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_Normal, py_LogNormal, py_Uniform, py_Exponential, py_Gamma, py_Beta, py_Bernoulli, py_Binomial,
    py_Poisson;
PyArgsFn py_dist_params, py_dist_support, py_dist_constraints, py_dist_pdf, py_dist_mean, py_dist_variance,
    py_dist_moment, py_dist_skewness, py_dist_excess_kurtosis;
PyUnaryFn py_dist_kind, py_dist_repr;
// Characteristic functions and expectations (expect.cpp).
PyArgsFn py_dist_characteristic_function, py_expectation, py_expectation_affine, py_variance_affine_independent;

// Never changed after creation.
struct PyDistribution {
  Distribution law;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"params", "()", &py_dist_params, "The parameters, in constructor order."},
      {"support", "()", &py_dist_support,
       "Where the mass lives: (\"real\", None), (\"positive\", None), (\"interval\", (lo, hi)),\n"
       "(\"integers_up_to\", m) or (\"non_negative_integers\", None)."},
      {"constraints", "()", &py_dist_constraints,
       "The parameter constraints as predicates: one over numeric parameters was checked by the constructor\n"
       "and stands as a record; one over a symbolic parameter is the caller's to discharge."},
      {"pdf", "(x)", &py_dist_pdf, "The density (or mass) at `x`, on the support only: not extended by zero."},
      {"mean", "()", &py_dist_mean, "E[X], verified against quadrature of its defining integral."},
      {"variance", "()", &py_dist_variance, "Var[X], verified against the integral of (x - E[X])**2 p(x)."},
      {"moment", "(n)", &py_dist_moment, "The raw moment E[X**n] for n <= 12, verified (E-PROB-002 past 12)."},
      {"cdf", "(x)", nullptr},
      {"quantile", "(p)", nullptr},
      {"characteristic_function", "(t)", &py_dist_characteristic_function,
       "phi(t) = E[exp(I*t*X)], complex-valued, verified against quadrature of p(x)cos(tx) and p(x)sin(tx)\n"
       "(and the Fourier transform of the density where the transform table has it); E-PROB-004 for\n"
       "LogNormal and Beta, whose phi has no closed form here."},
      {"entropy", "(base=None)", nullptr},
      {"moment_generating_function", "(t)", nullptr},
      {"cumulant_generating_function", "(t)", nullptr},
      {"probability_generating_function", "(z)", nullptr},
      {"factorial_moment", "(n)", nullptr},
      {"cumulant", "(n)", nullptr},
      {"skewness", "()", &py_dist_skewness,
       "E[((X - mu)/sigma)**3] from central moments (a LogNormal has one), verified."},
      {"excess_kurtosis", "()", &py_dist_excess_kurtosis,
       "E[((X - mu)/sigma)**4] - 3 from central moments, verified; 0 for a normal law."},
  };
  static constexpr PropertyRow kProperties[] = {{"kind", &py_dist_kind, "The family: \"Normal\", \"Gamma\", …"}};
  static constexpr SlotTable kSlots{.repr = &py_dist_repr};
};

}  // namespace vantorel::py
