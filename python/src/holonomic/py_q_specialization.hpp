/*
 * Presents the outcome of moving a q-recurrence and its sums from generic q to a root of unity,
 * where arithmetic is done modulo Phi_d(q). A certificate method creates the object, which then
 * keeps its own record, pool and q. Status says whether the recurrence carried over, the methods
 * give the residues involved, and the remaining properties explain how strong the result is.
 */
#pragma once
// QRootOfUnitySpecialization: a q-Zeilberger certificate specialised at a
// primitive d-th root of unity, and cyclotomic_polynomial.
#include <Python.h>

#include "core/holonomic/qzeil/specialize.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_cyclotomic_polynomial;
// Also declared beside the certificate type, whose method table binds it as
// specialize_at_root_of_unity; the two declarations must keep the same type.
PyArgsFn py_qz_specialize;

PyArgsFn py_qs_modulus, py_qs_sum_value, py_qs_coefficient, py_qs_sum_valuation;
PyUnaryFn py_qs_d, py_qs_n, py_qs_status, py_qs_specializes, py_qs_reason, py_qs_is_vacuous, py_qs_leading,
    py_qs_regular, py_qs_shrinks, py_qs_window, py_qs_support, py_qs_side_conditions, py_qs_repr;

// Never changed after creation.
struct PyQRootOfUnitySpecialization {
  qzeil::QRootOfUnitySpecialization rec;
  Ref pool;
  // The residues are written as polynomials in this symbol, so it has to be an id from the pool
  // held here.
  ExprId q;

  static constexpr ClassTraits kTraits{.frozen = true};
  // For d = 6, Phi_6 = q**2 - q + 1 and phi(6) = 2, so q**2 is represented by q - 1.
  static constexpr MethodRow kMethods[] = {
      {"modulus", "()", &py_qs_modulus, "Phi_d(q) as a polynomial in the certificate's q."},
      {"sum_value", "(i=0)", &py_qs_sum_value,
       "S_zeta(n+i) as its canonical representative, a polynomial in q of degree below phi(d)."},
      {"coefficient", "(i=0)", &py_qs_coefficient, "a_i(zeta^n) as its canonical representative."},
      {"sum_valuation", "(i=0)", &py_qs_sum_valuation,
       "The Phi_d-adic valuation of the generic S(n+i); None when that sum is identically zero."},
  };
  // Read status together with is_vacuous: if every coefficient is zero the recurrence says only 0
  // = 0. For the summand [2 choose k]_q at d = 2, the window is (0, 2), but the middle term 1 + q
  // vanishes, so the effective support is 0 and 2 and support_shrinks is true.
  static constexpr PropertyRow kProperties[] = {
      {"d", &py_qs_d, "The order d of the root of unity."},
      {"n", &py_qs_n, "The n at which the recurrence was specialised."},
      {"status", &py_qs_status, "\"specializes\", \"obstructed\" or \"unknown\"."},
      {"specializes", &py_qs_specializes, "True exactly for \"specializes\"."},
      {"reason", &py_qs_reason, "Why the status is \"obstructed\" or \"unknown\"; empty for \"specializes\"."},
      {"is_vacuous", &py_qs_is_vacuous, "Every specialised coefficient a_i(zeta^n) is zero."},
      {"leading_coefficient_survives", &py_qs_leading, "The specialised a_J(zeta^n) is non-zero."},
      {"is_termwise_regular", &py_qs_regular, "No summand inside the window has a pole at zeta_d."},
      {"support_shrinks", &py_qs_shrinks, "Some terms non-zero in Q(q) vanish at zeta_d."},
      {"window", &py_qs_window, "The support window (lo, hi) in k at n, or None."},
      {"effective_support", &py_qs_support, "The k of the window whose summand does not vanish at zeta_d."},
      {"side_conditions", &py_qs_side_conditions, "What the specialisation states and what it does not."},
  };
  static constexpr SlotTable kSlots{.repr = &py_qs_repr};
};

}  // namespace vantorel::py
