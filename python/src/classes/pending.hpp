#pragma once
// Binding records of the classes whose engines have not landed yet.
//
// Each class exists with its name, module, docstring, flags and constructor
// signature (see module_table.cpp) and with its full member tables: every
// method, static method, property and slot is present with its text
// signature and raises NotImplementedError until its engine lands. To build
// a class, move its record out of this file into a header of its own with
// the value, put the implementations into its rows, and include that
// header in module_table.cpp.
#include "classes/pending_slots.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

namespace pending_rows {
constexpr MethodRow method(const char* name, const char* params = "()") {
  return MethodRow{name, params, nullptr};
}
constexpr MethodRow static_method(const char* name, const char* params = "()") {
  return MethodRow{name, params, nullptr, "", MethodRow::kStatic};
}
constexpr PropertyRow property(const char* name) { return PropertyRow{name, nullptr}; }
}  // namespace pending_rows

namespace pr = pending_rows;

// ---- subsystem 21: algebra and domain objects --------------------------------------

struct PyDaeIndexReduction {
  static constexpr MethodRow kMethods[] = {pr::method("dae"), pr::method("rosenfeld_groebner_result")};
  static constexpr PropertyRow kProperties[] = {pr::property("used_pantelides"),
                                                pr::property("used_rosenfeld_groebner")};
  static constexpr SlotTable kSlots = pending::repr_only<PyDaeIndexReduction>();
};

struct PyDistribution {
  static constexpr MethodRow kMethods[] = {
      pr::method("params"),
      pr::method("support"),
      pr::method("constraints"),
      pr::method("pdf", "(x)"),
      pr::method("mean"),
      pr::method("variance"),
      pr::method("moment", "(n)"),
      pr::method("cdf", "(x)"),
      pr::method("quantile", "(p)"),
      pr::method("characteristic_function", "(t)"),
      pr::method("entropy", "(base=None)"),
      pr::method("moment_generating_function", "(t)"),
      pr::method("cumulant_generating_function", "(t)"),
      pr::method("probability_generating_function", "(z)"),
      pr::method("factorial_moment", "(n)"),
      pr::method("cumulant", "(n)"),
      pr::method("skewness"),
      pr::method("excess_kurtosis"),
  };
  static constexpr PropertyRow kProperties[] = {pr::property("kind")};
  static constexpr SlotTable kSlots = pending::repr_only<PyDistribution>();
};

struct PyParametricGbPoly {
  static constexpr MethodRow kMethods[] = {pr::method("variables"), pr::method("parameters"), pr::method("terms"),
                                           pr::method("to_expr"), pr::method("specialize", "(values)")};
  static constexpr PropertyRow kProperties[] = {pr::property("is_zero"), pr::property("n_vars"),
                                                pr::property("n_params"), pr::property("n_terms")};
  static constexpr SlotTable kSlots = pending::repr_only<PyParametricGbPoly>();
};

struct PyParametricGroebnerBasis {
  static constexpr MethodRow kMethods[] = {
      pr::static_method("compute", "(polys, vars, params, order=None)"),
      pr::method("variables"),
      pr::method("parameters"),
      pr::method("conditions"),
      pr::method("vanishing_conditions", "(values)"),
      pr::method("is_regular_at", "(values)"),
      pr::method("specialize", "(values, verify=False)"),
      pr::method("eliminate", "(vars)"),
      pr::method("polynomials"),
      pr::method("to_exprs"),
      pr::method("reduce", "(p)"),
      pr::method("contains", "(p)"),
      pr::method("contains_ideal", "(other)"),
      pr::method("equals_ideal", "(other)"),
  };
  static constexpr PropertyRow kProperties[] = {pr::property("order"), pr::property("n_params")};
  static constexpr SlotTable kSlots{
      .repr = &pending::unary<PyParametricGroebnerBasis, pending::kRepr>,
      .iter = &pending::unary<PyParametricGroebnerBasis, pending::kIter>,
      .subscript = &pending::binary<PyParametricGroebnerBasis, pending::kGetItem>,
      .length = &pending::length<PyParametricGroebnerBasis>,
  };
};

