#pragma once
// Products Π q(k) of a term q ∈ Q(k) whose numerator and denominator factor
// over Z into linear factors, in closed form through powers and gamma
// functions: a linear factor α·k + β contributes α^V·Γ(hi+1+σ)/Γ(lo+σ)
// (σ = β/α, V = hi − lo + 1 factors) to a definite product and α^k·Γ(k+σ) to
// an indefinite one.
//
// A definite product whose range reaches a zero of a linear factor (a gamma
// argument at a non-positive integer) is refused with BoundSubstitution:
// the gamma quotient has no value there. Results carry one step:
// "product_definite_empty", "product_definite_zero", "product_definite" or
// "product_indefinite".
#include <expected>

#include "core/holonomic/qfield/unirat.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/product/errors.hpp"

namespace vantorel::product {

// q itself as an element of Q(k), read after simplification: numbers,
// sums that are polynomials in k with rational coefficients, products and
// integer powers (at most gosper::kMaxFactorCount in magnitude).
std::expected<UniRatFn, ProductError> analyze_term(ExprPool& pool, ExprId term, ExprId k);

std::expected<Derivation, ProductError> product_definite(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi);
std::expected<Derivation, ProductError> product_indefinite(ExprPool& pool, ExprId term, ExprId k);

// Removes factors 1 and powers of 1 from a product (not simplified).
ExprId drop_unit_factors(ExprPool& pool, ExprId e);

}  // namespace vantorel::product
