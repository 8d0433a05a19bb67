// The table of the special-purpose rules, the lists built from it and the
// entry points that run the engine with them.
#include <array>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/variant_rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::rules {

namespace {
using namespace kind_bits;
// Maps rule names to the functions that rewrite nodes, builds ordered rule lists from those names
// and runs the engine with them. An entry point gets its list from a builder or from the caller's
// patterns, and run hands it to simplify_with_rules. Names are resolved when a list is built, so
// renaming a row also means changing the lists that spell it. The table is constant, and lists are
// built afresh on each call.
constexpr std::array kVariantRules = {
    RuleSpec{"expand_pow", kPow, expand_pow},
    RuleSpec{"expand_mul", kMul, expand_mul},
    RuleSpec{"exp_pow", kPow, exp_pow},
    RuleSpec{"collect_exp", kMul, product_of_exps},
    RuleSpec{"sin_neg", kAll, sin_neg},
    RuleSpec{"cos_neg", kAll, cos_neg},
    RuleSpec{"tan_expand", kAll, tan_expand},
    RuleSpec{"sin_sq_plus_cos_sq", kAll, sin_sq_plus_cos_sq},
    RuleSpec{"cosh_sq_minus_sinh_sq", kAll, cosh_sq_minus_sinh_sq},
    RuleSpec{"sin_double_angle", kAll, sin_double_angle},
    RuleSpec{"cos_double_angle", kAll, cos_double_angle},
    RuleSpec{"sin_angle_sub", kAll, sin_angle_sub},
    RuleSpec{"cos_angle_sub", kAll, cos_angle_sub},
    RuleSpec{"pythagorean_multi_angle", kAll, pythagorean_multi_angle},
    RuleSpec{"log_of_exp", kAll, log_of_exp},
    RuleSpec{"product_of_exps", kMul, product_of_exps},
    RuleSpec{"pow_of_exp", kPow, pow_of_exp},
    RuleSpec{"pauli_algebra", kAll, pauli_algebra},
    RuleSpec{"clifford_orthogonal", kAll, clifford_orthogonal},
};

// Appends the named rules (of this table or the default one), in order.
void append(RuleList& list, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    // This table is searched first, so a name present in both tables would resolve to the row
    // here.
    const RuleSpec* s = find_variant_rule_spec(n);
    if (!s) s = find_rule_spec(n);
    // Names are plain strings, so a misspelt one compiles and panics only when its list is built.
    if (!s) panic(std::string("no rewrite rule named ") + std::string(n));
    list.push_back(make_rule(*s));
  }
}

SimplifyResult run(ExprId id, ExprPool& pool, const RuleList& list, SimplifyConfig config = {}) {
  return simplify_with_rules(id, pool, list, std::move(config));
}

// Puts the named rules after the whole default list.
RuleList default_then(std::initializer_list<std::string_view> names) {
  RuleList list = default_rules(SimplifyConfig{});
  append(list, names);
  return list;
}

}  // namespace

// Null is an ordinary answer here: append takes it as the cue to try the default table, which is
// how flatten_mul is found.
const RuleSpec* find_variant_rule_spec(std::string_view name) {
  for (const RuleSpec& s : kVariantRules) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

void append_expansion_rules(RuleList& list) { append(list, {"expand_pow", "expand_mul"}); }

RuleList trig_rules() {
  RuleList list;
  append(list, {"flatten_mul", "flatten_add", "sin_neg", "cos_neg", "tan_expand", "sin_sq_plus_cos_sq",
                "cosh_sq_minus_sinh_sq", "sin_double_angle", "cos_double_angle", "sin_angle_sub",
                "cos_angle_sub"});
  return list;
}

// Leaves out tan_expand and the double-angle and angle-difference rules of trig_rules.
// pythagorean_multi_angle covers terms that sin_sq_plus_cos_sq passes over because they hold two
// sin squares: sin(x)²·sin(y)² + cos(x)²·sin(y)² becomes sin(y)².
RuleList trig_normal_form_rules() {
  SimplifyConfig config;
  config.expand = true;
  RuleList list = default_rules(config);
  append(list, {"sin_neg", "cos_neg", "sin_sq_plus_cos_sq", "pythagorean_multi_angle"});
  return list;
}

RuleList log_exp_rules() {
  RuleList list;
  append(list, {"log_of_exp", "product_of_exps", "pow_of_exp", "collect_add_terms"});
  return list;
}

RuleList pauli_rules() {
  RuleList list;
  append(list, {"pauli_algebra"});
  return list;
}

RuleList clifford_rules() {
  RuleList list;
  append(list, {"clifford_orthogonal"});
  return list;
}

// collect_exp runs the same function as product_of_exps.
RuleList limit_rules() { return default_then({"exp_pow", "collect_exp"}); }

SimplifyResult simplify_expanded(ExprId id, ExprPool& pool) {
  SimplifyConfig config;
  config.expand = true;
  // One config both selects the rules and goes to the engine, so the two agree on expand.
  return run(id, pool, default_rules(config), config);
}

SimplifyResult simplify_trig(ExprId id, ExprPool& pool) { return run(id, pool, trig_rules()); }

SimplifyResult simplify_trig_normal_form(ExprId id, ExprPool& pool) {
  SimplifyConfig config;
  // Must match the expand flag set in trig_normal_form_rules, which builds its own config.
  config.expand = true;
  return run(id, pool, trig_normal_form_rules(), config);
}

SimplifyResult simplify_log_exp(ExprId id, ExprPool& pool, const std::vector<SideCondition>& facts) {
  SimplifyConfig config;
  // The facts reach the engine through the config; the rule list does not depend on them.
  config.facts = facts;
  return run(id, pool, log_exp_rules(), std::move(config));
}

// Runs the caller's patterns alone, in the order given, with no default rules beside them.
SimplifyResult simplify_with_patterns(ExprId id, ExprPool& pool, const std::vector<PatternPair>& rules) {
  RuleList list;
  list.reserve(rules.size());
  for (const auto& [lhs, rhs] : rules) list.push_back(pattern_rule(lhs, rhs));
  return run(id, pool, list);
}

// Unlike pauli_rules, which holds the one rule, this also runs the defaults.
SimplifyResult simplify_pauli(ExprId id, ExprPool& pool) { return run(id, pool, default_then({"pauli_algebra"})); }

SimplifyResult simplify_clifford_orthogonal(ExprId id, ExprPool& pool) {
  return run(id, pool, default_then({"clifford_orthogonal"}));
}

// Applies the full default list, so the result can change in more ways than gathered terms.
SimplifyResult collect_like_terms(ExprId id, ExprPool& pool) {
  return run(id, pool, default_rules(SimplifyConfig{}));
}

}  // namespace vantorel::rules
