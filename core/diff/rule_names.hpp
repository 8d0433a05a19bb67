#pragma once
// The rule names the differentiation engines write into their logs, one
// constant each. Readers of a log that key on a rule (the Lean derivative
// proofs) use these constants, so a renamed rule cannot silently stop
// matching.
namespace vantorel::diff::rule {

inline constexpr char identity[] = "diff_identity";  // d x / d x = 1
inline constexpr char constant[] = "diff_const";     // free of the variable
inline constexpr char univariate_poly[] = "diff_univariate_poly";
inline constexpr char primitive_registry[] = "diff_primitive_registry";
inline constexpr char root_sum[] = "diff_root_sum";
inline constexpr char piecewise[] = "diff_piecewise";
// One per function the symbolic mode knows by heart (local_rules.cpp).
inline constexpr char log[] = "diff_log";
inline constexpr char sin[] = "diff_sin";
inline constexpr char cos[] = "diff_cos";
inline constexpr char exp[] = "diff_exp";
inline constexpr char sqrt[] = "diff_sqrt";
inline constexpr char sum[] = "sum_rule";
inline constexpr char product[] = "product_rule";
inline constexpr char power[] = "power_rule";
inline constexpr char power_n0[] = "power_rule_n0";  // b^0
inline constexpr char power_n1[] = "power_rule_n1";  // b^1
// The single step of forward mode.
inline constexpr char forward[] = "diff_forward";

}  // namespace vantorel::diff::rule
