#pragma once
// RationalFunction: a quotient of two MultiPoly over one variable list, kept
// reduced. Every value built by `make` (and so by every operation except
// `neg`) has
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
#include <string>

#include "core/poly/errors.hpp"
#include "core/poly/multipoly.hpp"

namespace vantorel {

struct RationalFunction {
  MultiPoly numer;
  MultiPoly denom;

  using Result = std::expected<RationalFunction, PolyConversionError>;

  // The reduced quotient numer/denom; ZeroDenominator for a zero denominator.
  static Result make(MultiPoly numer, MultiPoly denom);
  // Both expressions through MultiPoly::from_symbolic over `vars` (the
  // numerator's error first), then `make`.
  static Result from_symbolic(ExprId numer, ExprId denom, const IdList& vars, const ExprPool& pool);
  static RationalFunction from_integer(std::int64_t n, const IdList& vars);

  // Results reduced. A product whose exponents leave 32 bits is
  // ExponentOverflow; division by zero is ZeroDenominator.
  static Result add(RationalFunction a, RationalFunction b);
  static Result sub(RationalFunction a, RationalFunction b);
  static Result mul(RationalFunction a, RationalFunction b);
  static Result div(RationalFunction a, RationalFunction b);
  // The numerator negated; no reduction needed.
  static RationalFunction neg(RationalFunction a);
  // r^n over `vars` (n = 0 gives 1, whatever r is); a negative n inverts
  // (ZeroDenominator for zero). Powers whose size cannot reasonably be held
  // are refused with ExponentOverflow before they are formed.
  static Result pow(RationalFunction r, std::int64_t n, const IdList& vars);

  bool is_zero() const { return numer.is_zero(); }
  // "numer" alone over the constant 1, else "(numer) / (denom)"; variables
  // named x0, x1, ... or, in the pool, after their symbols.
  std::string to_string() const;
  std::string to_string_in_pool(const ExprPool& pool) const;

  bool operator==(const RationalFunction&) const = default;
};

}  // namespace vantorel
