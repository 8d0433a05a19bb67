#pragma once
// puiseux_series and its PuiseuxExpansion class: a verified expansion in
// fractional powers of h = var − point, computed with the lock released.
#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_puiseux_series;
PyUnaryFn py_puiseux_expr, py_puiseux_terms, py_puiseux_valuation, py_puiseux_ramification,
    py_puiseux_remainder_order, py_puiseux_evidence, py_puiseux_repr;

// Only puiseux_series makes one: an unchecked expansion cannot be built to
// look like a checked one.
struct PyPuiseuxExpansion {
  std::vector<BigRat> exponents;
  IdList coefficients;
  Ref pool;
  BigRat remainder_order;
  std::uint64_t ramification = 1;
  std::uint64_t rungs = 0;
  std::uint64_t conclusive_rungs = 0;
  double worst_margin = 0.0;
  ExprId expansion{};
  bool power_check_passed = false;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr PropertyRow kProperties[] = {
      {"expr", &py_puiseux_expr, "The expansion as one Expr, Σ c·h^q + O(h^order)."},
      {"ramification", &py_puiseux_ramification,
       "The ramification index: the least common multiple of the exponents' denominators."},
      {"terms", &py_puiseux_terms,
       "The (exponent, coefficient) pairs in ascending exponent order; an exponent is an int or a "
       "Fraction."},
      {"valuation", &py_puiseux_valuation, "The leading exponent, or None without terms."},
      {"remainder_order", &py_puiseux_remainder_order, "The exclusive truncation exponent."},
      {"evidence", &py_puiseux_evidence,
       "How the expansion was verified: rungs, conclusive_rungs, worst_margin, power_check_passed."},
  };
  static constexpr SlotTable kSlots{.repr = &py_puiseux_repr};
};

}  // namespace vantorel::py
