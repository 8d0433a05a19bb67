#pragma once
// The bodies of the expansion, trigonometric, log/exp and operator-algebra
// rules, and the table that names them. Internal to the simplifier (and its
// tests, which apply single rules).
#include <optional>
#include <string_view>

#include "core/simplify/rule.hpp"

namespace vantorel::rules {

// Expansion (expand_rules.cpp).
std::optional<Rewrite> expand_pow(ExprId id, ExprPool& pool);
std::optional<Rewrite> expand_mul(ExprId id, ExprPool& pool);
std::optional<Rewrite> exp_pow(ExprId id, ExprPool& pool);
// The most products one expand_pow may build: t^n for a sum of t terms to
// the n-th power, for every exponent.
inline constexpr std::uint64_t kMaxExpandProducts = 4096;

// Trigonometric and hyperbolic identities (trig_rules.cpp).
std::optional<Rewrite> sin_neg(ExprId id, ExprPool& pool);
std::optional<Rewrite> cos_neg(ExprId id, ExprPool& pool);
std::optional<Rewrite> tan_expand(ExprId id, ExprPool& pool);
std::optional<Rewrite> sin_sq_plus_cos_sq(ExprId id, ExprPool& pool);
std::optional<Rewrite> cosh_sq_minus_sinh_sq(ExprId id, ExprPool& pool);
std::optional<Rewrite> sin_double_angle(ExprId id, ExprPool& pool);
std::optional<Rewrite> cos_double_angle(ExprId id, ExprPool& pool);
std::optional<Rewrite> sin_angle_sub(ExprId id, ExprPool& pool);
std::optional<Rewrite> cos_angle_sub(ExprId id, ExprPool& pool);
std::optional<Rewrite> pythagorean_multi_angle(ExprId id, ExprPool& pool);

// Logarithms and exponentials (logexp_rules.cpp).
std::optional<Rewrite> log_of_exp(ExprId id, ExprPool& pool);
// exp(a)·exp(b)·… → exp(a + b + …) beside the other factors; the limit
// code's list runs it under the name collect_exp.
std::optional<Rewrite> product_of_exps(ExprId id, ExprPool& pool);
std::optional<Rewrite> pow_of_exp(ExprId id, ExprPool& pool);
// Conservative: false means "not known to be real", never "complex".
bool is_real_valued(ExprId id, const ExprPool& pool);
bool is_positive_leaf(ExprId id, const ExprPool& pool);
bool is_nonneg_leaf(ExprId id, const ExprPool& pool);
// An Integer, or a Rational whose denominator is 1.
bool is_integer_number(ExprId id, const ExprPool& pool);

// Operator algebras (operator_algebra.cpp).
std::optional<Rewrite> pauli_algebra(ExprId id, ExprPool& pool);
std::optional<Rewrite> clifford_orthogonal(ExprId id, ExprPool& pool);

// The row of one of the rules above by name; nullptr when there is none.
const RuleSpec* find_variant_rule_spec(std::string_view name);

}  // namespace vantorel::rules
