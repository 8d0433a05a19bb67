#pragma once
// A radical extension K(y), y^n = u, of one tower level K (tower_field.hpp):
// elements are lists of TExpr coefficients of 1, y, …, y^(n−1), returned
// trimmed (no trailing zero; zero is empty). The product is the one routine
// tower_field::radical_mul (exactly n coefficients), trimmed here; the
// derivation uses D(y)/y = (1/n)·D(u)/u.
#include <cstdint>
#include <optional>

#include "core/integrate/risch/tower_field.hpp"

namespace vantorel {

struct RadicalExt {
  Level level;
  TExpr u;        // the radicand
  std::size_t n;  // the index, ≥ 1

  // n = 0 stops the call with "RadicalExt: degree n must be ≥ 1".
  static RadicalExt make(Level level, TExpr u, std::size_t n);
  // y^n − u as n + 1 coefficients [−u, 0, …, 0, 1].
  TExprPoly modulus() const;

  static TExprPoly trim(TExprPoly a);
  // a modulo y^n − u, trimmed.
  TExprPoly reduce(const TExprPoly& a) const;
  static TExprPoly add(const TExprPoly& a, const TExprPoly& b);
  TExprPoly mul(const TExprPoly& a, const TExprPoly& b) const;
  static bool eq(const TExprPoly& a, const TExprPoly& b);
  // D(Σ c_i·y^i); for a zero u only the constant coefficient is differentiated.
  TExprPoly derivative(const TExprPoly& a) const;
  // D(u)/u; none for a zero u.
  std::optional<TExpr> log_derivative() const;
  static TExprPoly generator();
  // a^k modulo y^n − u; a negative k inverts a (none when a is not invertible).
  std::optional<TExprPoly> pow(const TExprPoly& a, std::int64_t k) const;
  // e as an element: level elements, sums, products, integer powers, and the
  // radicals radicand^(p/q) with q | n, sqrt(radicand) with n even and
  // cbrt(radicand) with 3 | n (the radicand node itself as their base).
  std::optional<TExprPoly> element_from_expr(ExprId e, ExprId radicand, ExprId x, ExprId theta,
                                             const ExprPool& pool) const;
  // Σ c_i·radicand^(i/n) as an expression (exponents in lowest terms).
  ExprId to_expr(const TExprPoly& a, ExprId radicand, ExprId x, ExprId theta, ExprPool& pool) const;
};

}  // namespace vantorel
