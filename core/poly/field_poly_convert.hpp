#pragma once
// Polynomials and fractions of field_poly back to expressions, written once:
// Σ c_j·var^j, ascending, with zero coefficients dropped, a coefficient 1
// leaving the bare power and var^1 written var; the Integer 0 for zero. The
// caller says how a coefficient is written (a rational, an element of a
// number field through its radicals, ...).
//
// Reading an expression into a polynomial stays with the coefficient field
// (QPoly::from_expr, RatFn::from_expr, the number-field readers): what a
// coefficient may look like is the field's business.
#include "core/kernel/pool.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel::field_poly {

template <class P, class F, class CoeffToExpr>
ExprId to_expr(const P& p, ExprId var, ExprPool& pool, const F& f, CoeffToExpr&& coeff_to_expr) {
  IdList terms;
  for (std::size_t j = 0; j < p.size(); ++j) {
    if (f.is_zero(p[j])) continue;
    const ExprId c = coeff_to_expr(p[j]);
    if (j == 0) {
      terms.push_back(c);
      continue;
    }
    const ExprId power = j == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(j)));
    const auto* one = pool.node(c).template get_if<node::Integer>();
    terms.push_back(one && one->value == BigInt(1) ? power : pool.mul({c, power}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
}

// num, or num·den^-1 unless den is the constant 1 (an empty den reads as 1).
template <class P, class F, class CoeffToExpr>
ExprId frac_to_expr(const P& num, const P& den, ExprId var, ExprPool& pool, const F& f,
                    CoeffToExpr&& coeff_to_expr) {
  const ExprId n = to_expr(num, var, pool, f, coeff_to_expr);
  if (den.empty()) return n;
  if (degree(den, f) == 0 && den[0] == f.one()) return n;
  return pool.mul({n, pool.pow(to_expr(den, var, pool, f, coeff_to_expr), pool.integer(-1))});
}

}  // namespace vantorel::field_poly
