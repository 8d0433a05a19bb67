#pragma once
// UniRatFn: an element of Q(x) (Q(n) of the summation engines, Q(q) of the
// q-engines), the element of UniRatField: the toolkit's fraction field over
// RatUniPoly in the Henrici normal form, whose sums and products take their
// gcds through integer polynomials (gcd_prs, under the work guard). The form
// is canonical: the denominator non-zero and monic, no common factor of
// positive degree, zero exactly empty/[1]. Canonical values are equal
// exactly when their fields are, and every operation returns canonical
// values for canonical inputs (while the work guard has not tripped: its
// gcds then answer 1, and the values stay exact but may be unreduced).
//
// Undefined cases (division by zero, a pole, an inexact division) give no
// value; nothing here fails with an error value. Euclid over Q (FLINT's)
// serves only `reduce`, the normal form of an arbitrary pair, and
// `clear_denominators`.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/holonomic/qfield/zx.hpp"
#include "core/matrix/normal_form.hpp"
#include "core/poly/frac_field.hpp"

namespace vantorel {

namespace qfield {
// The monic gcd through the integer subresultant gcd. While the work guard
// has tripped it answers 1.
RatUniPoly gcd_prs(const RatUniPoly& a, const RatUniPoly& b);
// The gcd of UniRatFn's sums and products.
struct PrsGcd {
  RatUniPoly operator()(const RatUniPoly& a, const RatUniPoly& b, const QField&) const { return gcd_prs(a, b); }
};
}  // namespace qfield

struct UniRatFn;
using UniRatField = FracField<QField, frac_form::Henrici<qfield::PrsGcd>, UniRatFn>;

struct UniRatFn {
  RatUniPoly num;
  RatUniPoly den;

  static UniRatFn one();
  static UniRatFn zero();
  static UniRatFn from_rational(const BigRat& c);
  // p/[1], p stored as given.
  static UniRatFn from_poly(RatUniPoly p);
  static UniRatFn from_poly_reduced(RatUniPoly p);
  // Trimmed and the denominator made monic, with no gcd: for pairs coprime
  // by construction (a reciprocal is new_monic(den, num)).
  static UniRatFn new_monic(RatUniPoly num, RatUniPoly den);
  // The full canonical form.
  static UniRatFn reduce(RatUniPoly num, RatUniPoly den);

  bool is_zero() const { return num.is_zero(); }
  bool is_one() const;

  static UniRatFn add(const UniRatFn& a, const UniRatFn& b);
  static UniRatFn neg(const UniRatFn& a);
  static UniRatFn sub(const UniRatFn& a, const UniRatFn& b);
  static UniRatFn mul(const UniRatFn& a, const UniRatFn& b);
  static std::optional<UniRatFn> div(const UniRatFn& a, const UniRatFn& b);
  // 1/a; none for zero.
  static std::optional<UniRatFn> recip(const UniRatFn& a);
  // f^e by repeated multiplication; none for a zero base with e ≠ 0 or |e| > 4096.
  static std::optional<UniRatFn> int_pow(const UniRatFn& f, std::int64_t e);
  // f(x + s).
  static UniRatFn shift(const UniRatFn& f, std::int64_t s);
  // f(t); none at a zero of the denominator.
  static std::optional<BigRat> eval(const UniRatFn& f, const BigRat& t);

  bool operator==(const UniRatFn&) const = default;
};

namespace qzeil {
inline constexpr std::int64_t kMaxShiftPower = 4096;
// f^e; the same function as UniRatFn::int_pow.
inline std::optional<UniRatFn> q_shift_product(const UniRatFn& f, std::int64_t e) {
  return UniRatFn::int_pow(f, e);
}
}  // namespace qzeil

namespace qfield {

// ---- the RatUniPoly operations of the tower ----
// p(t) by Horner's rule; 0 for zero.
BigRat eval(const RatUniPoly& p, const BigRat& t);
// The integer image: every coefficient times the lcm of the denominators;
// content and sign kept.
ZxPoly to_zx(const RatUniPoly& p);
// Every coefficient times m, a multiple of every denominator.
ZxPoly scaled_to_zx(const RatUniPoly& p, const BigInt& m);
// Every integer over den (> 0), in lowest terms.
RatUniPoly from_zx(const ZxPoly& p, const BigInt& den = BigInt(1));
// p over its last coefficient; zero stays zero.
RatUniPoly make_monic(const RatUniPoly& p);
// (p/g, q/g) for g = gcd_prs(p, q); the inputs when either is a constant.
std::pair<RatUniPoly, RatUniPoly> cancel_common(const RatUniPoly& p, const RatUniPoly& q);

// Recurrence coefficients over Q(x) as polynomials with integer
// coefficients: times the lcm of the denominators, then primitive_rows.
std::vector<RatUniPoly> clear_denominators(const std::vector<UniRatFn>& a);
// Scales the whole list to integer coefficients with gcd 1, the last
// non-zero polynomial's leading coefficient positive.
void primitive_rows(std::vector<RatUniPoly>& p);

}  // namespace qfield
}  // namespace vantorel
