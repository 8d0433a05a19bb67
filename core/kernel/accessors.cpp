// Read accessors, small traversals and the depth guard.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {

IdList ExprPool::operands(ExprId id) const {
  const ExprData& n = node(id);
  if (const auto* b = n.get_if<node::BigO>()) return {b->arg};
  return arith_children(id);
}

IdList ExprPool::arith_children(ExprId id) const {
  const ExprData& n = node(id);
  switch (n.kind()) {
    case ExprKind::Add: return n.as<node::Add>().terms;
    case ExprKind::Mul: return n.as<node::Mul>().factors;
    case ExprKind::Func: return n.as<node::Func>().args;
    case ExprKind::Pow: return {n.as<node::Pow>().base, n.as<node::Pow>().exp};
    default: return {};
  }
}

IdList ExprPool::mul_factors(ExprId id) const {
  const auto* m = node(id).get_if<node::Mul>();
  return m ? m->factors : IdList{};
}

IdList ExprPool::factors_of(ExprId id) const {
  const auto* m = node(id).get_if<node::Mul>();
  return m ? m->factors : IdList{id};
}

std::optional<BigRat> ExprPool::as_rational(ExprId id) const {
  const ExprData& n = node(id);
  if (const auto* i = n.get_if<node::Integer>()) return BigRat::raw(i->value, BigInt(1));
  if (const auto* r = n.get_if<node::Rational>()) return r->value;
  return std::nullopt;
}

std::optional<BigInt> ExprPool::as_integer(ExprId id) const {
  const ExprData& n = node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value;
  if (const auto* r = n.get_if<node::Rational>(); r && r->value.den_is_one()) return r->value.num();
  return std::nullopt;
}

std::uint64_t ExprPool::tree_size(ExprId root) const {
  TreeSizeMemo memo;
  return tree_size(root, memo);
}

std::uint64_t ExprPool::tree_size(ExprId root, TreeSizeMemo& memo) const {
  // Memoised by id: the count is a tree count, but a DAG must not cost
  // exponential time to measure. Post-order on an explicit stack: engines
  // size expressions of any depth, far below where recursion would end the
  // thread's stack.
  // Sizes saturate at 2^64 − 1: a shared DAG of modest depth can stand for
  // a tree larger than any counter.
  auto plus = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
  };
  struct Open {
    ExprId id;
    bool expanded;
  };
  std::vector<Open> stack{{root, false}};
  while (!stack.empty()) {
    const Open top = stack.back();
    if (memo.contains(top.id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& n = node(top.id);
    if (!top.expanded) {
      stack.back().expanded = true;
      kernel::for_each_arith_child(n, [&](ExprId c) {
        if (!memo.contains(c)) stack.push_back({c, false});
      });
      continue;
    }
    // Each operand counts itself and what lies below it (a Pow: base and
    // exponent, so 2 more than their sizes).
    std::uint64_t s = 0;
    kernel::for_each_arith_child(n, [&](ExprId c) { s = plus(s, plus(1, memo.at(c))); });
    memo.emplace(top.id, s);
    stack.pop_back();
  }
  return memo.at(root);
}

std::expected<void, DepthLimitError> ExprPool::check_depth(ExprId id) const {
  const std::uint32_t d = depth(id);
  if (d > DepthLimitError::kLimit) return std::unexpected(DepthLimitError{d, DepthLimitError::kLimit});
  return {};
}

std::expected<void, DepthLimitError> ExprPool::check_depth_all(std::span<const ExprId> ids) const {
  for (ExprId id : ids) {
    if (auto r = check_depth(id); !r) return r;
  }
  return {};
}

bool occurs_in(const ExprPool& pool, ExprId root, ExprId target) {
  return kernel::walk_dag(pool, root, [&](ExprId id, const ExprData&, auto enter) {
    if (id == target) return true;
    for (ExprId c : pool.arith_children(id)) enter(c);
    return false;
  });
}

namespace {
// The children of n in which a free occurrence of var is free in n: the body
// of a quantifier or RootSum that binds var is left out.
template <class F>
void free_children(const ExprData& n, ExprId var, F&& f) {
  if (const auto* q = n.get_if<node::Forall>()) {
    if (q->var != var) f(q->body);
  } else if (const auto* q = n.get_if<node::Exists>()) {
    if (q->var != var) f(q->body);
  } else if (const auto* r = n.get_if<node::RootSum>()) {
    f(r->poly);
    if (r->var != var) f(r->body);
  } else {
    n.for_each_child(f);
  }
}
}  // namespace

bool occurs_free(const ExprPool& pool, ExprId root, ExprId var) {
  if (root == var) return true;
  // A number or another symbol, the usual expansion point or bound: nothing
  // lies below it to walk.
  switch (pool.kind(root)) {
    case ExprKind::Symbol:
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
      return false;
    default:
      break;
  }
  // A body where var is bound is never entered, so every node reached is
  // reached in a context where var is free and one visit per node suffices.
  return kernel::walk_dag(pool, root, [&](ExprId id, const ExprData& n, auto enter) {
    if (id == var) return true;
    free_children(n, var, enter);
    return false;
  });
}

bool occurs_free(const ExprPool& pool, ExprId root, ExprId var, std::unordered_map<ExprId, bool>& memo) {
  // Post-order without recursion: a node is judged once its children are.
  // Whether var occurs free in a node does not depend on where the node
  // sits, so one judgement per node serves every later query.
  if (auto it = memo.find(root); it != memo.end()) return it->second;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  IdList children;
  while (!stack.empty()) {
    auto& [id, expanded] = stack.back();
    if (memo.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprId at = id;
    if (at == var) {
      memo.emplace(at, true);
      stack.pop_back();
      continue;
    }
    children.clear();
    free_children(pool.node(at), var, [&](ExprId c) { children.push_back(c); });
    if (!expanded) {
      expanded = true;
      bool known = false;  // a child already known to hold var decides at once
      for (ExprId c : children) {
        auto it = memo.find(c);
        if (it != memo.end() && it->second) known = true;
      }
      if (known) {
        memo.emplace(at, true);
        stack.pop_back();
        continue;
      }
      for (ExprId c : children)
        if (!memo.contains(c)) stack.emplace_back(c, false);
      continue;
    }
    bool occurs = false;
    for (ExprId c : children) occurs = occurs || memo.at(c);
    memo.emplace(at, occurs);
    stack.pop_back();
  }
  return memo.at(root);
}

std::vector<DomainFact> collect_domain_facts(const ExprPool& pool, ExprId root) {
  // Pre-order; a node met again adds nothing new, so each is visited once.
  std::vector<DomainFact> facts;
  auto add = [&](DomainFact f) {
    if (std::find(facts.begin(), facts.end(), f) == facts.end()) facts.push_back(f);
  };
  kernel::walk_dag(pool, root, [&](ExprId id, const ExprData& n, auto enter) {
    if (const auto* s = n.get_if<node::Symbol>()) {
      if (s->domain == Domain::Positive) {
        add({DomainFact::Positive, id});
        add({DomainFact::NonZero, id});
      } else if (s->domain == Domain::NonZero) {
        add({DomainFact::NonZero, id});
      }
      return false;
    }
    // Entered in reverse so that the first child is visited first.
    IdList children;
    n.for_each_child([&](ExprId c) { children.push_back(c); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) enter(*it);
    return false;
  });
  return facts;
}

std::optional<std::string> symbol_name(const ExprPool& pool, ExprId id) {
  if (const auto* s = pool.node(id).get_if<node::Symbol>()) return s->name;
  return std::nullopt;
}

}  // namespace vantorel
