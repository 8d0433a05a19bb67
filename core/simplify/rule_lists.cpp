// The built-in rule table and the list builders.
#include <array>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

// Runs the row's body and wraps its result as one step, moving the side conditions into the log.
std::optional<RuleOutput> TableRule::apply(ExprId expr, ExprPool& pool) const {
  std::optional<Rewrite> r = spec_.body(expr, pool);
  // Sameness is id equality, so a body that returns its input has declined, and no empty step is
  // logged.
  if (!r || r->after == expr) return std::nullopt;
  return RuleOutput{r->after, {RewriteStep{spec_.name, expr, r->after, std::move(r->side_conditions)}}};
}

namespace rules {

namespace {
using namespace kind_bits;
// Row order is try order: a Mul node meets flatten_mul, then mul_zero, and const_fold only if
// those and mul_one decline.
constexpr std::array kDefaultRules = {
    RuleSpec{"flatten_mul", kMul, flatten_mul},
    RuleSpec{"flatten_add", kAdd, flatten_add},
    RuleSpec{"mul_zero", kMul, mul_zero},
    RuleSpec{"add_zero", kAdd, add_zero},
    RuleSpec{"mul_one", kMul, mul_one},
    RuleSpec{"pow_zero", kPow, pow_zero},
    RuleSpec{"pow_one", kPow, pow_one},
    RuleSpec{"const_fold", kAdd | kMul | kPow | kFunc | kRational, const_fold},
    RuleSpec{"primitive_simplify", kFunc, primitive_simplify},
    RuleSpec{"sqrt_integer", kFunc, sqrt_integer},
    RuleSpec{"collect_add_terms", kAdd, collect_add_terms},
    RuleSpec{"collect_mul_factors", kMul, collect_mul_factors},
    RuleSpec{"canonical_order", kAdd | kMul, canonical_order},
    RuleSpec{"distribute_neg_over_add", kMul, distribute_neg_over_add},
    RuleSpec{"sqrt_of_even_power", kPow | kFunc, sqrt_of_even_power},
};
}  // namespace

// The span views a static table, so it stays valid for the whole program.
std::span<const RuleSpec> default_rule_specs() { return kDefaultRules; }

// Compares text, not pointers; null for an unknown name, including expand_pow and expand_mul,
// which have no row here.
const RuleSpec* find_rule_spec(std::string_view name) {
  for (const RuleSpec& s : kDefaultRules) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

std::unique_ptr<SimplifyRule> make_rule(const RuleSpec& spec) { return std::make_unique<TableRule>(spec); }

RuleList default_rules(const SimplifyConfig& config) {
  RuleList list;
  // Two extra slots for the expansion rules.
  list.reserve(kDefaultRules.size() + 2);
  for (const RuleSpec& s : kDefaultRules) list.push_back(make_rule(s));
  // Appended last, so they are tried only where every default rule declines.
  if (config.expand) append_expansion_rules(list);
  return list;
}

}  // namespace rules
}  // namespace vantorel
