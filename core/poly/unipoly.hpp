#pragma once
// UniPoly: a univariate polynomial over Z held by FLINT, with the id of its
// variable (an id only: a UniPoly holds no reference to its pool).
//
// Conversions from expressions read nodes and never create any; `to_expr`
// builds nodes with the pool's canonical constructors and simplifies nothing.
// Arithmetic on two operands requires one variable: add, sub, mul and lcm
// panic on a mismatch, gcd and pseudo_divrem answer absent.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/flint/poly.hpp"
#include "core/kernel/expr.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/terms.hpp"

namespace vantorel {

class ExprPool;
struct UniPolyFactorization;

struct UniPoly {
  FmpzPoly poly;
  ExprId var;

  UniPoly() = default;
  UniPoly(FmpzPoly p, ExprId v) : poly(std::move(p)), var(v) {}

  // ---- construction --------------------------------------------------------
  // Coefficients constant term first; trailing zeros vanish.
  static UniPoly from_coefficients(std::span<const std::int64_t> coefficients, ExprId var);
  // Integer coefficients only. Degrees above poly::kMaxDenseDegree are refused
  // with ExponentOverflow before the dense form is allocated.
  static std::expected<UniPoly, PolyConversionError> from_symbolic(ExprId expr, ExprId var,
                                                                   const ExprPool& pool);
  // Rational coefficients allowed: the result is the expression times the
  // lcm of its coefficient denominators (same roots).
  static std::expected<UniPoly, PolyConversionError> from_symbolic_rational(ExprId expr, ExprId var,
                                                                            const ExprPool& pool);
  // The walks behind them. Only the very node `var` is the variable. Too deep
  // an expression (beyond the pool's depth limit) stops the call with a panic.
  static std::expected<IntTerms, PolyConversionError> expr_to_int_terms(ExprId expr, ExprId var,
                                                                        const ExprPool& pool);
  static std::expected<RatTerms, PolyConversionError> expr_to_rational_terms(ExprId expr, ExprId var,
                                                                             const ExprPool& pool);
  // The dense polynomial of a term map; ExponentOverflow above the degree cap.
  static std::expected<FmpzPoly, PolyConversionError> from_int_terms(const IntTerms& terms);

  // ---- arithmetic ----------------------------------------------------------
  UniPoly add(const UniPoly& other) const;
  UniPoly sub(const UniPoly& other) const;
  UniPoly mul(const UniPoly& other) const;
  // Exact quotient of a·b by gcd(a, b); the lcm with a zero operand is zero.
  UniPoly lcm(const UniPoly& other) const;
  // FLINT's gcd (content included; positive leading coefficient unless zero).
  std::optional<UniPoly> gcd(const UniPoly& other) const;
  // (Q, R) with lc(b)^d · a = Q·b + R, deg R < deg b. Absent when the
  // variables differ or the divisor is zero.
  std::optional<std::pair<UniPoly, UniPoly>> pseudo_divrem(const UniPoly& divisor) const;
  // this^e; pow(0) is 1. `pow` panics when the result would exceed the dense
  // caps (poly::kMaxDenseDegree, poly::kMaxDenseBits); checked_pow answers
  // absent instead.
  UniPoly pow(std::uint32_t e) const;
  std::optional<UniPoly> checked_pow(std::uint32_t e) const;
  UniPoly squarefree_part() const;

  // ---- accessors -----------------------------------------------------------
  std::int64_t degree() const { return poly.degree(); }
  BigInt leading_coeff() const;
  bool is_zero() const { return poly.is_zero(); }
  std::vector<BigInt> coefficients() const;  // constant term first; empty for zero

  // ---- back to expressions and text -----------------------------------------
  ExprId to_expr(ExprPool& pool) const;
  // Each term and the sum simplified with rules::simplify (steps dropped).
  static ExprId to_expr_simplified(const FmpzPoly& poly, ExprId var, ExprPool& pool);
  // FLINT's pretty form, always in the variable "x".
  std::string to_string() const { return poly.to_pretty_string(); }

  // ---- factorisation ---------------------------------------------------------
  std::expected<UniPolyFactorization, FactorError> factor_z() const;
};

struct UniPolyFactorization {
  std::vector<std::pair<UniPoly, std::uint32_t>> factors;  // FLINT's order
  BigInt unit;  // content with the sign of the leading coefficient

  UniPoly expand(ExprId var) const;
  // True when unit · Π factor^e equals p.
  bool verification(const UniPoly& p) const;
};

}  // namespace vantorel
