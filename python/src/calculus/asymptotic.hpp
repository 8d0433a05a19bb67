#pragma once
// The asymptotics family in Python: asymptotic_expand (a list of terms),
// euler_maclaurin and coefficient_asymptotics (AsymptoticReport objects).
// All run with the interpreter lock held.
#include <Python.h>

#include "core/calculus/asymptotic/asymptotic_common.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyUnaryFn py_asymptotic_report_method, py_asymptotic_report_terms, py_asymptotic_report_leading,
    py_asymptotic_report_rigor, py_asymptotic_report_hypotheses, py_asymptotic_report_all_checked,
    py_asymptotic_report_verification, py_asymptotic_report_max_relative_error,
    py_asymptotic_report_derivation, py_asymptotic_report_repr;

// Never changed after creation; the terms belong to `pool`.
struct PyAsymptoticReport {
  AsymptoticReport report;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr PropertyRow kProperties[] = {
      {"method", &py_asymptotic_report_method, "The name of the method that produced the expansion."},
      {"terms", &py_asymptotic_report_terms, "The terms of the expansion, most significant first."},
      {"leading", &py_asymptotic_report_leading, "The first term, or None when there are no terms."},
      {"rigor", &py_asymptotic_report_rigor, "\"numerically_consistent\" or \"proved_under_hypotheses\"."},
      {"hypotheses", &py_asymptotic_report_hypotheses, "(status, statement) pairs; status \"checked\" or \"assumed\"."},
      {"all_hypotheses_checked", &py_asymptotic_report_all_checked, "True when every hypothesis was checked."},
      {"verification", &py_asymptotic_report_verification,
       "(at, reference, approximation, relative_error) per check point."},
      {"max_relative_error", &py_asymptotic_report_max_relative_error,
       "The largest relative error of the verification rows (NaN ignored), or None."},
      {"derivation", &py_asymptotic_report_derivation, "The derivation lines."},
  };
  static constexpr SlotTable kSlots{.repr = &py_asymptotic_report_repr};
};

// asymptotic_expand(f, var, n_terms) -> list[Expr].
PyArgsFn py_asymptotic_expand;
// euler_maclaurin(summand, k, a, n, *, corrections=2) -> AsymptoticReport.
PyArgsFn py_euler_maclaurin;
// coefficient_asymptotics(gf, z, n) -> AsymptoticReport.
PyArgsFn py_coefficient_asymptotics;

}  // namespace vantorel::py
