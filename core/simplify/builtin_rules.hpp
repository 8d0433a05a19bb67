#pragma once
// The bodies of the built-in rules of the default list, one function each,
// and the table that names them. Internal to the simplifier.
#include <optional>
#include <span>
#include <string_view>

#include "core/simplify/rule.hpp"

namespace vantorel::rules {

std::optional<Rewrite> flatten_mul(ExprId id, ExprPool& pool);
std::optional<Rewrite> flatten_add(ExprId id, ExprPool& pool);
std::optional<Rewrite> mul_zero(ExprId id, ExprPool& pool);
std::optional<Rewrite> add_zero(ExprId id, ExprPool& pool);
std::optional<Rewrite> mul_one(ExprId id, ExprPool& pool);
std::optional<Rewrite> pow_zero(ExprId id, ExprPool& pool);
std::optional<Rewrite> pow_one(ExprId id, ExprPool& pool);
std::optional<Rewrite> const_fold(ExprId id, ExprPool& pool);
std::optional<Rewrite> primitive_simplify(ExprId id, ExprPool& pool);
std::optional<Rewrite> sqrt_integer(ExprId id, ExprPool& pool);
std::optional<Rewrite> collect_add_terms(ExprId id, ExprPool& pool);
std::optional<Rewrite> collect_mul_factors(ExprId id, ExprPool& pool);
std::optional<Rewrite> canonical_order(ExprId id, ExprPool& pool);
std::optional<Rewrite> distribute_neg_over_add(ExprId id, ExprPool& pool);
std::optional<Rewrite> sqrt_of_even_power(ExprId id, ExprPool& pool);

// The fifteen rules of the default list, in try order.
std::span<const RuleSpec> default_rule_specs();
// The row of a built-in rule by name; nullptr when there is none.
const RuleSpec* find_rule_spec(std::string_view name);

// The simplify operation of the primitive registered under `name`, applied
// to `args`; nothing when no primitive is registered or it has no rewrite.
std::optional<ExprId> registered_primitive_simplify(std::string_view name, const IdList& args,
                                                    ExprPool& pool);

}  // namespace vantorel::rules
