#pragma once
// The top of the q-coefficient tower, Q(q) ⊂ Q(q)(y) ⊂ Q(q)(y)(x) with
// y = q^n and x = q^k treated as independent transcendentals:
//   BiRatFnPoly  dense polynomials in x over Q(q)(y) (BiRatFn coefficients)
//   TriRatFn     the field Q(q)(y)(x), numerator and denominator in x
// with the q-substitutions n → n + a (y → q^a·y) and k → k + a (x → q^a·x),
// evaluation at y = q^a, x = q^b, and the bounded q-products of Q(q).
//
// Divisions stop early rather than grow without bound: a remainder
// coefficient of more than 6000 rationals, a failed budget check or a tripped
// gcd of the lower levels parks a stop in `field_trip_slot` and the division
// gives nothing. Nothing aborts by itself: a gcd then answers [1] and a
// fraction stays unreduced (but correct); the search decides by taking the
// slot whether the work is still wanted.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/qfield/qfield.hpp"
#include "core/poly/frac_field.hpp"

namespace vantorel {

namespace qzeil {

inline constexpr std::uint64_t kMaxFieldElementTerms = 6000;

namespace field_stop {
struct Budget {
  BudgetExceeded error;
};
// The number of rationals in the coefficient that passed the ceiling.
struct Size {
  std::uint64_t terms;
};
}  // namespace field_stop
using FieldStop = std::variant<field_stop::Budget, field_stop::Size>;

// This thread's stop record of the divisions below.
std::optional<FieldStop>& field_trip_slot();
std::optional<FieldStop> take_field_stop();

// ---- Q(q) ----
// q^a (a < 0: 1/q^|a| with a monic denominator).
UniRatFn var_pow(std::int64_t a);
// 1 − q^a.
UniRatFn one_minus_q_pow(std::int64_t a);
// (q^c; q^d)_m: a value, a pole (m < 0 with a factor 1 − q^0 below the
// line), or out of range (|m| > 4096, an overflowing exponent).
struct ProductValue {
  enum class Kind { Value, Pole, OutOfRange } kind;
  UniRatFn value;
};
ProductValue q_shifted_product(std::int64_t c, std::int64_t d, std::int64_t m);
// x^n for |n| ≤ 1024; none for a zero base with n ≠ 0.
std::optional<UniRatFn> pow_i64(const UniRatFn& x, std::int64_t n);

// ---- Q(q)[y] and Q(q)(y) ----
// p(q^a·y).
UniRatFnPoly q_shift(const UniRatFnPoly& p, std::int64_t a);
// p(q^a).
UniRatFn eval_at(const UniRatFnPoly& p, std::int64_t a);
// y^a.
BiRatFn birat_var_pow(std::int64_t a);
// c(q^a·y).
BiRatFn q_shift_n(const BiRatFn& c, std::int64_t a);
// c(q^a); none where the denominator vanishes.
std::optional<UniRatFn> eval_at(const BiRatFn& c, std::int64_t a);
// The rationals c stores: numerator plus denominator lengths of every
// coefficient of its numerator and denominator.
std::uint64_t term_count(const BiRatFn& c);
// Every entry times the lcm M of the denominators, as polynomials in y, and M.
std::pair<std::vector<UniRatFnPoly>, BiRatFn> clear_denominators(const std::vector<BiRatFn>& c);

}  // namespace qzeil

// field_poly's dense polynomial over the field Q(q)(y): the coefficients
// are the vector itself, constant term first.
struct BiRatFnPoly : DensePoly<CoeffField<BiRatFn>> {
  using DensePoly::DensePoly;

  static BiRatFnPoly one();
  static BiRatFnPoly constant(BiRatFn c);
  // x^i.
  static BiRatFnPoly monomial(std::size_t i);
  static BiRatFnPoly trim(BiRatFnPoly p);
  bool is_zero() const;
  // Index of the last non-zero coefficient; −1 for zero.
  std::int64_t degree() const;
  static BiRatFn leading_coeff(const BiRatFnPoly& p);
  static BiRatFn coeff(const BiRatFnPoly& p, std::size_t i);

