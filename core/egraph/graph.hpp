#pragma once
// The e-graph: hash-consed e-nodes, a union-find over e-class ids and
// congruence closure by deferred rebuilding.
//
// An e-node is a constructor and a fixed number of 64-bit arguments: the id
// of an e-class for datatype-sorted arguments, the bits of the value for i64
// and the interned-string number for String. Every new node gets a fresh id,
// which is also the id of the one-node class it starts in, so "class of node
// n" is find(n).
//
// Between `rebuild` calls the graph may be dirty: unions are recorded and the
// parents of merged classes queued, and hash-cons lookups may miss a
// congruent node. `rebuild` restores the invariants (every live node has
// canonical arguments, no two live nodes are equal, congruent nodes share a
// class). Search runs only on a rebuilt graph.
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::egraph::detail {

// What the graph needs to know of a constructor.
struct NodeShape {
  std::uint32_t arity = 0;
  std::vector<bool> class_arg;  // argument i holds an e-class id
};

class EGraph {
 public:
  explicit EGraph(std::uint64_t hash_seed);

  // Declares constructor number shapes.size(); ids are dense from 0.
  void add_shape(NodeShape shape);

  // The class of the node (ctor, args), adding the node when it is new.
  // Class arguments may be any ids; they are canonicalised first.
  std::uint32_t add(std::uint32_t ctor, std::span<const std::uint64_t> args);
  // Merges the classes of a and b; true when they were distinct.
  bool unite(std::uint32_t a, std::uint32_t b);
  std::uint32_t find(std::uint32_t id);
  void rebuild();
  bool is_clean() const { return pending_.empty() && dirty_.empty(); }

  // ---- reading (on a rebuilt graph) ----------------------------------------
  std::size_t ids_issued() const { return ctor_.size(); }
  std::size_t live_nodes() const { return ctor_.size() - dead_count_; }
  std::size_t class_count() const { return class_count_; }
  bool is_dead(std::uint32_t n) const { return (flags_[n] & kDead) != 0; }
  std::uint32_t ctor(std::uint32_t n) const { return ctor_[n]; }
  std::span<const std::uint64_t> args(std::uint32_t n) const {
    return {args_.data() + offset_[n], shapes_[ctor_[n]].arity};
  }
  const NodeShape& shape(std::uint32_t ctor) const { return shapes_[ctor]; }
  // The live nodes of a canonical class, sorted by constructor then id.
  std::span<const std::uint32_t> class_nodes(std::uint32_t c) const { return classes_[c].nodes; }
  // The live nodes of a constructor, in id order (see build_index).
  std::span<const std::uint32_t> nodes_of(std::uint32_t ctor) const { return index_[ctor]; }
  void build_index();
  // Changes whenever a node is added or two classes merge.
  std::uint64_t version() const { return version_; }
  // Bytes the graph's tables hold (capacities, the lists of every class
  // included): what the memory limit must see of a growing graph.
  std::uint64_t held_bytes() const;

 private:
  static constexpr std::uint8_t kDead = 1;    // a duplicate of a congruent node
  static constexpr std::uint8_t kInMemo = 2;  // present in the hash-cons table
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::uint32_t kTomb = 0xFFFFFFFEu;

  struct EClass {
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> parents;  // nodes that have this class as an argument
  };

  std::uint64_t hash_of(std::uint32_t ctor, const std::uint64_t* args) const;
  void canonicalise(std::uint32_t ctor, std::uint64_t* args);
  void repair(std::uint32_t n);
  void tidy(std::uint32_t c);

  // Open-addressing hash-cons table of node ids, keyed by node content.
  std::uint32_t memo_find(std::uint64_t h, std::uint32_t ctor, const std::uint64_t* args) const;
  void memo_insert(std::uint32_t n);
  void memo_erase(std::uint32_t n);
  void memo_grow();

  std::uint64_t seed_;
  std::vector<NodeShape> shapes_;
  // Per node id.
  std::vector<std::uint32_t> ctor_;
  std::vector<std::uint32_t> offset_;
  std::vector<std::uint64_t> hash_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint64_t> args_;
  // Per class id (the same numbering).
  std::vector<std::uint32_t> parent_;
  std::vector<EClass> classes_;
  std::size_t class_count_ = 0;
  std::size_t dead_count_ = 0;

  std::vector<std::uint32_t> memo_;
  std::size_t memo_used_ = 0;  // live entries plus tombstones

  std::vector<std::uint32_t> pending_;  // nodes whose arguments may be stale
  std::vector<std::uint32_t> dirty_;    // classes whose lists need tidying
  std::vector<std::vector<std::uint32_t>> index_;
  std::vector<std::uint64_t> scratch_;
  std::uint64_t version_ = 0;
};

}  // namespace vantorel::egraph::detail
