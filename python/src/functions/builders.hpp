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
  X(sin, "sin") X(cos, "cos") X(exp, "exp") X(log, "log") X(sqrt, "sqrt")               \
  X(conjugate, "conjugate") X(re, "re") X(im, "im") X(arg, "arg") X(tan, "tan")         \
  X(sinh, "sinh") X(cosh, "cosh") X(tanh, "tanh") X(asin, "asin") X(acos, "acos")       \
  X(atan, "atan") X(asinh, "asinh") X(acosh, "acosh") X(atanh, "atanh") X(erf, "erf")   \
  X(erfc, "erfc") X(exp_integral_ei, "Ei") X(log_integral, "li") X(sin_integral, "Si")  \
  X(cos_integral, "Ci") X(sinh_integral, "Shi") X(cosh_integral, "Chi") X(abs, "abs")   \
  X(sign, "sign") X(floor, "floor") X(ceil, "ceil") X(round, "round")                   \
  X(gamma, "gamma") X(lambert_w, "lambert_w") X(digamma, "digamma")                     \
  X(bessel_j0, "bessel_j0") X(bessel_j1, "bessel_j1") X(trigamma, "trigamma")           \
  X(fresnels, "fresnels") X(fresnelc, "fresnelc") X(dilog, "dilog")                     \
  X(heaviside, "heaviside") X(dirac_delta, "diracdelta") X(elliptic_k, "EllipticK")

// Builders whose arguments are all required Exprs, node arguments in
// parameter order.
#define VANTOREL_FIXED_BUILDERS(X)                                                      \
  X(elliptic_f, "EllipticF") X(elliptic_pi, "EllipticPi") X(atan2, "atan2")             \
  X(min, "min") X(max, "max")

#define VANTOREL_DECLARE_BUILDER(py_name, stored) \
  PyResult py_##py_name(PyObject* module, const Args& args);
VANTOREL_UNARY_BUILDERS(VANTOREL_DECLARE_BUILDER)
VANTOREL_FIXED_BUILDERS(VANTOREL_DECLARE_BUILDER)
#undef VANTOREL_DECLARE_BUILDER

PyResult py_elliptic_e(PyObject* module, const Args& args);
PyResult py_piecewise(PyObject* module, const Args& args);
PyResult py_subs(PyObject* module, const Args& args);

}  // namespace vantorel::py
