#pragma once
// RatUniPoly: the dense univariate polynomial over ℚ of the matrix normal
// forms (and the ℚ[n] of summation code), a named coefficient vector whose
// arithmetic is field_poly's over ℚ, so it is itself a field_poly polynomial
// (and the polynomial of UniRatFn's fraction field). Coefficient of x^i at
// index i; the normal form has a non-zero last coefficient and zero is the
// empty vector.
// Every operation returns a trimmed value; a violated precondition (a zero
// divisor, an inexact exquo) is a panic, there is no error value.
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel {

struct QField;

struct RatUniPoly : std::vector<BigRat> {
  using field_type = QField;
  using std::vector<BigRat>::vector;
  RatUniPoly() = default;
  explicit RatUniPoly(std::vector<BigRat> c) : std::vector<BigRat>(std::move(c)) {}

  static RatUniPoly x();
  static RatUniPoly constant(const BigRat& c);
  // Only the empty vector is zero: an untrimmed vector of zeros is not.
  bool is_zero() const { return empty(); }
  // −1 for zero.
  std::int32_t degree() const { return static_cast<std::int32_t>(size()) - 1; }
  static RatUniPoly trim(RatUniPoly p);

  static RatUniPoly add(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b);
  // (q, r) with a = q·b + r and deg r < deg b; b must be non-zero.
  static std::pair<RatUniPoly, RatUniPoly> divrem(const RatUniPoly& a, const RatUniPoly& b);
  // a / b; panics unless b divides a.
  static RatUniPoly exquo(const RatUniPoly& a, const RatUniPoly& b);
  // Monic gcd; zero when both are zero.
  static RatUniPoly gcd(const RatUniPoly& a, const RatUniPoly& b);
  // (s, t, g) with s·a + t·b = g, g monic or zero.
  static std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(const RatUniPoly& a, const RatUniPoly& b);

  // ---- summation helpers: none of these panics ----
  // p(a·x + b); zero for zero.
  static RatUniPoly compose_affine(const RatUniPoly& p, const BigRat& a, const BigRat& b);
  // Monic gcd of p(x) and q(x + h).
  static RatUniPoly gcd_shifted(const RatUniPoly& p, const RatUniPoly& q, std::int64_t h);
  // c·p, trimmed (zero for c = 0).
  static RatUniPoly scale(const RatUniPoly& p, const BigRat& c);
  // a / b when b divides a; none for a zero divisor or a non-zero remainder.
  static std::optional<RatUniPoly> exact_div(const RatUniPoly& a, const RatUniPoly& b);
  // The coefficient of x^i; 0 for a negative i or one past the stored length.
  static BigRat coeff_or_zero(const RatUniPoly& p, std::int32_t i);

  bool operator==(const RatUniPoly&) const = default;
};

}  // namespace vantorel
