#pragma once
// The function builders of the module: one constructor per elementary and
// special function (sin, gamma, elliptic_pi, ...), each building the Func
// node of the matching primitive over Expr arguments without evaluating or
// simplifying anything; piecewise; and subs, which substitutes and then
// folds the conditions that became decidable.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// (Python name, stored primitive name) of every one-argument builder.
#define VANTOREL_UNARY_BUILDERS(X)                                                      \
  X(sin, fn::sin) X(cos, fn::cos) X(exp, fn::exp) X(log, fn::log) X(sqrt, fn::sqrt)               \
  X(conjugate, fn::conjugate) X(re, fn::re) X(im, fn::im) X(arg, fn::arg) X(tan, fn::tan)         \
  X(sinh, fn::sinh) X(cosh, fn::cosh) X(tanh, fn::tanh) X(asin, fn::asin) X(acos, fn::acos)       \
  X(atan, fn::atan) X(asinh, fn::asinh) X(acosh, fn::acosh) X(atanh, fn::atanh) X(erf, fn::erf)   \
  X(erfc, fn::erfc) X(exp_integral_ei, fn::Ei) X(log_integral, fn::li) X(sin_integral, fn::Si)  \
  X(cos_integral, fn::Ci) X(sinh_integral, fn::Shi) X(cosh_integral, fn::Chi) X(abs, fn::abs)   \
  X(sign, fn::sign) X(floor, fn::floor) X(ceil, fn::ceil) X(round, fn::round)                   \
  X(gamma, fn::gamma) X(lambert_w, fn::lambert_w) X(digamma, fn::digamma)                     \
  X(bessel_j0, fn::bessel_j0) X(bessel_j1, fn::bessel_j1) X(trigamma, fn::trigamma)           \
  X(fresnels, fn::fresnels) X(fresnelc, fn::fresnelc) X(dilog, fn::dilog)                     \
  X(heaviside, fn::heaviside) X(dirac_delta, fn::diracdelta) X(elliptic_k, fn::EllipticK)

// Builders whose arguments are all required Exprs, node arguments in
// parameter order.
#define VANTOREL_FIXED_BUILDERS(X)                                                      \
  X(elliptic_f, fn::EllipticF) X(elliptic_pi, fn::EllipticPi) X(atan2, fn::atan2)             \
  X(min, fn::min) X(max, fn::max)

#define VANTOREL_DECLARE_BUILDER(py_name, stored) \
  PyResult py_##py_name(PyObject* module, const Args& args);
VANTOREL_UNARY_BUILDERS(VANTOREL_DECLARE_BUILDER)
VANTOREL_FIXED_BUILDERS(VANTOREL_DECLARE_BUILDER)
#undef VANTOREL_DECLARE_BUILDER

PyArgsFn py_elliptic_e, py_piecewise, py_subs;

}  // namespace vantorel::py
