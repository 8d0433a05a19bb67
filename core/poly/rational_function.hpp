#pragma once
// RationalFunction: a quotient of two MultiPoly over one variable list, kept
// reduced. Every value built by `make` and by the arithmetic has
//   - a nonzero denominator;
//   - coprime integer contents of numerator and denominator;
//   - no common polynomial factor (FLINT's multivariate gcd, with a
//     univariate shortcut in the first variable; only a gcd FLINT refuses
//     can leave one);
//   - a positive leading coefficient (greatest key) of the denominator;
//   - 0/1 for zero, whatever the variables.
// Operands over different variable lists stop the call with the MultiPoly
// variable-list panic; bindings check the lists first.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/poly/errors.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/reduced_quotient.hpp"

namespace vantorel {

// Z[vars] as the ring of RationalFunction. A product whose exponents leave
// 32 bits is ExponentOverflow; a budget stop parked during a gcd or between
// the pieces of a large product stops the operation (the conversion error
// of a stop).
struct MultiPolyQuotientRing {
  using Poly = MultiPoly;
  using Error = PolyConversionError;
  static constexpr bool kFallible = true;
  static bool is_zero(const MultiPoly& p) { return p.is_zero(); }
  static bool is_one(const MultiPoly& p);
  static bool negative_lead(const MultiPoly& p) { return p.terms.rbegin()->second.sign() < 0; }
  static MultiPoly neg(MultiPoly p) { return MultiPoly::neg(std::move(p)); }
  static MultiPoly add(MultiPoly a, MultiPoly b) { return MultiPoly::add(std::move(a), std::move(b)); }
  static MultiPoly one_like(const MultiPoly& p) { return MultiPoly::constant_like(p.vars, 1); }
  static std::expected<MultiPoly, Error> mul(const MultiPoly& a, const MultiPoly& b) {
    return MultiPoly::stoppable_mul(a, b);
  }
  static std::expected<std::optional<MultiPoly>, Error> gcd(const MultiPoly& a, const MultiPoly& b);
  // Past the dense limit through the coarsest exponent lattice of the pair.
  static std::optional<MultiPoly> exact_div(const MultiPoly& a, const MultiPoly& b);
  static Error zero_divisor() { return PolyConversionError(PolyConversionError::Kind::ZeroDenominator); }
  // ZeroDenominator for a zero denominator.
  static quotient::Result<MultiPolyQuotientRing> reduce(MultiPoly numer, MultiPoly denom);
};

struct RationalFunction : quotient::Fraction<MultiPolyQuotientRing, RationalFunction> {
  // make, add, sub, mul, div (ZeroDenominator by zero), inv, neg, is_zero
  // and is_one are the reduced quotient's.

  // Both expressions through MultiPoly::from_symbolic over `vars` (the
  // numerator's error first), then `make`.
  static Result from_symbolic(ExprId numer, ExprId denom, const IdList& vars, const ExprPool& pool);
  static RationalFunction from_integer(std::int64_t n, const IdList& vars);

  // r^n over `vars` (n = 0 gives 1, whatever r is); a negative n inverts
  // (ZeroDenominator for zero). Powers whose size cannot reasonably be held
  // are refused with ExponentOverflow before they are formed.
  static Result pow(RationalFunction r, std::int64_t n, const IdList& vars);

  // "numer" alone over the constant 1, else "(numer) / (denom)"; variables
  // named x0, x1, ... or, in the pool, after their symbols.
  std::string to_string() const;
  std::string to_string_in_pool(const ExprPool& pool) const;

  bool operator==(const RationalFunction&) const = default;
};

// Instantiated once, in rational_function.cpp.
extern template struct quotient::Fraction<MultiPolyQuotientRing, RationalFunction>;

}  // namespace vantorel
