#pragma once
// The coefficient field Q(params) of the parametric Gröbner layer.
//
// IntPoly is an integer polynomial in n parameters, a MultiPoly over n
// parameter slots that carry no symbol (slot 0 most significant): two of them
// are compatible exactly when their n agree. Its terms are MultiPoly's
// canonical map (no trailing zero exponents, lex order, the last entry
// leading). ParamCoeff is a quotient of two IntPoly kept reduced: zero is
// 0/1, the denominator's leading coefficient is positive and numerator and
// denominator share no factor but a unit (integer content included).
// Multivariate gcds, exact divisions and factorisations go to FLINT; when
// FLINT reports a failure the value stays unreduced, which is still correct.
// The common cases (constant or equal denominators, unit gcds) never reach
// FLINT.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/poly/multipoly.hpp"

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
  // Primitive, positive leading coefficient; the constant 1 when FLINT fails.
  static IntPoly gcd(const IntPoly& a, const IntPoly& b);
  static std::optional<IntPoly> exact_div(const IntPoly& a, const IntPoly& b);
  // The distinct irreducible non-constant factors, primitive with positive
  // leading coefficient, multiplicities and content dropped; the primitive
  // part alone when FLINT cannot factor.
  static std::vector<IntPoly> factor(const IntPoly& a);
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

  bool operator==(const IntPoly&) const = default;
  // Term sequences compared in ascending order (vector, then coefficient), a
  // prefix first; then n.
  friend bool operator<(const IntPoly& a, const IntPoly& b);
};

struct ParamCoeff {
  IntPoly num, den;

  static ParamCoeff from_rational(const BigRat& q, std::size_t n);
  static ParamCoeff one(std::size_t n);
  static ParamCoeff zero(std::size_t n);
  static ParamCoeff from_intpoly(IntPoly p);
  // Sign normalisation only.
  static ParamCoeff from_parts(IntPoly num, IntPoly den);
  // The full normal form.
  static ParamCoeff reduce(IntPoly num, IntPoly den);
  static ParamCoeff add(const ParamCoeff& x, const ParamCoeff& y);
  static ParamCoeff mul(const ParamCoeff& x, const ParamCoeff& y);
  static ParamCoeff neg(const ParamCoeff& x);
  static std::optional<ParamCoeff> inv(const ParamCoeff& x);
  static std::optional<ParamCoeff> div(const ParamCoeff& x, const ParamCoeff& y);
  // Nothing at a pole.
  static std::optional<BigRat> eval_at(const ParamCoeff& x, const std::vector<BigRat>& point);

  bool is_zero() const { return num.is_zero(); }
  // The stored form is 1/1.
  bool is_one() const { return num.is_one() && den.is_one(); }
  bool operator==(const ParamCoeff&) const = default;
};

}  // namespace vantorel::parametric
