/*
 * Describes a Python class as data. The tables kMethods, kProperties and kSlots pair each Python
 * name with a free function declared above the struct, and that function receives the object as a
 * plain PyObject*. The struct holds what those functions read: expression ids together with the
 * pool they belong to, the verdict, and the log as finished text.
 */
#pragma once
// zeilberger and ZeilbergerCertificate: a verified creative-telescoping
// certificate of a proper hypergeometric summand, with the boundary verdict
// on the sum over the declared range and `boundary_at` for other ranges.
#include <Python.h>

#include <string>

#include "core/holonomic/boundary/boundary.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_zeilberger;

// Has a PyArgsFn type because it takes the two range ends as arguments; the PyUnaryFn functions
// below get nothing but the object.
PyArgsFn py_zeil_boundary_at;
PyUnaryFn py_zeil_order, py_zeil_order_is_minimal, py_zeil_coeffs, py_zeil_n, py_zeil_certificate,
    py_zeil_boundary_term, py_zeil_limits, py_zeil_boundary, py_zeil_valid_from, py_zeil_poles,
    py_zeil_rhs, py_zeil_reason, py_zeil_implies, py_zeil_side_conditions, py_zeil_derivation,
    py_zeil_repr;

// Never changed after creation.
struct PyZeilbergerCertificate {
  // The ids in this struct mean something only relative to this pool, so the two have to be stored
  // and replaced together.
  Ref pool;
  ExprId term, n, k;
  zeilberger::CertificateRecord cert;
  ExprId boundary_term;
  // The range that verdict was decided for; a boundary_at call for another range leaves these
  // fields as they are.
  ExprId k_lo, k_hi;
  boundary::BoundaryVerdict verdict;
  std::string derivation;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"boundary_at", "(k_lo, k_hi)", &py_zeil_boundary_at,
       "The boundary verdict for the range k = k_lo..k_hi (each an Expr or an int), without repeating the search: a "
       "dict with \"boundary\", \"rhs\", \"reason\", \"valid_from\", \"certificate_poles\" and \"side_conditions\". "
       "The certificate itself keeps describing its own range."},
  };
  // Some Python names differ from their function's name: boundary_valid_from is served by
  // py_zeil_valid_from, and certificate_poles by py_zeil_poles.
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_zeil_order, "The order J of the recurrence; len(coeffs) == order + 1."},
      {"order_is_minimal", &py_zeil_order_is_minimal,
       "True when every lower order was refused at every certificate degree up to max_degree; False means not "
       "established."},
      {"coeffs", &py_zeil_coeffs, "The recurrence coefficients a_0(n), …, a_J(n) as Expr."},
      {"n", &py_zeil_n, "The outer index."},
      {"certificate", &py_zeil_certificate, "The certificate R(n, k)."},
      {"boundary_term", &py_zeil_boundary_term,
       "G(n, k) = R(n, k)·F(n, k); the sum satisfies sum_i a_i(n)·S(n+i) = G(n, k_hi+1) − G(n, k_lo)."},
      {"limits", &py_zeil_limits, "The range (k_lo, k_hi) the verdict is about."},
      {"boundary", &py_zeil_boundary, "\"vanishes\", \"nonzero\" or \"unknown\"."},
      {"boundary_valid_from", &py_zeil_valid_from,
       "The smallest n the verdict is claimed for, or None when no exclusion was needed."},
      {"certificate_poles", &py_zeil_poles,
       "Points k inside the range (expressions in n) where G is not shown finite; non-empty implies \"unknown\"."},
      {"boundary_rhs", &py_zeil_rhs, "b(n) when the boundary is \"nonzero\", else None."},
      {"boundary_reason", &py_zeil_reason, "One sentence on the verdict."},
      {"implies_sum_recurrence", &py_zeil_implies, "True for \"vanishes\" and \"nonzero\", False for \"unknown\"."},
      {"side_conditions", &py_zeil_side_conditions, "The hypotheses attached to the verdict; never empty."},
      {"derivation", &py_zeil_derivation, "The engine's derivation log."},
  };
  static constexpr SlotTable kSlots{.repr = &py_zeil_repr};
};

}  // namespace vantorel::py
