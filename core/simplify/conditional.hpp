#pragma once
// The conditional rewriting pass that ends a run when facts are assumed.
//
// Some identities hold only when a subexpression is positive or non-zero:
// log(a·b) = log a + log b for positive a and b, exp(log x) = x for positive
// x, x⁰ = 1 for non-zero x. The pass tries each of them at every node of the
// expression, keeps the equalities the assumed facts justify in union-find
// classes closed under congruence (congruence.hpp), and rebuilds the
// expression from the class representatives. Every applied rewrite is one
// step whose side conditions are the facts it relied on.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/simplify/rules.hpp"

namespace vantorel {

namespace conditional {

// A rewrite that holds under `required`: the node equals `after` when every
// required fact holds.
struct ConditionalRewrite {
  ExprId after;
  std::vector<SideCondition> required;
};
// Builds the rewritten form in the pool; never consults facts.
using ConditionalRewriteFn = std::optional<ConditionalRewrite> (*)(ExprId id, ExprPool& pool);

struct ConditionalRule {
  const char* name;  // the step's rule name
  ConditionalRewriteFn rewrite;
};

// The nine rules, in the order they are tried at each node:
// sqrt_of_square_positive, abs_of_positive, log_of_product_positive,
// exp_of_log, sum_of_logs, log_of_pow, log_of_quotient, pow_zero_nonzero,
// mul_inverse_nonzero.
std::span<const ConditionalRule> conditional_rules();

// The argument when `id` is a Func named exactly `name` with exactly one
// argument.
std::optional<ExprId> match_unary(std::string_view name, ExprId id, const ExprPool& pool);
// An Integer node whose value is n.
bool is_small_integer(ExprId id, std::int64_t n, const ExprPool& pool);
// Whether an assumed fact on the very same id implies `required`: non-zero
// follows from non-zero or positive, positive only from positive, and
// in-domain facts only from in-domain facts (Real from any domain but
// Complex; NonNegative and NonZero also from Positive). Kinds never cross.
bool fact_holds(const SideCondition& required, std::span<const SideCondition> assumed);

inline constexpr unsigned kMaxConditionalIterations = 32;
inline constexpr const char* kColoredRebuildRule = "colored_rebuild";

}  // namespace conditional

namespace rules {

// Rewrites `root` with the identities that hold under `facts`. Returns one
// step per applied rewrite (subterm before and after, the facts it used) and
// the rebuilt expression; when the expression changed with no rewrite (only
// by rebuilding sums and products canonically) the single step
// "colored_rebuild". Never fails; bounded by 32 iterations. Deep recursion
// moves to stack segments.
SimplifyResult colored_rebuild(ExprId root, ExprPool& pool, const std::vector<SideCondition>& facts);

}  // namespace rules

}  // namespace vantorel
