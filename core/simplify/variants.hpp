#pragma once
// The special-purpose rule lists and the simplification entry points built on
// them: expansion, trigonometric and hyperbolic identities, the trigonometric
// normal form, logarithms of exponentials, user pattern rules, the Pauli and
// orthogonal Clifford product tables, and the limit code's exponential rules.
//
// Every entry point runs the rule engine (rules.hpp) with its own list and
// configuration; like the engine, none of them fails.
#include <utility>
#include <vector>

#include "core/simplify/rules.hpp"

namespace vantorel::rules {

// ---- rule lists (each call builds a new list) ----------------------------------
// flatten_mul, flatten_add, then sin_neg, cos_neg, tan_expand,
// sin_sq_plus_cos_sq, cosh_sq_minus_sinh_sq, sin_double_angle,
// cos_double_angle, sin_angle_sub, cos_angle_sub.
RuleList trig_rules();
// The default list with expansion, then sin_neg, cos_neg,
// sin_sq_plus_cos_sq, pythagorean_multi_angle.
RuleList trig_normal_form_rules();
// log_of_exp, product_of_exps, pow_of_exp, collect_add_terms.
RuleList log_exp_rules();
// [pauli_algebra] and [clifford_orthogonal]; callers append them to the
// default list.
RuleList pauli_rules();
RuleList clifford_rules();
// The default list, then exp_pow and collect_exp (the limit code's list).
RuleList limit_rules();

// A user rule lhs → rhs: lower-case symbols of lhs are wildcards, children of
// sums and products line up by position, rhs is instantiated by name.
std::unique_ptr<SimplifyRule> pattern_rule(ExprId lhs, ExprId rhs);
using PatternPair = std::pair<ExprId, ExprId>;  // (lhs, rhs)

// ---- entry points ----------------------------------------------------------------
// Default list with expand_pow and expand_mul; powers whose expansion is
// refused for size end the log with "expand_pow_limit_reached" steps.
SimplifyResult simplify_expanded(ExprId id, ExprPool& pool);
// The trigonometric list, no facts, no expansion.
SimplifyResult simplify_trig(ExprId id, ExprPool& pool);
// The trigonometric normal form list, expansion on.
SimplifyResult simplify_trig_normal_form(ExprId id, ExprPool& pool);
// The log/exp list with a copy of `facts`; with any fact (given, or from a
// Positive or NonZero symbol) the conditional pass runs at the end.
SimplifyResult simplify_log_exp(ExprId id, ExprPool& pool, const std::vector<SideCondition>& facts);
// Only the given pattern rules, in order; no default rules.
SimplifyResult simplify_with_patterns(ExprId id, ExprPool& pool, const std::vector<PatternPair>& rules);
// The default list followed by pauli_algebra / clifford_orthogonal.
SimplifyResult simplify_pauli(ExprId id, ExprPool& pool);
SimplifyResult simplify_clifford_orthogonal(ExprId id, ExprPool& pool);
// The default list: the same work as rules::simplify.
SimplifyResult collect_like_terms(ExprId id, ExprPool& pool);

}  // namespace vantorel::rules
