/*
 * Carries a proved recurrence for a summand F to Python and keeps it separate from the claim about
 * the sum over k. The certificate R gives G = R·F, whose differences in k account for the
 * combination of shifted summands; summing over k gives a recurrence for S only if the boundary
 * part vanishes. Exact sums come from the definition instead, so they are available as an
 * independent check on the coefficients.
 */
#pragma once
// q_zeilberger and QZeilbergerCertificate: a verified q-recurrence of a
// q-hypergeometric summand with the verdict on the sum over all k and its
// exact values sum_term(n0).
#include <Python.h>

#include <string>

#include "core/holonomic/qzeil/qzeil.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_q_zeilberger;

PyArgsFn py_qz_sum_term, py_qz_specialize;
PyUnaryFn py_qz_order, py_qz_order_is_minimal, py_qz_probes, py_qz_coeffs, py_qz_certificate,
    py_qz_boundary, py_qz_implies, py_qz_reason, py_qz_valid_from, py_qz_support, py_qz_side_conditions,
    py_qz_derivation, py_qz_repr;

// Never changed after creation.
struct PyQZeilbergerCertificate {
  Ref pool;
  // The coefficients, the certificate and the sums are all expressed in this symbol, which belongs
  // to the pool above.
  ExprId q;
  // Takes 0 when the creator supplies no value.
  std::int64_t n_min = 0;
  qzeil::CertificateRecord cert;
  std::string derivation;

  static constexpr ClassTraits kTraits{.frozen = true};
  // For F = [n choose k]_q * q**(k*(k-1)/2), sum_term(2) adds 1, 1 + q and q, giving 2 + 2*q.
  static constexpr MethodRow kMethods[] = {
      {"sum_term", "(n0)", &py_qz_sum_term,
       "S(n0) = sum over all integer k of F(n0, k), exact in Q(q), evaluated term by term from the definition of "
       "the q-Pochhammer symbol over the proved support window at n0."},
      {"specialize_at_root_of_unity", "(d, n)", &py_qz_specialize,
       "The proved recurrence and the exact sums at n specialised at a primitive d-th root of unity, decided by "
       "divisibility by Phi_d(q): a QRootOfUnitySpecialization."},
  };
  // That same sum satisfies S(n+1) = (1 + q**n)*S(n): order 1, with two coefficients proportional
  // to -(1 + q**n) and 1. Check implies_sum_recurrence before applying coeffs to sums; when it is
  // false, they still hold for the summand. Support bounds are texts in n, whereas a specialised
  // object gives them at its own n.
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_qz_order, "The order J of the recurrence; len(coeffs) == order + 1."},
      {"order_is_minimal", &py_qz_order_is_minimal,
       "True when every lower order was probed at every certificate degree up to max_degree; False means not "
       "established, never that a lower order exists."},
      {"probes", &py_qz_probes, "The number of (order, degree) probes the search started."},
      {"coeffs", &py_qz_coeffs, "The coefficients a_0, …, a_J as Expr in q and q**n."},
      {"certificate", &py_qz_certificate, "The certificate R, an Expr in q, q**n and q**k; G = R·F."},
      {"boundary", &py_qz_boundary, "\"vanishes\" or \"unknown\"."},
      {"implies_sum_recurrence", &py_qz_implies, "True exactly when the boundary is \"vanishes\"."},
      {"boundary_reason", &py_qz_reason, "One sentence on the verdict."},
      {"boundary_valid_from", &py_qz_valid_from,
       "The least n from which the recurrence for the sum is claimed (past the certificate's poles in n), or None "
       "when no recurrence for the sum is claimed."},
      {"support", &py_qz_support,
       "The proved window (lo, hi) in k as texts in n, or None when there is no single affine window."},
      {"side_conditions", &py_qz_side_conditions, "The hypotheses attached to the verdict; never empty."},
      {"derivation", &py_qz_derivation, "The engine's derivation log."},
  };
  static constexpr SlotTable kSlots{.repr = &py_qz_repr};
};

}  // namespace vantorel::py
