// User rewrite rules: a left-hand pattern matched position by position, and
// a right-hand template instantiated with the wildcards' bindings.
#include <map>
#include <string>

#include "core/kernel/rebuild.hpp"
#include "core/pattern/pattern.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::rules {

namespace {

using Bindings = std::map<std::string, ExprId>;

bool match_lists(const ExprPool& pool, const IdList& ps, const IdList& xs, Bindings& b);

// Matches pattern node p against expression node x, extending b. Children
// of sums and products line up by their stored positions; there is no
// reordering and no backtracking, so the cost is linear in the pattern.
bool match_node(const ExprPool& pool, ExprId p, ExprId x, Bindings& b) {
  const ExprData& pn = pool.node(p);
  const ExprData& xn = pool.node(x);
  switch (pn.kind()) {
    case ExprKind::Symbol: {
      const std::string& name = pn.as<node::Symbol>().name;
      if (pattern::is_wildcard_name(name)) {
        auto [it, inserted] = b.emplace(name, x);
        return inserted || it->second == x;
      }
      // Literal: the name alone counts, not the domain or commutativity.
      const auto* s = xn.get_if<node::Symbol>();
      return s && s->name == name;
    }
    case ExprKind::Integer: {
      // Compared exactly, whatever the size of either value.
      const auto* i = xn.get_if<node::Integer>();
      return i && i->value == pn.as<node::Integer>().value;
    }
    case ExprKind::Add: {
      const auto* a = xn.get_if<node::Add>();
      return a && match_lists(pool, pn.as<node::Add>().terms, a->terms, b);
    }
    case ExprKind::Mul: {
      const auto* m = xn.get_if<node::Mul>();
      return m && match_lists(pool, pn.as<node::Mul>().factors, m->factors, b);
    }
    case ExprKind::Func: {
      const auto& pf = pn.as<node::Func>();
      const auto* f = xn.get_if<node::Func>();
      return f && f->name == pf.name && match_lists(pool, pf.args, f->args, b);
    }
    case ExprKind::Pow: {
      const auto& pp = pn.as<node::Pow>();
      const auto* q = xn.get_if<node::Pow>();
      return q && match_node(pool, pp.base, q->base, b) && match_node(pool, pp.exp, q->exp, b);
    }
    default:
      return p == x;
  }
}

bool match_lists(const ExprPool& pool, const IdList& ps, const IdList& xs, Bindings& b) {
  if (ps.size() != xs.size()) return false;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (!match_node(pool, ps[i], xs[i], b)) return false;
  }
  return true;
}

class PatternRule final : public SimplifyRule {
 public:
  PatternRule(ExprId lhs, ExprId rhs) : lhs_(lhs), rhs_(rhs) {}
  const char* name() const override { return "pattern_rule"; }
  std::uint16_t kind_mask() const override { return kind_bits::kAll; }
  std::optional<RuleOutput> apply(ExprId expr, ExprPool& pool) const override {
    Bindings b;
    if (!match_node(pool, lhs_, expr, b)) return std::nullopt;
    const ExprId r = kernel::substitute_by_name(pool, rhs_, b);
    if (r == expr) return std::nullopt;
    return RuleOutput{r, single_step(name(), expr, r)};
  }

 private:
  ExprId lhs_, rhs_;
};

}  // namespace

std::unique_ptr<SimplifyRule> pattern_rule(ExprId lhs, ExprId rhs) {
  return std::make_unique<PatternRule>(lhs, rhs);
}

}  // namespace vantorel::rules
