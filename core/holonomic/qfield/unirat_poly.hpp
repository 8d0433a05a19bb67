#pragma once
// UniRatFnPoly: a dense polynomial in y over Q(x) (Q(n)[k], or Q(q)[y]),
// field_poly's DensePoly over UniRatFn: the coefficients are the vector
// itself, lowest power first, trimmed (zero is empty). Its gcd is taken
// over the integers: both operands are cleared into Z[x][y] (ClearedForm)
// and the subresultant gcd of ZxyPoly maps back, made monic; never Euclid
// over Q(x).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/qfield/unirat.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel {

// Coefficient j of the source equals scale·rows_j(x)/den(x); the integers of
// the rows have gcd 1 (or all rows are empty), their sign is not normalised.
struct ClearedForm {
  ZxyPoly rows;
  RatUniPoly den;
  BigRat scale;
};

struct UniRatFnPoly : DensePoly<CoeffField<UniRatFn>> {
  using DensePoly::DensePoly;

  static UniRatFnPoly one();
  static UniRatFnPoly var();
  static UniRatFnPoly monomial(std::size_t i);
  static UniRatFnPoly constant(UniRatFn c);
  // −1 for zero.
  std::int64_t degree() const { return static_cast<std::int64_t>(size()) - 1; }
  bool is_zero() const { return empty(); }
  static UniRatFn coeff(const UniRatFnPoly& p, std::size_t i);
  // The last non-zero coefficient (trailing zeros skipped); zero for zero.
  static UniRatFn leading_coeff(const UniRatFnPoly& p);
  static UniRatFnPoly trim(UniRatFnPoly p);

  static UniRatFnPoly add(const UniRatFnPoly& a, const UniRatFnPoly& b);
  static UniRatFnPoly sub(const UniRatFnPoly& a, const UniRatFnPoly& b);
  // Under an armed guard a budget stop (parked, or found by the check
  // before each coefficient product) ends the product, which is then zero:
  // the arming caller ends on that stop and discards it.
  static UniRatFnPoly mul(const UniRatFnPoly& a, const UniRatFnPoly& b);
  static UniRatFnPoly scale(const UniRatFnPoly& p, const UniRatFn& s);
  static UniRatFnPoly make_monic(const UniRatFnPoly& p);
  // None for a zero divisor, or once the work guard has tripped (its gcds
  // then answer 1, the coefficients swell and the division would run on for
  // seconds; the arming caller discards the work after a trip anyway). The
  // last non-zero coefficient of b leads.
  static std::optional<std::pair<UniRatFnPoly, UniRatFnPoly>> divrem(const UniRatFnPoly& a,
                                                                       const UniRatFnPoly& b);
  static std::optional<UniRatFnPoly> exact_div(const UniRatFnPoly& a, const UniRatFnPoly& b);
  // p at y = t, by Horner from the leading non-zero coefficient; 0 for zero.
  static UniRatFn eval(const UniRatFnPoly& p, const UniRatFn& t);
  // p(y + b).
  static UniRatFnPoly shift(const UniRatFnPoly& p, std::int64_t b);
  // Every coefficient shifted x → x + a.
  static UniRatFnPoly shift_coeffs(const UniRatFnPoly& p, std::int64_t a);
  // The monic gcd in Q(x)[y]; one for coprime operands and while the work
  // guard has tripped.
  static UniRatFnPoly gcd(const UniRatFnPoly& a, const UniRatFnPoly& b);
  // a·b over their gcd (the product itself when that is not exact); not monic.
  static UniRatFnPoly lcm(const UniRatFnPoly& a, const UniRatFnPoly& b);

  static ClearedForm clear(const std::vector<UniRatFn>& coefficients);
  static ClearedForm clear(const UniRatFnPoly& p) { return clear(static_cast<const std::vector<UniRatFn>&>(p)); }
  // Row j read over Q as coefficient j (over [1]); not trimmed as a list.
  static UniRatFnPoly from_zxy(const ZxyPoly& rows);

  bool operator==(const UniRatFnPoly&) const = default;
};

}  // namespace vantorel
