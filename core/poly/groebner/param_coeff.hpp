#pragma once
// The coefficient field Q(params) of the parametric Gröbner layer.
//
// IntPoly is an integer polynomial in n parameters, a MultiPoly over n
// parameter slots that carry no symbol (slot 0 most significant): two of them
// are compatible exactly when their n agree. Its terms are MultiPoly's
// canonical map (no trailing zero exponents, lex order, the last entry
// leading). ParamCoeff is the reduced quotient of two IntPoly, the same
// template as RationalFunction over another ring. Multivariate gcds, exact divisions and factorisations go to FLINT; when
// FLINT reports a failure the value stays unreduced, which is still correct.
// The common cases (constant or equal denominators, unit gcds) never reach
// FLINT.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/reduced_quotient.hpp"

namespace vantorel::parametric {

using vantorel::Exponents;

struct IntPoly {
  MultiPoly poly;

  // The polynomial with these terms over n parameters; a key may carry
  // trailing zero exponents (they are dropped) but no more than n entries.
  static IntPoly from_terms(const TermMap& terms, std::size_t n);
  static IntPoly constant(const BigInt& c, std::size_t n);
  // p_i; an index at or beyond n gives the constant 1.
  static IntPoly variable(std::size_t i, std::size_t n);
  static IntPoly add(const IntPoly& a, const IntPoly& b);
  static IntPoly neg(const IntPoly& a);
  // Stops the call (MultiPoly's panic) when an exponent leaves 32 bits.
  static IntPoly mul(const IntPoly& a, const IntPoly& b);
  // Non-negative gcd of the coefficients; 0 for the zero polynomial.
  static BigInt content(const IntPoly& a);
  // Divided by the content, with a positive leading coefficient.
  static IntPoly primitive_part(const IntPoly& a);
  // Primitive, positive leading coefficient; the constant 1 when FLINT fails
  // or a budget stop is pending or ends it (the stop then stays parked in
  // the budget's trip slot).
  static IntPoly gcd(const IntPoly& a, const IntPoly& b);
  // a/b when b divides a; nothing when it does not, FLINT fails or a stop is
  // pending or ends it (parked as for gcd).
  static std::optional<IntPoly> exact_div(const IntPoly& a, const IntPoly& b);
  // The distinct irreducible non-constant factors, primitive with positive
  // leading coefficient, multiplicities and content dropped; the primitive
  // part alone when FLINT cannot factor or a budget stop is pending (the
  // stop then stays parked in the budget's trip slot).
  static std::vector<IntPoly> factor(const IntPoly& a);
  // factor, where a budget stop or a cancellation ends a large
  // factorisation: Stopped with the stop parked in the trip slot.
  static std::expected<std::vector<IntPoly>, FactorError> factor_stoppable(const IntPoly& a);
  // Σ c·Π x_i^e_i; a coordinate missing from the point counts as 0.
  static BigRat eval_at(const IntPoly& a, const std::vector<BigRat>& point);

  const TermStore& terms() const { return poly.terms; }
  std::size_t n() const { return poly.vars.size(); }
  bool is_zero() const { return poly.is_zero(); }
  // Zero or a single term with the all-zero vector.
  bool is_constant() const;
  bool is_one() const;
  // The coefficient of the last entry (precondition: not zero).
  const BigInt& leading_coeff() const { return poly.terms.rbegin()->second; }
  // Its sign, read without building the term map of a FLINT-held
  // polynomial (a product of large coefficients has millions of terms).
  int leading_sign() const;

  bool operator==(const IntPoly&) const = default;
  // Term sequences compared in ascending order (vector, then coefficient), a
  // prefix first; then n.
  friend bool operator<(const IntPoly& a, const IntPoly& b);
};

// Q(params) as reduced quotients of IntPoly. The ring never fails: a gcd
// FLINT cannot give (or one skipped for a pending budget stop) is the unit
// one, which leaves a value unreduced but correct; a product past 32-bit
// exponents stops the call as IntPoly::mul does.
struct IntPolyQuotientRing {
  using Poly = IntPoly;
  struct Error {
    bool operator==(const Error&) const = default;
  };
  static constexpr bool kFallible = false;
  static bool is_zero(const IntPoly& p) { return p.is_zero(); }
  static bool is_one(const IntPoly& p) { return p.is_one(); }
  static bool negative_lead(const IntPoly& p) { return p.leading_sign() < 0; }
  static IntPoly neg(const IntPoly& p) { return IntPoly::neg(p); }
  static IntPoly add(const IntPoly& a, const IntPoly& b) { return IntPoly::add(a, b); }
  static IntPoly one_like(const IntPoly& p) { return IntPoly::constant(BigInt(1), p.n()); }
  static std::expected<IntPoly, Error> mul(const IntPoly& a, const IntPoly& b) { return IntPoly::mul(a, b); }
  static std::expected<std::optional<IntPoly>, Error> gcd(const IntPoly& a, const IntPoly& b) {
    return std::optional<IntPoly>(IntPoly::gcd(a, b));
  }
  static std::optional<IntPoly> exact_div(const IntPoly& a, const IntPoly& b) { return IntPoly::exact_div(a, b); }
  static Error zero_divisor() { return {}; }
  // Precondition: d nonzero.
  static quotient::Result<IntPolyQuotientRing> reduce(IntPoly n, IntPoly d);
};

// The reduced quotient over IntPoly: zero is 0/1, the denominator's leading
// coefficient is positive and numerator and denominator share no factor but
// a unit (integer content included). make, add, sub, mul and neg give the
// value; div and inv refuse a zero divisor.
struct ParamCoeff : quotient::Fraction<IntPolyQuotientRing, ParamCoeff> {
  static ParamCoeff from_rational(const BigRat& q, std::size_t n);
  static ParamCoeff one(std::size_t n);
  static ParamCoeff zero(std::size_t n);
  static ParamCoeff from_intpoly(IntPoly p);
  // Sign normalisation only: numer and denom must already be coprime.
  static ParamCoeff from_parts(IntPoly numer, IntPoly denom);
  // Nothing at a pole.
  static std::optional<BigRat> eval_at(const ParamCoeff& x, const std::vector<BigRat>& point);

  bool operator==(const ParamCoeff&) const = default;
};

}  // namespace vantorel::parametric

// Instantiated once, in param_coeff.cpp.
extern template struct vantorel::quotient::Fraction<vantorel::parametric::IntPolyQuotientRing,
                                                     vantorel::parametric::ParamCoeff>;
