// Reverse-mode gradient: adjoints accumulated in one backward sweep.
#include <algorithm>
#include <memory>

#include "core/diff/diff.hpp"
#include "core/diff/differ.hpp"
#include "core/diff/local_rules.hpp"
#include "core/kernel/visit.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::diff {
namespace {

// The adjoints of one sweep. Every contribution to a node arrives before the
// node is visited (its parents come first in the backward order), so they are
// kept as a list and summed once, when the node is read: the same sum as
// accumulating them one by one, without rebuilding it per contribution.
class Adjoints {
 public:
  explicit Adjoints(ExprPool& pool) : pool_(pool) {}
  void add(ExprId node, ExprId contribution) { pending_[node].push_back(contribution); }
  // The adjoint of a node, or nothing when it received no contribution.
  std::optional<ExprId> take(ExprId node) {
    auto it = pending_.find(node);
    if (it == pending_.end()) return std::nullopt;
    IdList& parts = it->second;
    if (parts.size() > 1) parts = IdList{pool_.add(std::move(parts))};
    return parts.front();
  }

 private:
  ExprPool& pool_;
  std::unordered_map<ExprId, IdList> pending_;
};

// Nodes without an adjoint rule are differentiated symbolically, one walk
// per distinct variable sharing its memo over the whole sweep, and their
// derivatives go straight to the variables' adjoints.
class SymbolicFallback {
 public:
  SymbolicFallback(std::span<const ExprId> vars, ExprPool& pool) : pool_(pool) {
    for (ExprId v : vars)
      if (std::find(vars_.begin(), vars_.end(), v) == vars_.end()) vars_.push_back(v);
  }

  std::expected<void, DiffError> apply(ExprId node, ExprId adjoint, Adjoints& adjoints) {
    if (walks_.empty()) {
      for (ExprId v : vars_) walks_.push_back(std::make_unique<Walk>(v, pool_));
    }
    for (auto& w : walks_) {
      auto d = w->differ.rec(node);
      if (!d) return std::unexpected(std::move(d.error()));
      w->steps.clear();  // only values are wanted
      if (pool_.node(*d).is<node::Integer>() && pool_.node(*d).as<node::Integer>().value.is_zero())
        continue;
      adjoints.add(w->var, pool_.mul({adjoint, *d}));
    }
    return {};
  }

 private:
  struct Walk {
    Walk(ExprId v, ExprPool& pool) : var(v), differ(v, pool, memo, steps) {}
    ExprId var;
    DiffMemo memo;
    std::vector<RewriteStep> steps;
    detail::Differ differ;
  };
  ExprPool& pool_;
  IdList vars_;
  std::vector<std::unique_ptr<Walk>> walks_;
};

}  // namespace

void grad_topo_order(ExprId expr, const ExprPool& pool, std::unordered_set<ExprId>& visited,
                     IdList& order) {
  // Explicit stack of (node, expanded); a node is marked when it is
  // expanded, as a recursive walk would, so it can be pushed more than once
  // but is appended once, after all its children.
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
  IdList children;
  while (!stack.empty()) {
    const auto [id, expanded] = stack.back();
    if (expanded) {
      order.push_back(id);
      stack.pop_back();
      continue;
    }
    if (!visited.insert(id).second) {
      stack.pop_back();
      continue;
    }
    stack.back().second = true;
    children.clear();
    kernel::for_each_arith_child(pool.node(id), [&](ExprId c) { children.push_back(c); });
    // Reversed, so the first child is walked first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (!visited.contains(*it)) stack.emplace_back(*it, false);
  }
}

void grad_accumulate(ExprId node, ExprId contribution, AdjointMap& adjoints, ExprPool& pool) {
  auto [it, inserted] = adjoints.try_emplace(node, contribution);
  if (!inserted) it->second = pool.add({it->second, contribution});
}

std::expected<IdList, DiffError> grad(ExprId expr, std::span<const ExprId> vars, ExprPool& pool) {
  if (vars.empty()) return IdList{};
  std::unordered_set<ExprId> visited;
  IdList order;
  grad_topo_order(expr, pool, visited, order);

  Adjoints adj(pool);
  adj.add(expr, pool.integer(1));
  SymbolicFallback fallback(vars, pool);
  // Nodes free of every variable pass nothing on: their partials are 0, and
  // a rule applied to them could build 0·0⁻¹ from (y − y)^0.
  detail::Dependence dep(pool, IdList(vars.begin(), vars.end()));

  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const ExprId id = *it;
    if (detail::budget_stop()) return std::unexpected(DiffError::stopped());
    const std::optional<ExprId> found = adj.take(id);
    if (!found || !dep.depends(id)) continue;
    const ExprId r = *found;
    const ExprData& n = pool.node(id);
    bool symbolic = false;
    switch (n.kind()) {
      case ExprKind::Add:
        for (ExprId t : n.as<node::Add>().terms) adj.add(t, r);
        break;
      case ExprKind::Mul: {
        const IdList& fs = n.as<node::Mul>().factors;
        for (std::size_t i = 0; i < fs.size(); ++i) {
          if (!dep.depends(fs[i])) continue;
          if (detail::budget_stop()) return std::unexpected(DiffError::stopped());
          IdList others;
          for (std::size_t j = 0; j < fs.size(); ++j)
            if (j != i) others.push_back(fs[j]);
          const ExprId p = others.empty()       ? pool.integer(1)
                           : others.size() == 1 ? others[0]
                                                : pool.mul(std::move(others));
          adj.add(fs[i], pool.mul({r, p}));
        }
        break;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        const std::optional<BigRat> e = pool.as_rational(p.exp);
        if (!e) {
          symbolic = true;
          break;
        }
        if (e->sign() == 0) break;  // b⁰ is constant
        const ExprId m = pool.from_big_rational(detail::minus_one(*e));
        adj.add(p.base, pool.mul({r, p.exp, pool.intern(node::Pow{p.base, m})}));
        break;
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.args.size() == 1) {
          if (const detail::LocalRule* rule = detail::local_rule(f.id, detail::Mode::Reverse)) {
            adj.add(f.args[0], detail::adjoint(*rule, f.args[0], r, pool));
            break;
          }
        }
        if (auto parts = PrimitiveRegistry::lookup().diff_reverse(f, f.args, r, pool)) {
          for (std::size_t i = 0; i < f.args.size(); ++i) adj.add(f.args[i], (*parts)[i]);
          break;
        }
        symbolic = true;
        break;
      }
      case ExprKind::Piecewise:
      case ExprKind::RootSum: symbolic = true; break;
      default: break;  // leaves, predicates, quantifiers, O(.): constant
    }
    if (symbolic) {
      if (auto ok = fallback.apply(id, r, adj); !ok) return std::unexpected(std::move(ok.error()));
    }
  }

  // One batch shares the simplification of the subterms the adjoints have in
  // common. The batch has no conditional pass, so an adjoint whose result
  // holds Positive or NonZero symbols is simplified on its own instead.
  IdList adjoints;
  adjoints.reserve(vars.size());
  for (ExprId v : vars) adjoints.push_back(adj.take(v).value_or(pool.integer(0)));
  std::vector<SimplifyResult> simplified = engine::simplify_batch(adjoints, pool);
  IdList out;
  out.reserve(vars.size());
  for (std::size_t i = 0; i < adjoints.size(); ++i) {
    ExprId value = simplified[i].value;
    if (!collect_domain_facts(pool, value).empty()) value = rules::simplify(adjoints[i], pool).value;
    out.push_back(value);
  }
  return out;
}

}  // namespace vantorel::diff
