// Union-find classes of the conditional pass, congruence closure over them,
// and extraction of the rebuilt expression.
#include "core/simplify/congruence.hpp"

#include <algorithm>
#include <functional>

#include "core/kernel/visit.hpp"
#include "core/runtime/stack.hpp"

namespace vantorel::conditional {

// ---- union-find ---------------------------------------------------------------------

ExprId UnionFind::find(ExprId id) {
  ExprId root = id;
  for (;;) {
    auto it = parent_.find(root);
    if (it == parent_.end() || it->second == root) break;
    root = it->second;
  }
  // Full path compression: everything met on the way now points at the root.
  ExprId cur = id;
  while (cur != root) {
    auto it = parent_.find(cur);
    const ExprId next = it->second;
    it->second = root;
    cur = next;
  }
  return root;
}

void UnionFind::make_set(ExprId id) { parent_.try_emplace(id, id); }

void UnionFind::merge_into(ExprId a, ExprId b) {
  const ExprId ra = find(a);
  const ExprId rb = find(b);
  if (ra != rb) parent_.insert_or_assign(ra, rb);
}

void UnionFind::merge_by_min(ExprId a, ExprId b) {
  const ExprId lo = find(std::min(a, b));
  const ExprId hi = find(std::max(a, b));
  if (lo != hi) parent_.insert_or_assign(hi, lo);
}

// ---- node set -----------------------------------------------------------------------

void collect_nodes(ExprId id, const ExprPool& pool, NodeSet& nodes) {
  // Pre-order with an explicit stack; children are pushed in reverse so they
  // come off in order, which gives the same insertion order as recursion.
  IdList stack{id};
  while (!stack.empty()) {
    const ExprId cur = stack.back();
    stack.pop_back();
    if (!nodes.insert(cur)) continue;
    const ExprData& n = pool.node(cur);
    if (n.kind() == ExprKind::RootSum) continue;
    const std::size_t mark = stack.size();
    n.for_each_child([&](ExprId c) { stack.push_back(c); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

ColoredClasses build_classes(ExprId root, const ExprPool& pool) {
  ColoredClasses classes;
  collect_nodes(root, pool, classes.nodes);
  for (ExprId id : classes.nodes.list()) {
    classes.base.make_set(id);
    classes.colored.make_set(id);
  }
  return classes;
}

// ---- congruence closure -------------------------------------------------------------

namespace {

// Only these kinds can be congruent to a node other than themselves: two
// equal symbols or integers are one node in a hash-consing pool.
const IdList* compound_children(const ExprData& n) {
  switch (n.kind()) {
    case ExprKind::Add: return &n.as<node::Add>().terms;
    case ExprKind::Mul: return &n.as<node::Mul>().factors;
    case ExprKind::Func: return &n.as<node::Func>().args;
    default: return nullptr;
  }
}

bool congruence_kind(const ExprData& n) { return kernel::is_arith_kind(n.kind()); }

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h;
}

// A hash of the node with its children read as roots of U: congruent nodes
// hash alike (the converse is checked by `congruent`).
std::uint64_t signature(const ExprData& n, UnionFind& u) {
  std::uint64_t h = mix(0, static_cast<std::uint64_t>(n.kind()));
  if (const auto* p = n.get_if<node::Pow>()) {
    h = mix(h, u.find(p->base).raw);
    return mix(h, u.find(p->exp).raw);
  }
  if (const auto* f = n.get_if<node::Func>()) h = mix(h, std::hash<std::string>{}(f->name));
  const IdList& kids = *compound_children(n);
  h = mix(h, kids.size());
  for (ExprId c : kids) h = mix(h, u.find(c).raw);
  return h;
}

bool same_roots(const IdList& a, const IdList& b, UnionFind& u) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (u.find(a[i]) != u.find(b[i])) return false;
  }
  return true;
}

// Children by position only: sums whose terms agree after reordering are not
// congruent.
bool congruent(const ExprData& left, const ExprData& right, UnionFind& u) {
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case ExprKind::Symbol: return left.as<node::Symbol>() == right.as<node::Symbol>();
    case ExprKind::Integer: return left.as<node::Integer>() == right.as<node::Integer>();
    case ExprKind::Add: return same_roots(left.as<node::Add>().terms, right.as<node::Add>().terms, u);
    case ExprKind::Mul:
      return same_roots(left.as<node::Mul>().factors, right.as<node::Mul>().factors, u);
    case ExprKind::Pow: {
      const auto& a = left.as<node::Pow>();
      const auto& b = right.as<node::Pow>();
      return u.find(a.base) == u.find(b.base) && u.find(a.exp) == u.find(b.exp);
    }
    case ExprKind::Func: {
      const auto& a = left.as<node::Func>();
      const auto& b = right.as<node::Func>();
      return a.name == b.name && same_roots(a.args, b.args, u);
    }
    default: return false;
  }
}

}  // namespace

unsigned congruence_closure(ColoredClasses& classes, const ExprPool& pool, bool colored_flag) {
  const IdList k = classes.nodes.list();
  if (k.empty()) return 0;
  UnionFind& u = classes.pick(colored_flag);
  unsigned passes = 0;
  for (unsigned pass = 0; pass < kMaxCongruencePasses; ++pass) {
    ++passes;
    bool changed = false;
    // Candidates by signature, in list order, taken at the start of the pass.
    // A merge later in the pass can make a node congruent under a signature it
    // is not filed under; the merge marks the pass as changed, so the next
    // pass, which files every node anew, finds it.
    std::unordered_map<std::uint64_t, IdList> by_signature;
    for (ExprId j : k) {
      const ExprData& n = pool.node(j);
      if (congruence_kind(n)) by_signature[signature(n, u)].push_back(j);
    }
    for (ExprId i : k) {
      const ExprId r = u.find(i);
      const ExprData& left = pool.node(r);
      if (!congruence_kind(left)) continue;
      auto bucket = by_signature.find(signature(left, u));
      if (bucket == by_signature.end()) continue;
      for (ExprId j : bucket->second) {
        if (j == r || u.find(j) == r) continue;
        if (!congruent(left, pool.node(j), u)) continue;
        if (colored_flag) {
          if (classes.colored.find(r) == classes.colored.find(j)) continue;
          classes.colored.merge_by_min(r, j);
        } else {
          if (classes.base.find(r) == classes.base.find(j)) continue;
          classes.base.merge_by_min(r, j);
          classes.colored.merge_by_min(r, j);
        }
        changed = true;
      }
    }
    if (!changed) break;
  }
  return passes;
}

// ---- extraction ---------------------------------------------------------------------

namespace {

class Extractor {
 public:
  Extractor(ColoredClasses& classes, ExprPool& pool, bool colored_flag, ExtractState& state)
      : u_(classes.pick(colored_flag)), pool_(pool), state_(state) {}

