#pragma once
// The equalities the conditional rewriting pass records between subterms of
// one expression: a node set and two union-find structures, `base` (equal
// without assumptions) and `colored` (equal under the assumed facts, always a
// superset of `base`), with congruence closure and extraction of a rebuilt
// expression. Everything here lives for one pass on one thread.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::conditional {

// Child → parent links. An id that is not a key is the root of its own
// singleton class. Entries are inserted or overwritten, never removed; there
// are no ranks: the merge operation chosen decides which root survives.
class UnionFind {
 public:
  // The root of `id`, pointing every id met on the way straight at it. An id
  // that is not a key is returned as it is and nothing is inserted.
  ExprId find(ExprId id);
  // Makes `id` a key of its own (no change when it is one already).
  void make_set(ExprId id);
  // Points a's root at b's root: the class of `b` keeps its representative.
  void merge_into(ExprId a, ExprId b);
  // Points the root of the larger id at the root of the smaller id.
  void merge_by_min(ExprId a, ExprId b);
  bool contains(ExprId id) const { return parent_.contains(id); }
  std::size_t size() const { return parent_.size(); }

 private:
  std::unordered_map<ExprId, ExprId> parent_;
};

// A set of ids that remembers insertion order, which is the order the pass
// visits its rule sites and congruence candidates in.
class NodeSet {
 public:
  bool insert(ExprId id) {
    if (!seen_.insert(id).second) return false;
    order_.push_back(id);
    return true;
  }
  bool contains(ExprId id) const { return seen_.contains(id); }
  const std::vector<ExprId>& list() const { return order_; }
  std::size_t size() const { return order_.size(); }

 private:
  std::unordered_set<ExprId> seen_;
  std::vector<ExprId> order_;
};

struct ColoredClasses {
  UnionFind base;
  UnionFind colored;
  NodeSet nodes;

  UnionFind& pick(bool colored_flag) { return colored_flag ? colored : base; }
};

// Adds `id` and, when it was new, its children (pre-order, children in
// order; a RootSum's parts are not entered) to `nodes`. Iterative, so any
// depth is safe.
void collect_nodes(ExprId id, const ExprPool& pool, NodeSet& nodes);
// The node set of `root` with every node a singleton class in both structures.
ColoredClasses build_classes(ExprId root, const ExprPool& pool);

inline constexpr unsigned kMaxCongruencePasses = 16;
// Merges classes whose nodes agree once children are read as class roots:
// with the flag clear in `base` (each merge repeated in `colored`), with it
// set in `colored` alone. Stops after a pass without a merge or after 16.
// Returns the number of passes run.
unsigned congruence_closure(ColoredClasses& classes, const ExprPool& pool, bool colored_flag);

// ---- extraction -------------------------------------------------------------------
// The most class roots one top-level extraction rebuilds. Finished roots are
// remembered, so an acyclic record needs one visit per reachable class; only
// records with many cut cycles come near this. Past it, a root is returned
// as it stands, which is still a member of its class.
inline constexpr std::uint64_t kExtractVisitLimit = std::uint64_t{1} << 22;

// The state of one top-level extraction.
struct ExtractState {
  std::unordered_set<ExprId> in_progress;      // roots on the current path
  std::unordered_map<ExprId, ExprId> finished;  // root → its rebuilt form
  std::uint64_t cuts = 0;                       // cycles cut so far
  std::uint64_t visits = 0;                     // roots rebuilt so far
  std::uint64_t visit_limit = kExtractVisitLimit;
};

// The expression that replaces every subterm of `id` by the node at the root
// of its class, recursively, interned in the pool (sums and products through
// the pool's constructors). A root met again on its own path is returned
// as it is. Runs on stack segments when the recursion gets deep.
ExprId extract(ColoredClasses& classes, ExprId id, ExprPool& pool, bool colored_flag,
               ExtractState& state);
// With a fresh state.
ExprId extract(ColoredClasses& classes, ExprId id, ExprPool& pool, bool colored_flag);

}  // namespace vantorel::conditional
