#pragma once
// The two walks every engine shares: rebuilding a node from mapped children,
// and visiting each distinct node of a shared DAG once.
//
//   map_children(pool, id, f)  id with every child c replaced by f(c)
//   NodeMemo<R>                one result per distinct id within one walk
//   walk_dag(pool, root, visit)  each distinct node reachable from root once
//   for_each_arith_child / any_arith_child  the operands of Add, Mul, Pow, Func
//   any_arith_node(pool, root, pred)  a memoised "contains" through those
//
// An engine that transforms expressions writes only what its own node kinds
// do and hands the rest to map_children; one that computes a value per node
// keeps it in a NodeMemo, so a DAG costs its node count and not the size of
// the tree it unfolds to. Both are templates so that the walks stay as fast
// as hand-written switches.
#include <expected>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/kernel/id_scratch.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// occurs_free for many queries over one var: memo holds, for each node
// already judged, whether var occurs free in it, so a caller testing many
// subterms of one expression pays for each distinct node once. The memo
// belongs to one var.
bool occurs_free(const ExprPool& pool, ExprId root, ExprId var, std::unordered_map<ExprId, bool>& memo);

}  // namespace vantorel

namespace vantorel::kernel {

// Add, Mul, Pow and Func: the kinds whose children are arithmetic operands
// (ExprPool::arith_children). Engines that look only through arithmetic
// recurse into these and treat every other kind as a leaf of their own.
constexpr bool is_arith_kind(ExprKind k) {
  return k == ExprKind::Add || k == ExprKind::Mul || k == ExprKind::Pow || k == ExprKind::Func;
}

// f(c) for the arithmetic children of n in stored order (none for other kinds).
template <class F>
void for_each_arith_child(const ExprData& n, F&& f) {
  if (is_arith_kind(n.kind())) n.for_each_child(f);
}

// Enters the arithmetic children of n last first, so that walk_dag (which
// visits the last entered first) visits them in stored order: a walk that
// collects in order of first appearance.
// Read backwards in place: every walk of every "contains" test passes here
// once per node, and a list of the children made for it was a request to
// the allocator per node.
template <class Enter>
void enter_arith_children_in_order(const ExprData& n, Enter&& enter) {
  auto backwards = [&](const IdList& ids) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) enter(*it);
  };
  if (const auto* a = n.get_if<node::Add>()) return backwards(a->terms);
  if (const auto* m = n.get_if<node::Mul>()) return backwards(m->factors);
  if (const auto* f = n.get_if<node::Func>()) return backwards(f->args);
  if (const auto* p = n.get_if<node::Pow>()) {
    enter(p->exp);
    enter(p->base);
  }
}

// Whether pred holds for some arithmetic child of n, tried in stored order
// and stopping at the first.
template <class Pred>
bool any_arith_child(const ExprData& n, Pred&& pred) {
  bool found = false;
  for_each_arith_child(n, [&](ExprId c) { found = found || pred(c); });
  return found;
}

// f applied to each id in order; `changed` tells whether any id moved.
template <class F>
IdList map_ids(const IdList& ids, F&& f, bool& changed) {
  IdList out;
  out.reserve(ids.size());
  for (ExprId c : ids) {
    const ExprId m = f(c);
    changed |= m != c;
    out.push_back(m);
  }
  return out;
}

template <class F>
IdList map_ids(const IdList& ids, F&& f) {
  bool changed = false;
  return map_ids(ids, std::forward<F>(f), changed);
}

// The children read one by one by `read` (an optional or an expected of T)
// and combined left to right from `unit` by `combine(T, T) -> T`; the first
// failed read is the result.
template <class T, class Read, class Combine>
std::invoke_result_t<Read&, ExprId> fold_children(const IdList& children, T unit, Read&& read, Combine&& combine) {
  T acc = std::move(unit);
  for (ExprId c : children) {
    auto r = read(c);
    if (!r) return r;
    acc = combine(std::move(acc), std::move(*r));
  }
  return acc;
}

// The (condition, value) branches of a Piecewise with f applied to each
// condition and then its value, in order; `changed` as for map_ids.
template <class F>
std::vector<std::pair<ExprId, ExprId>> map_branches(const std::vector<std::pair<ExprId, ExprId>>& branches, F&& f,
                                                    bool& changed) {
  std::vector<std::pair<ExprId, ExprId>> out;
  out.reserve(branches.size());
  for (auto [c, v] : branches) {
    const ExprId mc = f(c);
    const ExprId mv = f(v);
    changed |= mc != c || mv != v;
    out.emplace_back(mc, mv);
  }
  return out;
}

template <class F>
std::vector<std::pair<ExprId, ExprId>> map_branches(const std::vector<std::pair<ExprId, ExprId>>& branches, F&& f) {
  bool changed = false;
  return map_branches(branches, std::forward<F>(f), changed);
}