struct PyParametricRosenfeldGroebnerResult {
  static constexpr MethodRow kMethods[] = {pr::method("working_dae"), pr::method("variables"),
                                           pr::method("parameters"), pr::method("final_basis")};
  static constexpr PropertyRow kProperties[] = {pr::property("consistent"), pr::property("truncated"),
                                                pr::property("prolongation_rounds"),
                                                pr::property("minimal_prolongation_rounds")};
  static constexpr SlotTable kSlots = pending::repr_only<PyParametricRosenfeldGroebnerResult>();
};

struct PyPrimaryComponent {
  static constexpr MethodRow kMethods[] = {pr::method("primary"), pr::method("associated_prime")};
  static constexpr SlotTable kSlots = pending::repr_only<PyPrimaryComponent>();
};

struct PyQRootOfUnitySpecialization {
  static constexpr MethodRow kMethods[] = {pr::method("modulus"), pr::method("sum_value", "(i=0)"),
                                           pr::method("coefficient", "(i=0)"),
                                           pr::method("sum_valuation", "(i=0)")};
  static constexpr PropertyRow kProperties[] = {
      pr::property("d"),          pr::property("n"),
      pr::property("status"),     pr::property("specializes"),
      pr::property("reason"),     pr::property("is_vacuous"),
      pr::property("leading_coefficient_survives"), pr::property("is_termwise_regular"),
      pr::property("support_shrinks"), pr::property("window"),
      pr::property("effective_support"), pr::property("side_conditions"),
  };
  static constexpr SlotTable kSlots = pending::repr_only<PyQRootOfUnitySpecialization>();
};

struct PyRecurrenceAsymptotics {
  static constexpr MethodRow kMethods[] = {pr::method("roots"), pr::method("singular_indices"),
                                           pr::method("evidence"), pr::method("report")};
  static constexpr PropertyRow kProperties[] = {
      pr::property("order"),
      pr::property("coefficient_degree"),
      pr::property("verdict"),
      pr::property("verdict_reason"),
      pr::property("growth_rate"),
      pr::property("growth_rate_exact"),
      pr::property("polynomial_exponent"),
      pr::property("polynomial_exponent_exact"),
      pr::property("connection_constant"),
      pr::property("connection_constant_converged"),
      pr::property("connection_constant_drift"),
      pr::property("connection_constant_fitted_at"),
      pr::property("follows_dominant_root"),
      pr::property("leading_term"),
      pr::property("singular_indices_complete"),
      pr::property("max_relative_error"),
  };
  static constexpr SlotTable kSlots = pending::repr_only<PyRecurrenceAsymptotics>();
};

struct PyRosenfeldGroebnerResult {
  static constexpr MethodRow kMethods[] = {pr::method("working_dae"), pr::method("variables"),
                                           pr::method("final_basis")};
  static constexpr PropertyRow kProperties[] = {pr::property("consistent"), pr::property("truncated"),
                                                pr::property("prolongation_rounds")};
  static constexpr SlotTable kSlots = pending::repr_only<PyRosenfeldGroebnerResult>();
};

struct PyTelescoping2dCertificate {
  static constexpr MethodRow kMethods[] = {pr::method("boundary_status", "(j_lo, j_hi, k_lo, k_hi)")};
  static constexpr PropertyRow kProperties[] = {pr::property("order"), pr::property("coeffs"), pr::property("cert1"),
                                                pr::property("cert2")};
  static constexpr SlotTable kSlots = pending::repr_only<PyTelescoping2dCertificate>();
};

struct PyTelescopingMdCertificate {
  static constexpr MethodRow kMethods[] = {pr::method("coeffs"), pr::method("certs"),
                                           pr::method("boundary_status", "(limits)")};
  static constexpr PropertyRow kProperties[] = {pr::property("order")};
  static constexpr SlotTable kSlots = pending::repr_only<PyTelescopingMdCertificate>();
};


}  // namespace vantorel::py
