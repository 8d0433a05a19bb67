#pragma once
// The probability bindings: the nine constructors and the class
// Distribution. A distribution holds its law and its pool; the verified
// methods run without the interpreter lock, drop the derivation steps and
// move the engine's side conditions, rendered, into this thread's list that
// prob_side_conditions() reads, on success and on refusal alike.
#include <Python.h>

#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_Normal, py_LogNormal, py_Uniform, py_Exponential, py_Gamma, py_Beta, py_Bernoulli, py_Binomial,
    py_Poisson;
PyArgsFn py_dist_params, py_dist_support, py_dist_constraints, py_dist_pdf, py_dist_mean, py_dist_variance,
    py_dist_moment, py_dist_skewness, py_dist_excess_kurtosis;
PyArgsFn py_dist_cdf, py_dist_quantile, py_dist_entropy, py_dist_mgf, py_dist_cgf, py_dist_pgf, py_dist_cumulant,
    py_dist_factorial_moment, py_dist_characteristic_function;
PyArgsFn py_kl_divergence, py_cross_entropy, py_mutual_information_independent;
PyUnaryFn py_dist_kind, py_dist_repr;
// The expectations (expect.cpp).
PyArgsFn py_expectation, py_expectation_affine, py_variance_affine_independent;

// Takes the engine's side conditions of this thread and keeps them, rendered,
// for prob_side_conditions().
void publish_prob_side_conditions(const ExprPool& pool);
// The end of every verified binding: publishes the side conditions whatever
// the outcome, then the value as an Expr of the pool, a budget stop as
// BudgetExceededError or a refusal as ProbabilityError.
PyResult prob_answer(PyObject* pool_obj, const ExprPool& pool, const ProbResult<Derivation>& r);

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
      {"cdf", "(x)", &py_dist_cdf,
       "P(X <= x), verified against the density it accumulates; 0 or 1 where x is decided outside the\n"
       "support. E-PROB-004 where the CDF needs a special function this system lacks (a non-integer Gamma\n"
       "shape, non-integer Beta parameters) or any discrete law."},
      {"quantile", "(p)", &py_dist_quantile,
       "The quantile F^-1(p), verified by pushing it back through the density; only Uniform and\n"
       "Exponential close, every other law raises E-PROB-004; p decided outside [0, 1] is E-PROB-001."},
      {"characteristic_function", "(t)", &py_dist_characteristic_function,
       "phi(t) = E[exp(I*t*X)], complex-valued, verified against quadrature of p(x)cos(tx) and p(x)sin(tx)\n"
       "(and the Fourier transform of the density where the transform table has it); E-PROB-004 for\n"
       "LogNormal and Beta, whose phi has no closed form here."},
      {"entropy", "(base=None)", &py_dist_entropy,
       "The differential (continuous) or Shannon (discrete) entropy, in nats or in the logarithm `base`,\n"
       "verified; may be negative for a continuous law. E-PROB-004 for Poisson, E-PROB-002 for a Binomial\n"
       "with n > 64, E-PROB-001 for a base <= 0 or equal to 1."},
      {"moment_generating_function", "(t)", &py_dist_mgf,
       "M(t) = E[exp(t X)], verified; outside the convergence strip (Exponential t < lam, Gamma\n"
       "t < 1/theta) E-PROB-006; LogNormal has none (E-PROB-006 for t > 0, E-PROB-004 for t <= 0), Beta\n"
       "needs 1F1 (E-PROB-004)."},
      {"cumulant_generating_function", "(t)", &py_dist_cgf,
       "K(t) = log M(t), verified through exp(K) against E[exp(t X)]; refused where the moment generating\n"
       "function is."},
      {"probability_generating_function", "(z)", &py_dist_pgf,
       "G(z) = E[z**X] for Bernoulli, Binomial and Poisson, verified against the defining sum; E-PROB-002\n"
       "for a law not on the non-negative integers."},
      {"factorial_moment", "(n)", &py_dist_factorial_moment,
       "E[X(X-1)...(X-n+1)] for the integer laws and n <= 12, verified against the defining sum;\n"
       "E-PROB-002 for a continuous law or n > 12."},
      {"cumulant", "(n)", &py_dist_cumulant,
       "The cumulant kappa_n for 1 <= n <= 6 from the moment-cumulant recursion, checked against its\n"
       "expression in central moments; kappa_1 is the mean. E-PROB-002 for n = 0 or n > 6, E-PROB-006 for\n"
       "LogNormal."},
      {"skewness", "()", &py_dist_skewness,
       "E[((X - mu)/sigma)**3] from central moments (a LogNormal has one), verified."},
      {"excess_kurtosis", "()", &py_dist_excess_kurtosis,
       "E[((X - mu)/sigma)**4] - 3 from central moments, verified; 0 for a normal law."},
  };
  static constexpr PropertyRow kProperties[] = {{"kind", &py_dist_kind, "The family: \"Normal\", \"Gamma\", …"}};
  static constexpr SlotTable kSlots{.repr = &py_dist_repr};
};

}  // namespace vantorel::py
