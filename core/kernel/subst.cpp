#include "core/kernel/subst.hpp"

#include <unordered_map>

#include "core/kernel/eval_const.hpp"
#include "core/kernel/rebuild.hpp"

namespace vantorel {

namespace kernel {

namespace {

template <class F>
IdList map_ids(const IdList& ids, F&& f) {
  IdList out;
  out.reserve(ids.size());
  for (ExprId c : ids) out.push_back(f(c));
  return out;
}

bool is_predicate(const ExprPool& pool, ExprId id, PredicateKind kind) {
  const auto* p = pool.node(id).get_if<node::Predicate>();
  return p && p->kind == kind;
}

}  // namespace

namespace {

using Memo = std::unordered_map<ExprId, ExprId>;

ExprId subs_node(ExprPool& pool, ExprId expr, const SubstMap& map, Memo& memo);

// Each distinct node once per call: a DAG whose sub-terms are shared costs
// its node count, not the size of the tree it unfolds to.
ExprId subs_memo(ExprPool& pool, ExprId expr, const SubstMap& map, Memo& memo) {
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  const ExprId out = subs_node(pool, expr, map, memo);
  memo.emplace(expr, out);
  return out;
}

ExprId fold_memo(ExprPool& pool, ExprId expr, Memo& memo);

}  // namespace

ExprId subs(ExprPool& pool, ExprId expr, const SubstMap& map) {
  Memo memo;
  return subs_memo(pool, expr, map, memo);
}

namespace {

ExprId subs_node(ExprPool& pool, ExprId expr, const SubstMap& map, Memo& memo) {
  if (auto it = map.find(expr); it != map.end()) return it->second;
  auto rec = [&](ExprId c) { return subs_memo(pool, c, map, memo); };
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Add: return pool.add(map_ids(n.as<node::Add>().terms, rec));
    case ExprKind::Mul: return pool.mul(map_ids(n.as<node::Mul>().factors, rec));
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      return pool.intern(node::Pow{rec(p.base), rec(p.exp)});
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      return pool.intern(node::Func{f.name, map_ids(f.args, rec)});
    }
    case ExprKind::Piecewise: {
      const auto& pw = n.as<node::Piecewise>();
      std::vector<std::pair<ExprId, ExprId>> branches;
      branches.reserve(pw.branches.size());
      for (auto [c, v] : pw.branches) {
        ExprId sc = rec(c);
        branches.emplace_back(sc, rec(v));
      }
      ExprId d = rec(pw.default_value);
      return pool.intern(node::Piecewise{std::move(branches), d});
    }
    case ExprKind::Predicate: {
      const auto& p = n.as<node::Predicate>();
      return pool.intern(node::Predicate{p.kind, map_ids(p.args, rec)});
    }
    case ExprKind::BigO: return pool.intern(node::BigO{rec(n.as<node::BigO>().arg)});
    case ExprKind::Forall:
    case ExprKind::Exists: {
      auto [var, body] = n.kind() == ExprKind::Forall
                             ? std::pair{n.as<node::Forall>().var, n.as<node::Forall>().body}
                             : std::pair{n.as<node::Exists>().var, n.as<node::Exists>().body};
      ExprId new_body;
      if (map.contains(var)) {
        SubstMap inner = map;
        inner.erase(var);
        new_body = subs(pool, body, inner);
      } else {
        new_body = rec(body);
      }
      if (n.kind() == ExprKind::Forall) return pool.intern(node::Forall{var, new_body});
      return pool.intern(node::Exists{var, new_body});
    }
    default:  // Symbol, numbers, RootSum
      return expr;
  }
}

}  // namespace

ExprId fold_conditions(ExprPool& pool, ExprId expr) {
  Memo memo;
  return fold_memo(pool, expr, memo);
}

namespace {

ExprId fold_node(ExprPool& pool, ExprId expr, Memo& memo);

ExprId fold_memo(ExprPool& pool, ExprId expr, Memo& memo) {
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  const ExprId out = fold_node(pool, expr, memo);
  memo.emplace(expr, out);
  return out;
}

ExprId fold_node(ExprPool& pool, ExprId expr, Memo& memo) {
  auto rec = [&](ExprId c) { return fold_memo(pool, c, memo); };
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Add: return pool.add(map_ids(n.as<node::Add>().terms, rec));
    case ExprKind::Mul: return pool.mul(map_ids(n.as<node::Mul>().factors, rec));
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      return pool.intern(node::Pow{rec(p.base), rec(p.exp)});
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      return pool.intern(node::Func{f.name, map_ids(f.args, rec)});
    }
    case ExprKind::Predicate: {
      const auto& p = n.as<node::Predicate>();
      PredicateKind kind = p.kind;
      IdList args = map_ids(p.args, rec);
      switch (eval_const::decide_predicate(kind, args, pool)) {
        case eval_const::Decision::True: return pool.pred_true();
        case eval_const::Decision::False: return pool.pred_false();
        case eval_const::Decision::Unknown: break;
      }
      return pool.intern(node::Predicate{kind, std::move(args)});
    }
    case ExprKind::Piecewise: {
      const auto& pw = n.as<node::Piecewise>();
      std::vector<std::pair<ExprId, ExprId>> branches;
      branches.reserve(pw.branches.size());
      for (auto [c, v] : pw.branches) {
        ExprId fc = rec(c);
        branches.emplace_back(fc, rec(v));
      }
      ExprId d = rec(pw.default_value);
      for (auto [c, v] : branches) {
        if (is_predicate(pool, c, PredicateKind::True)) return rec(v);
      }
      auto kept = drop_false_branches(pool, branches);
      if (kept.empty()) return d;
      return pool.intern(node::Piecewise{std::move(kept), d});
    }
    default:  // Symbol, numbers, quantifiers, BigO, RootSum
      return expr;
  }
}

}  // namespace

}  // namespace kernel

ExprId ExprPool::subs(ExprId expr, const SubstMap& map) { return kernel::subs(*this, expr, map); }
ExprId ExprPool::fold_conditions(ExprId expr) { return kernel::fold_conditions(*this, expr); }

}  // namespace vantorel
