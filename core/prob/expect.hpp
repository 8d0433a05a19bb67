#pragma once
// Expectations: E[f(X)] for a function of one variate, and the expectation
// and independent variance of affine combinations of several variates.
//
// E[f(X)] is never integrated numerically to produce the answer: the
// defining sum or integral is reduced to pieces with closed forms (a finite
// sum over a finite support, raw moments over a countably infinite one,
// definite integrals in the law's standardised variable otherwise, after
// cutting the support at the kinks of max and min and completing the square
// in Gaussian exponents), and only the assembled closed form is checked
// against quadrature of the defining integral. A budget stop met on the way
// ends the call as that stop; an integral the integrator cannot close is
// E-PROB-003 naming it.
//
// The affine operations read Σ aᵢXᵢ + c off the expression and use the laws'
// verified means and variances: linearity of expectation holds for any joint
// law, the variance formula only for independent variates, which the name
// says and no condition records. Products of two variates need a joint law
// and non-linear terms need `expectation`; both are refused.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/driver/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"

namespace vantorel::expect {

// Largest degree of f over a countably infinite support; largest number of
// kinks the support is cut at; largest number of terms of a reduced
// integrand; largest finite support summed term by term.
inline constexpr std::uint32_t MAX_MOMENT_ORDER = 12;
inline constexpr std::uint32_t MAX_PAYOFF_KINKS = 4;
inline constexpr std::size_t MAX_REDUCED_TERMS = 64;
inline constexpr std::uint32_t MAX_FINITE_SUM_TERMS = 2001;

// ---- polynomials in one variable ---------------------------------------------------
// Recursion depths and sizes past which the operations give up.
inline constexpr std::uint32_t POLY_MAX_DEPTH = 16;
inline constexpr std::size_t POLY_MAX_ENTRIES = 13;
inline constexpr std::uint32_t EXPAND_MAX_DEPTH = 8;
inline constexpr std::size_t EXPAND_MAX_PRODUCTS = 64;

// Entry i is the coefficient of var^i, built with the pool's add and mul and
// not simplified; none when e is not a polynomial in var within the limits
// (a product of more than 13 entries, a power other than 0 … 12, a function
// of var, a nesting deeper than 16).
std::optional<IdList> poly_coeffs(ExprId e, ExprId var, ExprPool& pool, std::uint32_t depth = 0);
// Products distributed over sums (not powers), down to depth 8; a product
// whose expansion would pass 64 products is left as it is.
ExprId expand_products(ExprId e, ExprPool& pool, std::uint32_t depth = 0);
// (c, d) with c free of var (simplified) and c·d = t; the exponential
// factors of d that depend on var merged into one, last.
std::pair<ExprId, ExprId> split_constant_factor(ExprId t, ExprId var, ExprPool& pool);

// add and mul of a list, 0 and 1 for none and the element itself for one
// (the pool keeps a sum or product of one child as a node of its own).
ExprId sum_of(IdList terms, ExprPool& pool);
ExprId product_of(IdList factors, ExprPool& pool);
// e without the one-child sums and products wrapped around it.
ExprId unwrapped(ExprId e, const ExprPool& pool);

// ---- E[f(X)] -----------------------------------------------------------------------
// A max or min call whose two arguments cross at `root`, linearly in x.
struct Kink {
  ExprId node, below, above, root;
};
std::optional<Kink> find_kink(ExprId e, ExprId x, ExprPool& pool);

// One stretch of the support after cutting, with the conditions that place
// its kinks inside.
struct PayoffPiece {
  std::vector<SideCondition> conditions;
  ExprId lo, hi, expr;
};

ExprId bound_to_standard(ExprId bound, ExprId x, ExprId z_of_x, ExprId support_bound, ExprId standard_limit,
                         ExprPool& pool);
ExprId shift_bound(ExprId bound, ExprId shift, ExprPool& pool);

// Resets the side-condition channel; publishes the derivation's conditions
// on success. `integrator` closes the definite integrals of the reduction.
ProbResult<Derivation> expectation(ExprId f, ExprId x, const Distribution& dist, ExprPool& pool,
                                   const Integrator& integrator);

// ---- affine combinations -------------------------------------------------------------
using Variates = std::vector<std::pair<ExprId, Distribution>>;

struct AffineParts {
  IdList coeffs;  // one per variate, in list order, simplified
  ExprId constant;
};
std::expected<AffineParts, ProbError> affine_decompose(ExprId e, const Variates& variates, ExprPool& pool);
// E[Σ aᵢXᵢ + c] for any joint law.
ProbResult<Derivation> expectation_affine(ExprId e, const Variates& variates, ExprPool& pool);
// Var[Σ aᵢXᵢ + c] = Σ aᵢ²Var[Xᵢ], assuming the variates independent.
ProbResult<Derivation> variance_affine_independent(ExprId e, const Variates& variates, ExprPool& pool);

}  // namespace vantorel::expect
