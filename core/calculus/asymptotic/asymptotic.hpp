#pragma once
// Asymptotic expansion at +∞: what the module offers.
//
// - asymptotic_expand: the leading terms of f(x) as x → +∞, most significant
//   first. The direct route substitutes x = 1/t ("__asy_t", domain Positive),
//   factors the dominant power of t out structurally and expands the rest
//   with the series engine; a log(Y) peel and a product peel (one log(x) or
//   exp(g(x)) factor) widen the reach. Every claimed list is checked at
//   x = 100, 10^4 and 10^6 and only the prefix that passes is returned.
// - leading_power: e = t^k·c read off the structure of e (also the limit
//   engine's tool for limits at infinity).
// - euler_maclaurin and singularity live beside it (euler_maclaurin.hpp,
//   singularity.hpp); the shared toolkit is asymptotic_common.hpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/calculus/asymptotic/asymptotic_common.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::asymptotic {

// One term c·x^exponent of expand_at_infinity.
struct InfinityTerm {
  std::int64_t exponent;
  ExprId term;
};

// At most n_terms terms of f at x → +∞, most significant first (fewer when
// the gate cuts the list); n_terms = 0 is InvalidArgument.
std::expected<IdList, AsymptoticError> asymptotic_expand(ExprId f, ExprId x, std::uint64_t n_terms, ExprPool& pool);

// The non-zero terms of f at +∞ from `order` Taylor coefficients of f(1/t)
// with its leading power divided out, largest exponent first.
std::expected<std::vector<InfinityTerm>, AsymptoticError> expand_at_infinity(ExprId f, ExprId x, std::uint32_t order,
                                                                             ExprPool& pool);

// (k, c) with e = t^k·c, found structurally: sums take their smallest power,
// products add powers, rational powers scale them, and a function keeps
// power 0 when its argument does not blow up (log and sqrt with the
// conditions they need). c need not be finite or non-zero at t = 0: the
// caller's expansion of c settles its valuation. None for any other shape.
std::optional<std::pair<std::int64_t, ExprId>> leading_power(ExprId e, ExprId t, ExprPool& pool);

// A Taylor coefficient with elementary functions at argument 0 evaluated.
ExprId fold_zero_arguments(ExprId e, ExprPool& pool);

struct Probe {
  bool finite;
  double value;
};
// e at t = 10^-6 in double precision.
Probe probe_near_zero(ExprId e, ExprId t, const ExprPool& pool);

// The prefix of `terms` that passes the check against f at x = 100, 10^4, 10^6.
IdList gate_at_large_x(ExprId f, ExprId x, const IdList& terms, const ExprPool& pool);

// a is b, or b occurs in a through sums, products, function arguments and
// powers.
bool contains_subexpr(ExprId a, ExprId b, const ExprPool& pool);

// The expansion symbol "__asy_t" of the pool.
ExprId expansion_symbol(ExprPool& pool);

}  // namespace vantorel::asymptotic