// `id` with every child c replaced by f(c). Children are mapped in the
// order for_each_child gives them, so the nodes f creates are interned in
// that order. Add and Mul are rebuilt by the canonical constructors, every
// other kind as it stands. When every child maps to itself the result is
// `id` and nothing is interned; leaves never call f.
template <class F>
ExprId map_children(ExprPool& pool, ExprId id, F&& f) {
  const ExprData& n = pool.node(id);  // stays valid while f interns
  bool changed = false;
  switch (n.kind()) {
    case ExprKind::Symbol:
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
      return id;
    case ExprKind::Add: {
      IdList terms = map_ids(n.as<node::Add>().terms, f, changed);
      return changed ? pool.add(std::move(terms)) : id;
    }
    case ExprKind::Mul: {
      IdList factors = map_ids(n.as<node::Mul>().factors, f, changed);
      return changed ? pool.mul(std::move(factors)) : id;
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      const ExprId base = f(p.base);
      const ExprId exp = f(p.exp);
      if (base == p.base && exp == p.exp) return id;
      return pool.intern(node::Pow{base, exp});
    }
    case ExprKind::Func: {
      const auto& fn = n.as<node::Func>();
      IdList args = map_ids(fn.args, f, changed);
      return changed ? pool.intern(node::Func{fn.name, std::move(args)}) : id;
    }
    case ExprKind::Piecewise: {
      const auto& pw = n.as<node::Piecewise>();
      auto branches = map_branches(pw.branches, f, changed);
      const ExprId d = f(pw.default_value);
      if (!changed && d == pw.default_value) return id;
      return pool.intern(node::Piecewise{std::move(branches), d});
    }
    case ExprKind::Predicate: {
      const auto& p = n.as<node::Predicate>();
      IdList args = map_ids(p.args, f, changed);
      return changed ? pool.intern(node::Predicate{p.kind, std::move(args)}) : id;
    }
    case ExprKind::Forall:
    case ExprKind::Exists: {
      const bool forall = n.kind() == ExprKind::Forall;
      const auto [var, body] = forall ? std::pair{n.as<node::Forall>().var, n.as<node::Forall>().body}
                                      : std::pair{n.as<node::Exists>().var, n.as<node::Exists>().body};
      const ExprId mv = f(var);
      const ExprId mb = f(body);
      if (mv == var && mb == body) return id;
      return forall ? pool.intern(node::Forall{mv, mb}) : pool.intern(node::Exists{mv, mb});
    }
    case ExprKind::BigO: {
      const ExprId arg = n.as<node::BigO>().arg;
      const ExprId m = f(arg);
      return m == arg ? id : pool.intern(node::BigO{m});
    }
    case ExprKind::RootSum: {
      const auto& r = n.as<node::RootSum>();
      const ExprId poly = f(r.poly);
      const ExprId var = f(r.var);
      const ExprId body = f(r.body);
      if (poly == r.poly && var == r.var && body == r.body) return id;
      return pool.intern(node::RootSum{poly, var, body});
    }
  }
  return id;
}

// Each distinct node reachable from root, once, depth first without
// recursion (hash-consed expressions can share a node exponentially often
// and nest deeper than the stack). visit(id, node, enter) looks at one node
// and calls enter(c) for each child the walk should go into, the last entered
// being visited first; it returns true to end the walk, and walk_dag then
// returns true. Most visitors enter every child: `node.for_each_child(enter)`.
template <class Visit>
bool walk_dag(const ExprPool& pool, ExprId root, Visit&& visit) {
  SeenIds seen;
  IdStack stack;
  stack.push(root);
  auto enter = [&stack](ExprId c) { stack.push(c); };
  while (!stack.empty()) {
    const ExprId id = stack.pop();
    if (!seen.insert(id)) continue;
    if (visit(id, pool.node(id), enter)) return true;
  }
  return false;
}

// Whether pred(id, node) holds at some node reachable from root through
// arithmetic children (root included), each distinct node tested once: the
// "contains" test of an engine that looks only through arithmetic. Nodes
// are tested in the order a left-to-right recursion meets them, so a pred
// that interns does so in that order.
template <class Pred>
bool any_arith_node(const ExprPool& pool, ExprId root, Pred&& pred) {
  return walk_dag(pool, root, [&](ExprId id, const ExprData& n, auto enter) {
    if (pred(id, n)) return true;
    enter_arith_children_in_order(n, enter);
    return false;
  });
}

namespace detail {
template <class R>
struct MemoSlot {
  using Stored = R;
  static bool keep(const R&) { return true; }
  static const R& stored(const R& r) { return r; }
};
// A failed result is not remembered: the first failure ends the walk anyway,
// and a later walk over the same memo must meet it again.
template <class T, class E>
struct MemoSlot<std::expected<T, E>> {
  using Stored = T;
  static bool keep(const std::expected<T, E>& r) { return r.has_value(); }
  static const T& stored(const std::expected<T, E>& r) { return *r; }
};
}  // namespace detail

// The results of one walk by node id. `get(id, compute)` returns the result
// remembered for id, or compute(id) remembered on the way out; with a result
// type std::expected<T, E> only values are remembered.
template <class R>
class NodeMemo {
  using Slot = detail::MemoSlot<R>;

 public:
  using Stored = typename Slot::Stored;

  template <class Compute>
  R get(ExprId id, Compute&& compute) {
    if (auto it = map_.find(id); it != map_.end()) return R(it->second);
    R r = compute(id);
    if (Slot::keep(r)) map_.emplace(id, Slot::stored(r));
    return r;
  }

  const Stored* find(ExprId id) const {
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : &it->second;
  }
  void put(ExprId id, Stored value) { map_.emplace(id, std::move(value)); }

 private:
  std::unordered_map<ExprId, Stored> map_;
};

// A transform of a whole expression that visits each distinct node once:
// rewrite(walk, id) gives the image of one node and calls walk(child) for
// the images of its children (typically through map_children).
template <class Rewrite>
class MemoRewrite {
 public:
  MemoRewrite(ExprPool& pool, Rewrite rewrite) : pool_(pool), rewrite_(std::move(rewrite)) {}

  ExprId operator()(ExprId id) {
    return memo_.get(id, [this](ExprId i) { return rewrite_(*this, i); });
  }
  // The node rebuilt from the images of its children.
  ExprId children(ExprId id) { return map_children(pool_, id, *this); }
  ExprPool& pool() { return pool_; }

 private:
  ExprPool& pool_;
  Rewrite rewrite_;
  NodeMemo<ExprId> memo_;
};

}  // namespace vantorel::kernel