  static BiRatFnPoly add(const BiRatFnPoly& a, const BiRatFnPoly& b);
  static BiRatFnPoly sub(const BiRatFnPoly& a, const BiRatFnPoly& b);
  static BiRatFnPoly mul(const BiRatFnPoly& a, const BiRatFnPoly& b);
  static BiRatFnPoly scale(const BiRatFnPoly& p, const BiRatFn& s);
  static BiRatFnPoly monic(const BiRatFnPoly& p);
  // None for a zero divisor or a division stopped early (see field_trip_slot).
  static std::optional<std::pair<BiRatFnPoly, BiRatFnPoly>> divrem(const BiRatFnPoly& a, const BiRatFnPoly& b);
  static std::optional<BiRatFnPoly> div_exact(const BiRatFnPoly& a, const BiRatFnPoly& b);
  // Monic; zero for two zeros; [1] when a division stopped early.
  static BiRatFnPoly gcd(const BiRatFnPoly& a, const BiRatFnPoly& b);
  // a·b over their gcd; the plain product when that division fails.
  static BiRatFnPoly lcm(const BiRatFnPoly& a, const BiRatFnPoly& b);
  static bool equals(const BiRatFnPoly& a, const BiRatFnPoly& b);
  // Every coefficient under y → q^a·y.
  static BiRatFnPoly q_shift_n(const BiRatFnPoly& p, std::int64_t a);
  // p(q^a·x).
  static BiRatFnPoly q_shift_k(const BiRatFnPoly& p, std::int64_t a);
  // The value at y = q^a, x = q^b.
  static std::optional<UniRatFn> eval_at(const BiRatFnPoly& p, std::int64_t a, std::int64_t b);

  // Coefficient-wise: equal values of canonical form compare equal.
  bool operator==(const BiRatFnPoly&) const = default;
};

// Q(q)(y)(x): the toolkit's fraction field over BiRatFnPoly, reduced as far
// as BiRatFnPoly's gcd goes (it answers 1 once a division stops early).
struct TriRatFn;
using TriRatField = FracField<CoeffField<BiRatFn>, frac_form::GuardedReduced, TriRatFn>;

struct TriRatFn {
  BiRatFnPoly num;
  BiRatFnPoly den;

  static TriRatFn zero();
  static TriRatFn one();
  // Canonical form: common factor of positive x-degree removed (when the
  // gcd ran to its end) and the denominator's leading coefficient 1.
  static TriRatFn normalize(BiRatFnPoly num, BiRatFnPoly den);
  static TriRatFn from_poly(BiRatFnPoly p);
  static TriRatFn from_birat(BiRatFn c);
  static TriRatFn from_uni(UniRatFn c);
  // q^c·y^a·x^b.
  static TriRatFn monomial(std::int64_t a, std::int64_t b, std::int64_t c);
  bool is_zero() const { return num.is_zero(); }

  static TriRatFn add(const TriRatFn& s, const TriRatFn& t);
  static TriRatFn sub(const TriRatFn& s, const TriRatFn& t);
  static TriRatFn mul(const TriRatFn& s, const TriRatFn& t);
  static std::optional<TriRatFn> inv(const TriRatFn& t);
  static std::optional<TriRatFn> div(const TriRatFn& s, const TriRatFn& t);
  // t^n by repeated multiplication; none for zero with n < 0.
  static std::optional<TriRatFn> pow(const TriRatFn& t, std::int32_t n);
  static TriRatFn q_shift_k(const TriRatFn& t, std::int64_t a);
  static std::optional<UniRatFn> eval_at(const TriRatFn& t, std::int64_t a, std::int64_t b);

  bool operator==(const TriRatFn&) const = default;
};

}  // namespace vantorel
