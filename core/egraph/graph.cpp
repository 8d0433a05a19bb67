/*
 * Stores e-nodes in parallel arrays indexed by id and groups them into equivalence classes with a
 * union-find. Each node starts as its own class, so one id serves for both. A hash table over
 * constructor and canonical arguments makes add() return an existing class for a known term.
 * unite() merges two classes but only queues the nodes whose arguments went stale; rebuild()
 * repairs them, which may trigger more merges. Call rebuild() after unions and before
 * build_index() or any reader that needs canonical arguments.
 */
#include "core/egraph/graph.hpp"

#include <algorithm>
#include <utility>

namespace vantorel::egraph::detail {
namespace {

inline std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  __uint128_t p = static_cast<__uint128_t>(h ^ w) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

}  // namespace

// Table sizes are powers of two, since probing masks the hash with size - 1.
EGraph::EGraph(std::uint64_t hash_seed) : seed_(hash_seed | 1) { memo_.assign(64, kEmpty); }

void EGraph::add_shape(NodeShape shape) {
  shapes_.push_back(std::move(shape));
  index_.resize(shapes_.size());
}

std::uint64_t EGraph::hash_of(std::uint32_t ctor, const std::uint64_t* args) const {
  std::uint64_t h = mix(seed_, ctor);
  for (std::uint32_t i = 0, n = shapes_[ctor].arity; i < n; ++i) h = mix(h, args[i] + i);
  return h ^ (h >> 31);
}

std::uint32_t EGraph::find(std::uint32_t x) {
  while (parent_[x] != x) {
    // With the chain 5 -> 3 -> 2 -> 0, find(5) links 5 to 2 and continues from 2, so later lookups
    // are shorter.
    parent_[x] = parent_[parent_[x]];  // path halving
    x = parent_[x];
  }
  return x;
}

void EGraph::canonicalise(std::uint32_t ctor, std::uint64_t* args) {
  const NodeShape& s = shapes_[ctor];
  for (std::uint32_t i = 0; i < s.arity; ++i)
    if (s.class_arg[i]) args[i] = find(static_cast<std::uint32_t>(args[i]));
}

std::uint32_t EGraph::add(std::uint32_t ctor, std::span<const std::uint64_t> args) {
  scratch_.assign(args.begin(), args.end());
  canonicalise(ctor, scratch_.data());
  std::uint64_t h = hash_of(ctor, scratch_.data());
  // The stored node may belong to a class merged since, hence the find(). While repairs are
  // pending, an equal node may still be filed under stale arguments and be missed; repair() later
  // retires one of the two.
  if (std::uint32_t m = memo_find(h, ctor, scratch_.data()); m != kEmpty) return find(m);

  auto n = static_cast<std::uint32_t>(ctor_.size());
  ctor_.push_back(ctor);
  offset_.push_back(static_cast<std::uint32_t>(args_.size()));
  args_.insert(args_.end(), scratch_.begin(), scratch_.end());
  hash_.push_back(h);
  flags_.push_back(0);
  parent_.push_back(n);
  classes_.emplace_back();
  classes_[n].nodes.push_back(n);
  const NodeShape& s = shapes_[ctor];
  // A node such as f(x, x) is listed twice under x until tidy() removes the repeat.
  for (std::uint32_t i = 0; i < s.arity; ++i)
    if (s.class_arg[i]) classes_[scratch_[i]].parents.push_back(n);
  memo_insert(n);
  ++class_count_;
  ++version_;
  return n;
}

bool EGraph::unite(std::uint32_t a, std::uint32_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return false;
  // The class with the longer lists stays root, so each node moves O(log n)
  // times; ties go to the older id so the outcome never depends on hashing.
  std::size_t wa = classes_[a].nodes.size() + classes_[a].parents.size();
  std::size_t wb = classes_[b].nodes.size() + classes_[b].parents.size();
  std::uint32_t root = (wa > wb || (wa == wb && a < b)) ? a : b;
  std::uint32_t child = root == a ? b : a;
  parent_[child] = root;
  EClass moved = std::move(classes_[child]);
  classes_[child] = EClass{};
  EClass& r = classes_[root];
  r.nodes.insert(r.nodes.end(), moved.nodes.begin(), moved.nodes.end());
  // Nodes that point at the absorbed class now hold a stale id.
  pending_.insert(pending_.end(), moved.parents.begin(), moved.parents.end());
  r.parents.insert(r.parents.end(), moved.parents.begin(), moved.parents.end());
  dirty_.push_back(root);
  --class_count_;
  ++version_;
  return true;
}

void EGraph::repair(std::uint32_t n) {
  if (flags_[n] & kDead) return;
  // Must come before the hash changes, because memo_erase() finds the slot through the old one.
  if (flags_[n] & kInMemo) memo_erase(n);
  std::uint64_t* a = args_.data() + offset_[n];
  canonicalise(ctor_[n], a);
  hash_[n] = hash_of(ctor_[n], a);
  std::uint32_t m = memo_find(hash_[n], ctor_[n], a);
  if (m == kEmpty) {
    memo_insert(n);
    return;
  }
  // Congruent to a live node: merge the classes and retire the duplicate.
  flags_[n] |= kDead;
  ++dead_count_;
  // Queued explicitly because unite() marks nothing when both nodes already share a class, and the
  // dead node would stay listed.
  dirty_.push_back(find(n));
  unite(m, n);
}

void EGraph::tidy(std::uint32_t c) {
  EClass& k = classes_[c];
  std::erase_if(k.nodes, [&](std::uint32_t n) { return is_dead(n); });
  std::sort(k.nodes.begin(), k.nodes.end(), [&](std::uint32_t x, std::uint32_t y) {
    return ctor_[x] != ctor_[y] ? ctor_[x] < ctor_[y] : x < y;
  });
  std::erase_if(k.parents, [&](std::uint32_t n) { return is_dead(n); });
  std::sort(k.parents.begin(), k.parents.end());
  k.parents.erase(std::unique(k.parents.begin(), k.parents.end()), k.parents.end());
}

void EGraph::rebuild() {
  while (!pending_.empty()) {
    std::vector<std::uint32_t> todo;
    // repair() can append to pending_, so the batch is swapped out before it is walked. The loop
    // ends because only a real merge queues more work, and each one lowers the class count.
    todo.swap(pending_);
    for (std::uint32_t n : todo) repair(n);
  }
  std::vector<std::uint32_t> dirty;
  dirty.swap(dirty_);
  // Recorded roots may have been absorbed since. If 9 went into 4, {9, 4} becomes {4}.
  for (auto& c : dirty) c = find(c);
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  for (std::uint32_t c : dirty) tidy(c);
}

void EGraph::build_index() {
  for (auto& list : index_) list.clear();
  for (std::uint32_t n = 0; n < ctor_.size(); ++n)
    if (!is_dead(n)) index_[ctor_[n]].push_back(n);
}

// ---- hash-cons table ---------------------------------------------------------

std::uint32_t EGraph::memo_find(std::uint64_t h, std::uint32_t ctor, const std::uint64_t* args) const {
  const std::size_t mask = memo_.size() - 1;
  const std::uint32_t arity = shapes_[ctor].arity;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    std::uint32_t s = memo_[i];
    if (s == kEmpty) return kEmpty;
    // Tombstones are skipped, not treated as the end, and are tested before `s` is used as a node
    // id.
    if (s == kTomb || hash_[s] != h || ctor_[s] != ctor) continue;
    if (std::equal(args, args + arity, args_.data() + offset_[s])) return s;
  }
}

