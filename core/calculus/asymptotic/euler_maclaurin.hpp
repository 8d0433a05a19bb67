#pragma once
// Euler–Maclaurin expansion of S(n) = Σ_{k=a}^{n} f(k) as n → ∞.
//
// The n-side terms are symbolic: the antiderivative of f at n, f(n)/2 and
// the Bernoulli corrections B_2j/(2j)!·f^(2j−1)(n). The additive constant is
// fitted numerically from the directly summed series at n = 512 and 1024 and
// claimed only when the two fits agree. Every term passes the o()-gate at
// n = 64 … 512; the report says which hypotheses were checked and which
// assumed, and its rigor is always "numerically consistent".
//
// The antiderivative comes from the integration driver, which sits above
// this module: it is reached through `antiderivative_hook`, whose default
// answers "not available" (the expansion then refuses with
// UnsupportedScale).
#include <cstdint>
#include <expected>
#include <optional>

#include "core/calculus/asymptotic/asymptotic_common.hpp"
#include "core/common/hook.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::euler_maclaurin {

// At most this many Bernoulli corrections (15 derivatives).
inline constexpr std::uint64_t kMaxCorrections = 8;
// The reference sums run term by term from a up to 1024: a lower limit more
// than this far below 1024 is refused before any work.
inline constexpr std::int64_t kMaxReferenceSpan = 1000000;
inline constexpr std::int64_t kLowestStart = 1024 - kMaxReferenceSpan;

// What the integration driver answered: an antiderivative, or none (with
// whether a budget stop ended it).
struct Antiderivative {
  std::optional<ExprId> value;
  bool budget_stop = false;
};
using AntiderivativeFn = Antiderivative (*)(ExprId f, ExprId var, ExprPool& pool);
extern Hook<AntiderivativeFn> antiderivative_hook;

// The expansion of Σ_{k=a}^{n} f(k), or the refusal, or the budget stop that
// ended it (checked once per block of summed terms).
std::expected<AsymptoticReport, AsymptoticFailure> euler_maclaurin(ExprId f, ExprId k, std::int64_t a, ExprId n,
                                                                   std::uint64_t corrections, ExprPool& pool);

// The exact number nearest to x on the grid 1/10^13, reduced.
ExprId constant_to_expr(double x, ExprPool& pool);

}  // namespace vantorel::euler_maclaurin
