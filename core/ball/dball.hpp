#pragma once
// DBall: a ball with a binary64 midpoint and radius, the rigorous number of
// inner loops that run at 53 bits and must not allocate.
//
// The ball stands for [m − r, m + r]. Arithmetic runs in the default
// round-to-nearest mode: every result's midpoint error is bounded by one unit
// roundoff of the midpoint and added to the radius, and every radius is
// computed from non-negative terms and then pushed up by a relative margin
// that covers its own few roundings, plus the least normal double for
// underflow. The elementary functions take correctly rounded endpoint values
// from MPFR, so nothing rests on the accuracy of the C library.
//
// A NaN or infinite part makes the ball unusable: finite() is false and the
// caller refuses it; tests that decide a domain are written so that NaN
// fails them. Plain values; no state.
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/common/bignum.hpp"

namespace vantorel {

struct DBall {
  double m = 0.0, r = 0.0;

  static constexpr double kUnit = 0x1p-53;  // unit roundoff
  // An upper bound of a radius expression of non-negative terms computed
  // with at most 14 roundings.
  static double up(double x) { return x * (1.0 + 0x1p-49) + 0x1p-1022; }
  // A lower bound of a non-negative expression computed with one rounding.
  static double down(double x) { return x * (1.0 - 0x1p-49) - 0x1p-1022; }

  static DBall point(double x) { return {x, 0.0}; }
  // The smallest ball this type can form around [l, h] (l ≤ h finite).
  static DBall from_bounds(double l, double h) {
    const double m = 0.5 * l + 0.5 * h;
    return {m, up(std::fmax(h - m, m - l) + kUnit * std::fabs(m))};
  }
  // Enclosures of exact values.
  static DBall enclose(const BigFloat& x);
  static DBall enclose(const BigInt& x);
  static DBall enclose(const BigRat& x);
  static DBall pi();

  bool finite() const { return std::isfinite(m) && std::isfinite(r); }
  // Exact lower and upper bounds (the error of m ∓ r is recovered exactly).
  double lower() const;
  double upper() const;
  bool positive() const { return lower() > 0.0; }
  // True for NaN as well: no sign is proved.
  bool contains_zero() const { return !(std::fabs(m) > r); }
  double mag() const { return up(std::fabs(m) + r); }
  double width() const { return up(2.0 * r); }

  // Sums keep an exact result exact (1 − x over [0, 1] still ends at 0):
  // both roundings are recovered by TwoSum, and only a rounded one widens.
  static double two_sum_error(double a, double b, double s) {
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb);
  }
  friend DBall operator+(const DBall& a, const DBall& b) {
    const double m = a.m + b.m, r = a.r + b.r;
    if (two_sum_error(a.m, b.m, m) == 0.0 && two_sum_error(a.r, b.r, r) == 0.0) return {m, r};
    return {m, up(r + kUnit * std::fabs(m))};
  }
  friend DBall operator-(const DBall& a, const DBall& b) { return a + DBall{-b.m, b.r}; }
  friend DBall operator-(const DBall& a) { return {-a.m, a.r}; }
  friend DBall operator*(const DBall& a, const DBall& b) {
    const double m = a.m * b.m;
    return {m, up(std::fabs(a.m) * b.r + a.r * (std::fabs(b.m) + b.r) + kUnit * std::fabs(m))};
  }
  // By an exact double.
  friend DBall operator*(const DBall& a, double s) {
    const double m = a.m * s;
    return {m, up(a.r * std::fabs(s) + kUnit * std::fabs(m))};
  }
  friend DBall operator/(const DBall& a, double s) {
    const double m = a.m / s;
    return {m, up(a.r / std::fabs(s) + kUnit * std::fabs(m))};
  }
  DBall& operator+=(const DBall& b) { return *this = *this + b; }

  // None when the ball may hold zero.
  static std::optional<DBall> recip(const DBall& b);
  // The set [min(0, lower), max(0, upper)] ∪ ball: the ball joined with 0.
  static DBall with_zero(const DBall& b);

  // Elementary functions over the whole ball; none outside the domain. With
  // `closed`, sqrt and rootn accept a ball that reaches 0 (their value there
  // is defined though no derivative is).
  static DBall exp(const DBall& x);
  static std::optional<DBall> log(const DBall& x);
  static std::optional<DBall> sqrt(const DBall& x, bool closed);
  // x^(1/q) for x ≥ 0, q ≥ 1.
  static std::optional<DBall> rootn(const DBall& x, std::uint64_t q, bool closed);
  static void sin_cos(const DBall& x, DBall& s, DBall& c);
  static DBall atan(const DBall& x);
  // asin over a ball inside [−1, 1] (its ends included).
  static std::optional<DBall> asin(const DBall& x);
  static DBall sinh(const DBall& x);
  static DBall cosh(const DBall& x);
  static DBall abs(const DBall& x);
  static DBall powi(const DBall& x, std::uint64_t n);
};

}  // namespace vantorel