void EGraph::memo_insert(std::uint32_t n) {
  // Tombstones count as used, so at least half the slots stay empty and probing ends. A table of
  // 64 grows when 32 are used, since 33 * 2 exceeds 64.
  if ((memo_used_ + 1) * 2 > memo_.size()) memo_grow();
  const std::size_t mask = memo_.size() - 1;
  std::size_t i = hash_[n] & mask;
  while (memo_[i] != kEmpty && memo_[i] != kTomb) i = (i + 1) & mask;
  if (memo_[i] == kEmpty) ++memo_used_;
  memo_[i] = n;
  flags_[n] |= kInMemo;
}

void EGraph::memo_erase(std::uint32_t n) {
  const std::size_t mask = memo_.size() - 1;
  std::size_t i = hash_[n] & mask;
  while (memo_[i] != n) i = (i + 1) & mask;
  // An empty slot here would cut off entries that were placed further along the same probe run.
  memo_[i] = kTomb;
  flags_[n] &= static_cast<std::uint8_t>(~kInMemo);
}

void EGraph::memo_grow() {
  std::size_t live = 0;
  for (std::uint32_t s : memo_)
    if (s != kEmpty && s != kTomb) ++live;
  std::size_t cap = 64;
  while (cap < 4 * (live + 1)) cap *= 2;
  std::vector<std::uint32_t> old(cap, kEmpty);
  old.swap(memo_);
  memo_used_ = 0;
  const std::size_t mask = memo_.size() - 1;
  for (std::uint32_t s : old) {
    if (s == kEmpty || s == kTomb) continue;
    std::size_t i = hash_[s] & mask;
    while (memo_[i] != kEmpty) i = (i + 1) & mask;
    memo_[i] = s;
    ++memo_used_;
  }
}

std::uint64_t EGraph::held_bytes() const {
  // Counts capacity rather than size, since reserved memory is held as well.
  auto bytes = [](const auto& v) -> std::uint64_t { return v.capacity() * sizeof(v[0]); };
  std::uint64_t total = bytes(shapes_) + bytes(ctor_) + bytes(offset_) + bytes(hash_) + bytes(flags_) + bytes(args_) +
                        bytes(parent_) + bytes(classes_) + bytes(memo_) + bytes(pending_) + bytes(dirty_) +
                        bytes(index_) + bytes(scratch_);
  for (const EClass& c : classes_) total += bytes(c.nodes) + bytes(c.parents);
  for (const auto& nodes : index_) total += bytes(nodes);
  return total;
}

}  // namespace vantorel::egraph::detail
