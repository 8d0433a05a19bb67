// The substitution tier: the rule engine, the integrator's substitution-stage
// tiers (rational-function integration), then a search for u = g(x) that
// makes the integrand free of x in u. Results of the last two are verified
// by differentiation before they are kept.
#include <algorithm>
#include <set>
#include <string_view>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/tower/tower.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::engine {

namespace {

// The placeholder variable of a substitution: the same node at every depth.
ExprId placeholder(ExprPool& pool) { return pool.symbol("__usub_u", Domain::Real); }

// The candidate list of one form: L1 (bases and arguments, largest first)
// then L2 (dependent factors, exponential generators).
IdList candidates_of(ExprId g, ExprId x, const ExprPool& pool) {
  IdList l1, l2;
  std::unordered_set<ExprId> taken;
  if (const auto* product = pool.node(g).get_if<node::Mul>()) {
    for (ExprId factor : product->factors) {
      if (factor == x || is_free_of_var_hashed(factor, x, pool) || !taken.insert(factor).second) continue;
      l2.push_back(factor);
    }
  }
  substitution_candidates(g, x, pool, l1, taken);
  for (const TowerGen& gen : tower::generators(g, x, pool))
    if (gen.kind == TowerGen::Exp && taken.insert(gen.node).second) l2.push_back(gen.node);
  // Sized once, with one memo: the candidates of a nested argument chain
  // share their subtrees, and sizing inside the comparison was quadratic.
  ExprPool::TreeSizeMemo size;  // holds every candidate's size once it is measured
  for (ExprId c : l1) pool.tree_size(c, size);
  std::stable_sort(l1.begin(), l1.end(), [&](ExprId a, ExprId b) { return size.at(a) > size.at(b); });
  l1.insert(l1.end(), l2.begin(), l2.end());
  return l1;
}

}  // namespace

void substitution_candidates(ExprId e, ExprId x, const ExprPool& pool, IdList& list,
                             std::unordered_set<ExprId>& taken) {
  // A candidate is taken on each edge into it, but a shared node's own
  // candidates are gathered once: walking it again would take only nodes
  // already taken.
  FreeMemo occurs;
  std::unordered_set<ExprId> walked;
  auto take = [&](ExprId c) {
    if (c != x && occurs_free(pool, c, x, occurs) && taken.insert(c).second) list.push_back(c);
  };
  auto walk = [&](auto& self, ExprId id) -> void {
    if (!walked.insert(id).second) return;
    const ExprData& n = pool.node(id);
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child([&](ExprId c) { self(self, c); });
    } else if (const auto* p = n.get_if<node::Pow>()) {
      const node::Pow pw = *p;
      take(pw.base);
      self(self, pw.base);
      self(self, pw.exp);
    } else if (const auto* call = n.get_if<node::Func>()) {
      for (ExprId a : call->args) {
        take(a);
        self(self, a);
      }
    }
  };
  walk(walk, e);
}

ExprId reciprocal(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* product = n.get_if<node::Mul>()) {
    IdList inverses;
    for (ExprId f : IdList(product->factors)) inverses.push_back(reciprocal(f, pool));
    return pool.mul(inverses);
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    return pool.pow(pw.base, pool.mul({pool.integer(-1), pw.exp}));
  }
  return pool.pow(e, pool.integer(-1));
}

std::expected<std::optional<ExprId>, IntegrateError> u_substitution_search(
    ExprId f, ExprId x, ExprPool& pool, std::int32_t depth, const Integrator& integrator,
    std::vector<SideCondition>* conditions) {
  if (depth >= kMaxSubstitutionDepth) return std::nullopt;
  IdList forms{f};
  const ExprId normal = rules::simplify_with_rules(f, pool, rules::trig_rules(), SimplifyConfig{}).value;
  if (normal != f) forms.push_back(normal);
  const ExprId t = placeholder(pool);
  Nesting inner_nesting = integrator.nesting();
  inner_nesting.root_sums = RootSums::None;
  const Integrator inner_integrator = integrator.nested(inner_nesting);
  std::set<std::pair<ExprId, ExprId>> tried;
  for (ExprId g : forms) {
    const IdList candidates = candidates_of(g, x, pool);
    const std::size_t count = std::min(candidates.size(), kMaxCandidates);
    for (std::size_t i = 0; i < count; ++i) {
      const ExprId u = candidates[i];
      if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
      if (u == x || is_free_of_var_hashed(u, x, pool)) continue;
      auto du = diff::diff(u, x, pool);
      if (!du) continue;
      const ExprId d = rules::simplify(du->value, pool).value;
      if (const auto* z = pool.node(d).get_if<node::Integer>(); z && z->value.is_zero()) continue;
      const ExprId h = rules::simplify(pool.mul({g, reciprocal(d, pool)}), pool).value;
      // h is simplified, and so is every copy of u inside it: a candidate
      // taken from an unsimplified integrand (x·1 + 1) is replaced in both
      // forms.
      SubstMap to_t{{u, t}};
      if (const ExprId su = rules::simplify(u, pool).value; su != u) to_t.emplace(su, t);
      const ExprId V = pool.subs(h, to_t);
      if (!is_free_of_var_hashed(V, x, pool)) continue;
      if (!tried.insert({u, V}).second) continue;
      IntegrateOutcome inner = substitution_tier(V, t, pool, depth + 1, inner_integrator);
      if (!inner) {
        if (inner.error().is_budget_exhaustion()) return std::unexpected(std::move(inner.error()));
        continue;
      }
      const ExprId F = rules::simplify(pool.subs(inner->value, SubstMap{{t, u}}), pool).value;
      const Verdict verdict = verify_antiderivative(F, f, x, pool);
      // A check that ran into the budget proves nothing (see the rule engine).
      if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
      if (verdict != Verdict::Failed) {
        if (conditions) {
          if (is_free_of_var_hashed(d, x, pool) &&
              assumptions::known_sign(d, pool) == assumptions::SignClass::Unknown)
            conditions->push_back(SideCondition::non_zero(d));
          for (const RewriteStep& s : inner->steps)
            for (SideCondition c : s.side_conditions) {
              c.expr = rules::simplify(pool.subs(c.expr, SubstMap{{t, u}}), pool).value;
              if (std::find(conditions->begin(), conditions->end(), c) == conditions->end())
                conditions->push_back(c);
            }
        }
        return F;
      }
    }
  }
  return std::nullopt;
}

IntegrateOutcome substitution_tier(ExprId f, ExprId x, ExprPool& pool, std::int32_t depth,
                                   const Integrator& integrator) {
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  std::vector<RewriteStep> steps;
  auto ruled = integrate_by_rules(f, x, pool, steps, integrator);
  if (ruled) return simplified_derivation(nullptr, f, *ruled, pool, std::move(steps));
  if (!ruled.error().is_plain_decline()) return std::unexpected(std::move(ruled.error()));
  const std::string decline = ruled.error().text();

  for (const Tier& tier : integrator.tiers()) {
    if (tier.stage != Tier::Stage::Substitution || !tier.applies_to(f, x, pool, integrator)) continue;
    if (TierOutcome r = tier.run(f, x, pool, integrator); r && *r) return std::move(*r);
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  std::vector<SideCondition> conditions;
  auto found = u_substitution_search(f, x, pool, depth, integrator, &conditions);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) {
    Derivation d = simplified_derivation("u_substitution", f, **found, pool);
    for (RewriteStep& s : d.steps)
      if (std::string_view(s.rule) == "u_substitution") s.side_conditions = std::move(conditions);
    return d;
  }
  return std::unexpected(IntegrateError::not_implemented(decline));
}

}  // namespace vantorel::engine
