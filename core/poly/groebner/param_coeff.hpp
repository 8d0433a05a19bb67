#pragma once
// The coefficient field Q(params) of the parametric Gröbner layer.
//
// IntPoly is a sparse integer polynomial in n parameters: an ordered map from
// exponent vectors (n entries, slot 0 most significant) to non-zero BigInt;
// its last entry is the lexicographically leading term. ParamCoeff is a
// quotient of two IntPoly kept reduced: zero is 0/1, the denominator's
// leading coefficient is positive and numerator and denominator share no
// factor but a unit (integer content included). Multivariate gcds, exact
// divisions and factorisations go to FLINT; when FLINT reports a failure the
// value stays unreduced, which is still correct. The common cases (constant
// or equal denominators, unit gcds) never reach FLINT.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::parametric {

using Exponents = std::vector<std::uint32_t>;

struct IntPoly {
  std::map<Exponents, BigInt> terms;
  std::size_t n = 0;

  static IntPoly constant(const BigInt& c, std::size_t n);
  // p_i; an index at or beyond n gives the constant 1.
  static IntPoly variable(std::size_t i, std::size_t n);
  static IntPoly add(const IntPoly& a, const IntPoly& b);
  static IntPoly neg(const IntPoly& a);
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

  bool is_zero() const { return terms.empty(); }
  // Zero or a single term with the all-zero vector.
  bool is_constant() const;
  bool is_one() const;
  // The coefficient of the last entry (precondition: not zero).
  const BigInt& leading_coeff() const { return terms.rbegin()->second; }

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
