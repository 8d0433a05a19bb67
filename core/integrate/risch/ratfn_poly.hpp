#pragma once
// RatFnPoly: polynomials in one generator over Q(x), the Risch code's
// ℚ(x)[t], with the helpers its linear algebra and tower arithmetic use.
// The arithmetic is field_poly's over RatFnField.
#include <optional>
#include <utility>
#include <vector>

#include "core/poly/field_poly.hpp"
#include "core/poly/frac_field.hpp"

namespace vantorel {

// A polynomial in one generator over Q(x), constant term first.
struct RatFnPoly : DensePoly<RatFnField> {
  using DensePoly<RatFnField>::DensePoly;
  RatFnPoly() = default;
  explicit RatFnPoly(std::vector<RatFn> c) : DensePoly<RatFnField>(std::move(c)) {}

  // s·p, trimmed; empty when p is empty or s is zero.
  static RatFnPoly scale(const RatFnPoly& p, const RatFn& s);
  // n zero coefficients, untrimmed (an accumulator).
  static RatFnPoly zeros(std::size_t n);
  // Coefficient j is p_j/1.
  static RatFnPoly from_qpolys(const std::vector<QPoly>& list);
  // Coefficient b of each polynomial (zero where a polynomial is shorter).
  static std::vector<RatFn> coefficient_column(const std::vector<RatFnPoly>& list, std::size_t b);
  // d/dx of each coefficient, in order, untrimmed.
  static std::vector<RatFn> derivative_coefficients(const RatFnPoly& p);
  // n copies of r.
  static RatFnPoly filled(const RatFn& r, std::size_t n);
  // Equal after dropping trailing zero coefficients of each.
  static bool eq(const RatFnPoly& a, const RatFnPoly& b);
  // max over j in [i0, i1), j < size, p_j ≠ 0 of w1·(deg num − deg den) + w2·j;
  // none when no position qualifies.
  static std::optional<std::int64_t> weighted_degree(const RatFnPoly& p, std::size_t i0, std::size_t i1,
                                                     std::int64_t w1, std::int64_t w2);
  // For fractions num_j/den_j and a common multiple L of the den_j: the
  // numerators num_j·(L quo den_j).
  static std::vector<RatFnPoly> over_common_denominator(
      const std::vector<std::pair<RatFnPoly, RatFnPoly>>& fractions, const RatFnPoly& L);
};

}  // namespace vantorel
