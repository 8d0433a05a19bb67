/*
 * Reports how a sequence grows as C·ρⁿ·n^α, with ρ and α taken from the recurrence and C estimated
 * from terms. The recurrence alone cannot supply C, since any multiple of a solution satisfies it
 * too. The verdict decides whether a single growth rate exists at all; the convergence and gate
 * results then decide whether a leading term is offered. Callers should therefore read the verdict
 * first and treat the later values as optional.
 */
#pragma once
// asymptotics_from_recurrence and RecurrenceAsymptotics: the growth of a
// P-recursive sequence read off its recurrence (derived), and the connection
// constant fitted from exact terms (fitted), kept apart.
#include <Python.h>

#include <optional>

#include "core/holonomic/asymptotics/asymptotics.hpp"
#include "frame/binder.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_asymptotics_from_recurrence;

// These take an argument list and are bound as methods, while the unary group below supplies the
// properties.
PyArgsFn py_recasym_roots, py_recasym_singular_indices, py_recasym_evidence, py_recasym_report;
PyUnaryFn py_recasym_order, py_recasym_degree, py_recasym_verdict, py_recasym_verdict_reason, py_recasym_growth_rate,
    py_recasym_growth_rate_exact, py_recasym_exponent, py_recasym_exponent_exact, py_recasym_constant,
    py_recasym_converged, py_recasym_drift, py_recasym_fitted_at, py_recasym_follows, py_recasym_leading_term,
    py_recasym_complete, py_recasym_max_relative_error, py_recasym_repr;

// Never changed after creation; the ids belong to `pool`.
struct PyRecurrenceAsymptotics {
  asymptotics::RecurrenceAsymptotics result;
  // Separate from the numeric values because an irrational ρ has no exact form here. Fibonacci
  // growth has ρ ≈ 1.618 and leaves growth_rate_exact unset, while u(n+1) = 2·u(n) gives exactly
  // 2.
  std::optional<ExprId> growth_rate_exact, polynomial_exponent_exact;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  // A singular index is a point where the recurrence stops fixing the next term: in (n - 3)·u(n+1)
  // = u(n), n = 3 leaves u(4) undetermined.
  static constexpr MethodRow kMethods[] = {
      {"roots", "()", &py_recasym_roots,
       "(re, im, modulus, multiplicity) of every root of the characteristic polynomial, modulus-descending; the "
       "multiplicities are exact."},
      {"singular_indices", "()", &py_recasym_singular_indices,
       "The integers n ≥ start at which the leading coefficient vanishes."},
      {"evidence", "()", &py_recasym_evidence,
       "A dict keeping apart what was derived from the recurrence and what was fitted from the terms."},
      {"report", "()", &py_recasym_report, "The result as an AsymptoticReport (rigor \"numerically_consistent\")."},
  };
  // For central binomials, (n+1)·u(n+1) - (4n+2)·u(n) = 0 has J = 1 and D = 1. The leading parts
  // give the root 4, and the ratio 4·(1 - 1/(2n) + …) gives α = -1/2; a fit should approach C =
  // 1/√π ≈ 0.564. By contrast, u(n+2) = u(n) has roots 1 and -1 of equal modulus, so no single
  // growth rate is present. For follows_dominant_root, None means unchecked and must not be read
  // as false.
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_recasym_order, "J, the number of coefficient polynomials minus one."},
      {"coefficient_degree", &py_recasym_degree, "D, the largest degree among the coefficient polynomials."},
      {"verdict", &py_recasym_verdict,
       "\"single_dominant_root\", \"equal_modulus_roots\", \"repeated_dominant_root\", "
       "\"degenerate_leading_coefficient\" or \"eventually_zero\"."},
      {"verdict_reason", &py_recasym_verdict_reason, "One sentence on what the verdict means."},
      {"growth_rate", &py_recasym_growth_rate, "ρ, present exactly when the verdict is \"single_dominant_root\"."},
      {"growth_rate_exact", &py_recasym_growth_rate_exact, "ρ as an exact rational Expr when it is rational."},
      {"polynomial_exponent", &py_recasym_exponent, "α in u(n) ~ C·ρⁿ·n^α."},
      {"polynomial_exponent_exact", &py_recasym_exponent_exact, "α as an exact rational Expr when ρ is rational."},
      {"connection_constant", &py_recasym_constant, "C, fitted from the terms; None when not fitted."},
      {"connection_constant_converged", &py_recasym_converged,
       "Whether C agreed with a second extrapolation from a smaller range of indices."},
      {"connection_constant_drift", &py_recasym_drift, "The relative difference of the two extrapolations."},
      {"connection_constant_fitted_at", &py_recasym_fitted_at, "The largest index C was fitted at."},
      {"follows_dominant_root", &py_recasym_follows,
       "Whether the terms were seen to follow the dominant root; None when not checked."},
      {"leading_term", &py_recasym_leading_term, "C·ρⁿ·n^α, when the fitted constant converged and passed the gate."},
      {"singular_indices_complete", &py_recasym_complete,
       "Whether the enumeration of integer zeros of the leading coefficient was exhaustive."},
      {"max_relative_error", &py_recasym_max_relative_error,
       "The largest relative error of the numeric gate's rows, or None."},
  };
  static constexpr SlotTable kSlots{.repr = &py_recasym_repr};
};

}  // namespace vantorel::py
