#pragma once
// Special-function antiderivatives: eight families of integrands without an
// elementary antiderivative whose closed forms use Ei, Si, Ci, Shi, Chi, li,
// erf, fresnels, fresnelc and dilog. Each family builds at most one
// candidate; a candidate leaves the search only when the antiderivative check
// accepts it (exactly or numerically).
//
//   1  F(a·x + b)/(a2·x + b2), F in exp, sin, cos, sinh, cosh
//   2  F(a·x + b)·(a2·x + b2)^(−k), 2 ≤ k ≤ kMaxExpansionOrder
//   3  1/log(a·x + b)
//   4  exp(p2·x² + p1·x + p0), −p2 provably positive (exact coefficients)
//   5  the same with finite double coefficients and p2 < 0 (53-bit floats)
//   6  x^k·exp(p2·x² + p0), k even, 2 ≤ k ≤ kMaxExpansionOrder
//   7  sin(p2·x²), cos(p2·x²)
//   8  log(x)/(a·x + b), b ≠ 0
#include <cstdint>
#include <optional>
#include <utility>

#include "core/integrate/driver/check.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::special {

// Families 2 and 6 expand a recursion of depth k − 1 (k/2): larger orders
// give no candidate rather than an expression thousands of levels deep.
inline constexpr std::int64_t kMaxExpansionOrder = 64;

// The search: (antiderivative, verdict Exact or Numeric), or none.
std::optional<std::pair<ExprId, engine::Verdict>> find_special_antiderivative(ExprId f, ExprId x, ExprPool& pool);
// The search with its one step "special_function_integral"; the driver's
// special-function tier.
std::optional<Derivation> special_function_integral(ExprId f, ExprId x, ExprPool& pool);

// ---- pieces of the search ------------------------------------------------------
// (product of the factors free of x, the factors that depend on x).
std::pair<ExprId, IdList> split_constant_factor(ExprId e, ExprId x, ExprPool& pool);
// simplify(e) is the Integer 0.
bool is_zero(ExprId e, ExprPool& pool);
// (p2, p1, p0) with e = p2·x² + p1·x + p0 after expansion, p2 ≠ 0.
struct Quadratic {
  ExprId p2, p1, p0;
};
std::optional<Quadratic> quadratic_coefficients(ExprId e, ExprId x, ExprPool& pool);
// (coefficient, k) with term = coefficient·x^k, 0 ≤ k ≤ 2.
std::optional<std::pair<ExprId, int>> monomial_split(ExprId term, ExprId x, ExprPool& pool);
// (a2, b2) for Pow(a2·x + b2, −1) with a2 not zero.
std::optional<std::pair<ExprId, ExprId>> match_reciprocal_linear(ExprId e, ExprId x, ExprPool& pool);
// ∫ F(u)·u^(−k) du for F in exp, sin, cos, sinh, cosh; none beyond the cap.
std::optional<ExprId> reciprocal_power_expansion(std::string_view F, ExprId u, std::int64_t k, ExprPool& pool);
// ∫ x^k·g dx for g = exp(p2·x² + p0), d = −p2; none beyond the cap.
std::optional<ExprId> gaussian_moment(std::int64_t k, ExprId g, ExprId p2, ExprId d, ExprId x, ExprPool& pool);
// √(π/d)/2, simplified.
ExprId gaussian_scale(ExprId d, ExprPool& pool);
// simplify(−p2) when it is provably positive.
std::optional<ExprId> negation_is_positive(ExprId p2, ExprPool& pool);
// Positive literals, Positive symbols, exp calls, and roots, powers, sums
// and products of provably positive expressions.
bool is_provably_positive(ExprId e, const ExprPool& pool);
// The finite double value of an expression free of x ("pi" included).
std::optional<double> finite_constant_value(ExprId e, const ExprPool& pool);
// (c, k) with term = c·x^k, k ∈ {1, 2}, c a finite double.
std::optional<std::pair<double, int>> numeric_monomial(ExprId term, ExprId x, const ExprPool& pool);

}  // namespace vantorel::special
