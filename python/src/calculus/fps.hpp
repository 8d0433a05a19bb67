/*
 * Binds the core's power series to Python through a table of rows, each pairing a Python name and
 * signature with a C++ function. Static rows build a series from coefficients, an expression or a
 * known function; the other rows read the series held by self. Arithmetic wraps its result in a
 * new object and leaves its operands alone, while an FpsError from the core becomes a Python
 * exception.
 */
#pragma once
// The Fps class: a lazy formal power series over Q with memoised exact
// coefficients, bound to the thread that created it. Coefficients reach
// Python as int or fractions.Fraction; numbers given to it are coerced with
// py_coerce_rational. from_expr takes a finite snapshot of an expression's
// Taylor coefficients, since a series reading a pool must not outlive it.
#include <Python.h>

#include "core/calculus/series/fps.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

// The functions behind static rows ignore their first parameter; the rest expect it to be a PyFps
// and fail if it is not.
PyArgsFn py_fps_from_poly, py_fps_from_rational, py_fps_from_expr, py_fps_zero, py_fps_constant,
    py_fps_x, py_fps_exp_series, py_fps_sin_series, py_fps_cos_series, py_fps_log1p_series,
    py_fps_atan_series, py_fps_binomial_series, py_fps_coeff, py_fps_coeffs, py_fps_to_expr,
    py_fps_add, py_fps_sub, py_fps_mul, py_fps_scale, py_fps_div, py_fps_inverse, py_fps_compose,
    py_fps_revert, py_fps_derivative, py_fps_integral;
// Gives a fixed text, so printing a series computes no coefficient.
PyUnaryFn py_fps_repr;

struct PyFps {
  Fps series;

  // py_fps_coeff, py_fps_coeffs and py_fps_to_expr rely on this binding: they work on the series
  // with the interpreter lock released.
  static constexpr ClassTraits kTraits{.thread_bound = true};
  // Arguments are read by position, so a signature and its function must change together:
  // from_expr reads order as argument 2. With order=3, exp(x) gives 1, 1, 1/2 and then zeros,
  // whereas exp_series goes on with 1/6.
  static constexpr MethodRow kMethods[] = {
      {"from_poly", "(coeffs)", &py_fps_from_poly, "The polynomial with these ascending coefficients.", MethodRow::kStatic},
      {"from_rational", "(num, den)", &py_fps_from_rational, "The series of p(x)/q(x); requires den[0] != 0.", MethodRow::kStatic},
      {"from_expr", "(expr, var, order=32)", &py_fps_from_expr,
       "The first `order` Taylor coefficients of `expr` in `var` at 0 (zero beyond).", MethodRow::kStatic},
      {"zero", "()", &py_fps_zero, "The series 0.", MethodRow::kStatic},
      {"constant", "(c)", &py_fps_constant, "The constant series c.", MethodRow::kStatic},
      {"x", "()", &py_fps_x, "The series x.", MethodRow::kStatic},
      {"exp_series", "()", &py_fps_exp_series, "exp(x).", MethodRow::kStatic},
      {"sin_series", "()", &py_fps_sin_series, "sin(x).", MethodRow::kStatic},
      {"cos_series", "()", &py_fps_cos_series, "cos(x).", MethodRow::kStatic},
      {"log1p_series", "()", &py_fps_log1p_series, "log(1 + x).", MethodRow::kStatic},
      {"atan_series", "()", &py_fps_atan_series, "atan(x).", MethodRow::kStatic},
      {"binomial_series", "(alpha)", &py_fps_binomial_series, "(1 + x)^alpha for rational alpha.", MethodRow::kStatic},
      {"coeff", "(n)", &py_fps_coeff, "Coefficient n as int or Fraction."},
      {"coeffs", "(n)", &py_fps_coeffs, "The coefficients 0 … n−1."},
      {"to_expr", "(var, order)", &py_fps_to_expr, "The truncation Σ aₖ·var^k (k < order) + O(var^order)."},
      {"add", "(other)", &py_fps_add, "self + other."},
      {"sub", "(other)", &py_fps_sub, "self − other."},
      {"mul", "(other)", &py_fps_mul, "The Cauchy product."},
      {"scale", "(c)", &py_fps_scale, "c · self."},
      {"div", "(other)", &py_fps_div, "self / other; other(0) must not be 0."},
      {"inverse", "()", &py_fps_inverse, "1 / self; self(0) must not be 0."},
      {"compose", "(g)", &py_fps_compose, "self ∘ g; g(0) must be 0."},
      {"revert", "()", &py_fps_revert, "The compositional inverse; needs a₀ = 0 and a₁ ≠ 0."},
      {"derivative", "()", &py_fps_derivative, "The term-wise derivative."},
      {"integral", "()", &py_fps_integral, "The integral from 0."},
  };
  // Only repr is filled in; series are combined through named methods such as add and mul.
  static constexpr SlotTable kSlots{.repr = &py_fps_repr};
};

}  // namespace vantorel::py
