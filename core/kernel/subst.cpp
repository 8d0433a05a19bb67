#include "core/kernel/subst.hpp"

#include "core/kernel/eval_const.hpp"
#include "core/kernel/rebuild.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {

namespace kernel {

namespace {

bool is_predicate(const ExprPool& pool, ExprId id, PredicateKind kind) {
  const auto* p = pool.node(id).get_if<node::Predicate>();
  return p && p->kind == kind;
}

// Each distinct node once per call: a DAG whose sub-terms are shared costs
// its node count, not the size of the tree it unfolds to.
struct SubsNode {
  const SubstMap& map;
  bool enter_root_sums = false;

  template <class Walk>
  ExprId operator()(Walk& walk, ExprId expr) const {
    if (auto it = map.find(expr); it != map.end()) return it->second;
    ExprPool& pool = walk.pool();
    const ExprData& n = pool.node(expr);
    switch (n.kind()) {
      case ExprKind::RootSum: {
        if (!enter_root_sums) return expr;
        const auto& r = n.as<node::RootSum>();
        if (map.contains(r.var)) return expr;  // the bound root is never replaced
        const ExprId poly = walk(r.poly), body = walk(r.body);
        return pool.intern(node::RootSum{poly, r.var, body});
      }
      case ExprKind::Forall: {
        const auto& q = n.as<node::Forall>();
        return pool.intern(node::Forall{q.var, bound_body(walk, q.var, q.body)});
      }
      case ExprKind::Exists: {
        const auto& q = n.as<node::Exists>();
        return pool.intern(node::Exists{q.var, bound_body(walk, q.var, q.body)});
      }
      default: return walk.children(expr);
    }
  }

  // The body of a quantifier: its bound variable is never replaced.
  template <class Walk>
  ExprId bound_body(Walk& walk, ExprId var, ExprId body) const {
    if (!map.contains(var)) return walk(body);
    SubstMap inner = map;
    inner.erase(var);
    return subs(walk.pool(), body, inner);
  }
};

// Add, Mul, Pow and Func are rebuilt from their folded children; predicates
// are decided and Piecewise branches pruned before anything is interned.
struct FoldNode {
  template <class Walk>
  ExprId operator()(Walk& walk, ExprId expr) const {
    ExprPool& pool = walk.pool();
    const ExprData& n = pool.node(expr);
    switch (n.kind()) {
      case ExprKind::Add:
      case ExprKind::Mul:
      case ExprKind::Pow:
      case ExprKind::Func:
        return walk.children(expr);
      case ExprKind::Predicate: {
        const auto& p = n.as<node::Predicate>();
        const PredicateKind kind = p.kind;
        IdList args = map_ids(p.args, walk);
        switch (eval_const::decide_predicate(kind, args, pool)) {
          case eval_const::Decision::True: return pool.pred_true();
          case eval_const::Decision::False: return pool.pred_false();
          case eval_const::Decision::Unknown: break;
        }
        return pool.intern(node::Predicate{kind, std::move(args)});
      }
      case ExprKind::Piecewise: {
        const auto& pw = n.as<node::Piecewise>();
        auto branches = map_branches(pw.branches, walk);
        const ExprId d = walk(pw.default_value);
        for (auto [c, v] : branches) {
          if (is_predicate(pool, c, PredicateKind::True)) return v;
        }
        auto kept = drop_false_branches(pool, branches);
        if (kept.empty()) return d;
        return pool.intern(node::Piecewise{std::move(kept), d});
      }
      default:  // Symbol, numbers, quantifiers, BigO, RootSum
        return expr;
    }
  }
};

}  // namespace

ExprId subs(ExprPool& pool, ExprId expr, const SubstMap& map) {
  return MemoRewrite(pool, SubsNode{map})(expr);
}

ExprId subs_entering_root_sums(ExprPool& pool, ExprId expr, const SubstMap& map) {
  return MemoRewrite(pool, SubsNode{map, true})(expr);
}

ExprId fold_conditions(ExprPool& pool, ExprId expr) { return MemoRewrite(pool, FoldNode{})(expr); }

}  // namespace kernel

ExprId ExprPool::subs(ExprId expr, const SubstMap& map) { return kernel::subs(*this, expr, map); }
ExprId ExprPool::fold_conditions(ExprId expr) { return kernel::fold_conditions(*this, expr); }

}  // namespace vantorel