  // One class through the stack guard: on this thread while its limits
  // allow, else on a fresh segment while this thread waits.
  ExprId guarded(ExprId id) {
    return runtime::guarded([&] { return one(id); });
  }

 private:
  ExprId one(ExprId id) {
    const ExprId r = u_.find(id);
    if (state_.in_progress.contains(r)) {
      ++state_.cuts;
      return r;
    }
    if (auto it = state_.finished.find(r); it != state_.finished.end()) return it->second;
    if (state_.visits >= state_.visit_limit) {
      ++state_.cuts;  // a partial answer must not be remembered above it
      return r;
    }
    ++state_.visits;
    const std::uint64_t cuts_before = state_.cuts;
    state_.in_progress.insert(r);
    const ExprId result = rebuild(r);
    state_.in_progress.erase(r);
    // Without a cut below it the result does not depend on the path it was
    // reached by (the classes reachable from r hold no cycle and none of the
    // roots on any path that reaches r), so it stands for every later visit.
    if (state_.cuts == cuts_before) state_.finished.emplace(r, result);
    return result;
  }

  IdList all(const IdList& ids) { return kernel::map_ids(ids, [this](ExprId c) { return guarded(c); }); }

  ExprId rebuild(ExprId r) {
    const ExprData& n = pool_.node(r);
    switch (n.kind()) {
      case ExprKind::Add: {
        IdList terms = all(n.as<node::Add>().terms);
        if (terms.empty()) return pool_.integer(0);
        if (terms.size() == 1) return terms[0];
        return pool_.add(std::move(terms));
      }
      case ExprKind::Mul: {
        IdList factors = all(n.as<node::Mul>().factors);
        if (factors.empty()) return pool_.integer(1);
        if (factors.size() == 1) return factors[0];
        return pool_.mul(std::move(factors));
      }
      case ExprKind::Pow: {
        const auto p = n.as<node::Pow>();
        const ExprId b = guarded(p.base);
        const ExprId e = guarded(p.exp);
        return b == p.base && e == p.exp ? r : pool_.pow(b, e);
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        IdList args = all(f.args);
        // Interning the same parts again would only find r.
        return args == f.args ? r : pool_.func(f.name, std::move(args));
      }
      case ExprKind::Piecewise: {
        const auto& pw = n.as<node::Piecewise>();
        auto branches = kernel::map_branches(pw.branches, [this](ExprId c) { return guarded(c); });
        const ExprId d = guarded(pw.default_value);
        return pool_.piecewise(std::move(branches), d);
      }
      case ExprKind::Predicate: {
        const auto& p = n.as<node::Predicate>();
        IdList args = all(p.args);
        return args == p.args ? r : pool_.predicate(p.kind, std::move(args));
      }
      case ExprKind::Forall: {
        const auto q = n.as<node::Forall>();
        const ExprId v = guarded(q.var);
        const ExprId body = guarded(q.body);
        return pool_.forall(v, body);
      }
      case ExprKind::Exists: {
        const auto q = n.as<node::Exists>();
        const ExprId v = guarded(q.var);
        const ExprId body = guarded(q.body);
        return pool_.exists(v, body);
      }
      case ExprKind::BigO: return pool_.big_o(guarded(n.as<node::BigO>().arg));
      case ExprKind::RootSum: {
        const auto s = n.as<node::RootSum>();
        const ExprId poly = guarded(s.poly);
        const ExprId var = guarded(s.var);
        const ExprId body = guarded(s.body);
        return pool_.intern(node::RootSum{poly, var, body});
      }
      default:  // Symbol, Integer, Rational, Float
        return r;
    }
  }

  UnionFind& u_;
  ExprPool& pool_;
  ExtractState& state_;
};

}  // namespace

ExprId extract(ColoredClasses& classes, ExprId id, ExprPool& pool, bool colored_flag,
               ExtractState& state) {
  return Extractor(classes, pool, colored_flag, state).guarded(id);
}

ExprId extract(ColoredClasses& classes, ExprId id, ExprPool& pool, bool colored_flag) {
  ExtractState state;
  return extract(classes, id, pool, colored_flag, state);
}

}  // namespace vantorel::conditional
