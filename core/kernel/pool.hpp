#pragma once
// ExprPool: the hash-consing store of every expression.
//
// Each structurally distinct node is stored once and named by its ExprId.
// Engines hold ids and read nodes through the pool; nodes never change and
// are freed only with the pool. Every operation is safe from any number of
// threads at once: reads are lock-free, interning takes one shard lock.
//
// Constructors canonicalise only as documented: `add` and `mul` flatten and
// sort by id (ids follow the pool's history, not content), rationals are put
// in lowest terms; nothing else is simplified.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/panic.hpp"
#include "core/common/segmented_vector.hpp"
#include "core/common/sharded_map.hpp"
#include "core/common/siphash.hpp"
#include "core/common/thread_counters.hpp"
#include "core/kernel/expr.hpp"
#include "core/runtime/stack_room.hpp"

namespace vantorel {

// Refusal of the depth guard: the node's cached depth exceeds the limit.
struct DepthLimitError {
  static constexpr std::uint32_t kLimit = 2048;
  std::uint32_t depth = 0;
  std::uint32_t limit = kLimit;
  std::string message() const;
};

struct PoolFileError;  // core/kernel/poolfile.hpp

// Node to replacement, for ExprPool::subs.
using SubstMap = std::unordered_map<ExprId, ExprId>;

// An assumed fact about an expression: kind 0 non-zero, 1 positive.
struct DomainFact {
  enum Kind : std::uint8_t { NonZero = 0, Positive = 1 };
  Kind kind;
  ExprId expr;
  bool operator==(const DomainFact&) const = default;
};

class ExprPool {
 public:
  ExprPool();
  ExprPool(const ExprPool&) = delete;
  ExprPool& operator=(const ExprPool&) = delete;
  ~ExprPool();

  // A pool made on the heap for one call and dropped again (every call from
  // Python that makes its own) reuses the block of the last pool this
  // thread freed: an aligned block of this size is otherwise a large,
  // aligned request to the allocator, which costs more than a small call.
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* block, std::size_t size, std::align_val_t align) noexcept;

  // Longest list that flattening may produce before it is abandoned.
  static constexpr std::size_t kFlattenCap = 131072;

  // ---- storage -------------------------------------------------------------
  // The id of the equal node already stored, or of `node` newly appended.
  // No canonicalisation happens here.
  ExprId intern(ExprData node);
  ExprData get(ExprId id) const { return node(id); }
  // The stored node; the reference stays valid for the pool's lifetime.
  // Every recursion over an expression reads its nodes here, so this is
  // where one that is about to overflow the thread's stack stops: with the
  // depth guard's refusal (a Panic whose text is DepthLimitError's).
  const ExprData& node(ExprId id) const {
    if (runtime::stack_nearly_full()) [[unlikely]] refuse_too_deep(id);
    return slot(id).node;
  }
  template <class F> decltype(auto) with_node(ExprId id, F&& f) const { return f(node(id)); }
  std::uint32_t depth(ExprId id) const { return slot(id).depth; }
  bool is_commutative(ExprId id) const { return slot(id).commutative; }
  // Read from the slot without the stack check of node(): a kind alone
  // opens no recursion (every accessor of children goes through node()),
  // and the check is a lookup of thread-local storage, a call in a shared
  // library, on a path that engines take for most nodes they look at.
  ExprKind kind(ExprId id) const { return slot(id).node.kind(); }
  // Number of nodes whose writing has completed.
  std::uint64_t len() const { return nodes_.written(); }
  // Calls of intern made by this thread in any pool, found or new: a
  // measure of work that does not depend on what a pool already holds.
  static std::uint64_t& interns_on_thread() { return thread_counters().interns; }
  bool contains(ExprId id) const { return nodes_.get(id.raw) != nullptr; }
  // The hash of a node under this pool's key.
  std::uint64_t hash_of(const ExprData& node) const;
  unsigned shard_count() const { return map_.shard_count(); }
  // Test hook: makes the next new node take id `next` (skipping the ids in
  // between), so the 2^32-node limit can be reached without 2^32 nodes.
  void skip_ids_for_testing(std::uint64_t next) { next_index_.store(next); }

  // While one lives, the thread that made it is the pool's only writer: its
  // interns take no lock and reuse the thread's counters looked up here,
  // once, where each intern would otherwise take the index's lock and look
  // them up again. Interns from other threads wait until it ends, so it
  // wraps a short run of constructors that waits on no other thread (the
  // few dozen nodes of one answer). Where the index has spread (a large
  // pool, or one written by several threads) nothing is held, and the run
  // interns as usual; a writer inside another one on the same thread joins
  // it. Ids and nodes are the ones the same calls make without it.
  class SoleWriter {
   public:
    explicit SoleWriter(ExprPool& pool);
    SoleWriter(const SoleWriter&) = delete;
    SoleWriter& operator=(const SoleWriter&) = delete;
    ~SoleWriter();

   private:
    ExprPool* held_;  // null: nothing held
  };

  // ---- constructors --------------------------------------------------------
  ExprId symbol(std::string_view name, Domain domain = Domain::Real);
  ExprId integer(std::int32_t v);
  ExprId integer_i64(std::int64_t v);
  ExprId integer_big(BigInt v);
  ExprId rational(std::int32_t num, std::int32_t den);
  ExprId rational_i64_i32(std::int64_t num, std::int32_t den);
  ExprId rational_i64(std::int64_t num, std::int64_t den);
  ExprId rational_big(BigInt num, BigInt den);
  ExprId rational_neg_big(const BigInt& num, BigInt den);
  // An Integer when the denominator is exactly 1 as given, else a Rational.
  ExprId from_big_rational(BigRat value);
  // The Integer node of v, and the Rational node of num/den, read in place:
  // a node found again costs a hash and a probe, and nothing is copied
  // unless the node is new. num/den must be in lowest terms with den > 0
  // (the caller has reduced it); den = 1 gives the Integer node, den = 0 panics.
  ExprId integer_view(mpz_srcptr v);
  ExprId rational_view(mpz_srcptr num, mpz_srcptr den);
  // The same for word-sized parts (num/den in lowest terms, den > 0). The
  // nodes found are remembered per thread, so asking again for a number
  // made recently costs a table lookup in the thread's cache: exact
  // engines hand back many word-sized fractions, often the same ones.
  ExprId word_rational(std::int64_t num, std::int64_t den);
  // The binary64 value rounded to nearest at `prec` bits.
  ExprId float_(double value, std::uint32_t prec);
  ExprId float_big(BigFloat value);
  ExprId add(IdList terms);
  ExprId mul(IdList factors);
  ExprId pow(ExprId base, ExprId exp);
  ExprId func(std::string_view name, IdList args);
  ExprId piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId default_value);
  ExprId predicate(PredicateKind kind, IdList args);
  ExprId lt(ExprId a, ExprId b) { return predicate(PredicateKind::Lt, {a, b}); }
  ExprId le(ExprId a, ExprId b) { return predicate(PredicateKind::Le, {a, b}); }
  ExprId gt(ExprId a, ExprId b) { return predicate(PredicateKind::Gt, {a, b}); }
  ExprId ge(ExprId a, ExprId b) { return predicate(PredicateKind::Ge, {a, b}); }
  ExprId pred_eq(ExprId a, ExprId b) { return predicate(PredicateKind::Eq, {a, b}); }
  ExprId pred_ne(ExprId a, ExprId b) { return predicate(PredicateKind::Ne, {a, b}); }
  ExprId pred_and(IdList args) { return predicate(PredicateKind::And, std::move(args)); }
  ExprId pred_or(IdList args) { return predicate(PredicateKind::Or, std::move(args)); }
  ExprId pred_not(ExprId a) { return predicate(PredicateKind::Not, {a}); }
  ExprId pred_true() { return predicate(PredicateKind::True, {}); }
  ExprId pred_false() { return predicate(PredicateKind::False, {}); }
  ExprId forall(ExprId var, ExprId body);
  ExprId exists(ExprId var, ExprId body);
  ExprId big_o(ExprId order_term);
  ExprId pi() { return symbol("pi", Domain::Real); }
  ExprId imaginary_unit() { return symbol("I", Domain::Complex); }
  ExprId pos_infinity() { return symbol("∞", Domain::Positive); }

  bool is_pi(ExprId id) const;
  bool is_imaginary_unit(ExprId id) const;

  // Splices nested nodes of `kind` (Add or Mul) into the list, left to right;
  // returns the list unchanged when nothing is nested or when the result
  // would exceed kFlattenCap ids.
  IdList flatten_args(IdList ids, ExprKind kind) const;

  // ---- accessors -----------------------------------------------------------
  IdList operands(ExprId id) const;
  IdList arith_children(ExprId id) const;
  IdList mul_factors(ExprId id) const;
  IdList factors_of(ExprId id) const;
  std::optional<BigRat> as_rational(ExprId id) const;
  // The integer an Integer node holds, or a Rational node with denominator
  // 1 (pool.rational(6, 2) is the Rational node 3/1, a node apart from the
  // Integer 3 but the same number); none for any other node.
  std::optional<BigInt> as_integer(ExprId id) const;
  std::uint64_t tree_size(ExprId id) const;
  // The same with a memo kept by the caller across several ids, so that
  // sizing many expressions that share subterms costs each node once.
  using TreeSizeMemo = std::unordered_map<ExprId, std::uint64_t>;
  std::uint64_t tree_size(ExprId id, TreeSizeMemo& memo) const;

  // ---- substitution (subst.hpp) ------------------------------------------
  ExprId subs(ExprId expr, const SubstMap& map);
  ExprId fold_conditions(ExprId expr);

  // ---- pool files (poolfile.hpp) -------------------------------------------
  std::expected<void, PoolFileError> checkpoint(const std::string& target) const;
  // A null pool when no file exists at the path.
  static std::expected<std::unique_ptr<ExprPool>, PoolFileError> load_from(const std::string& path);

  // ---- identity ------------------------------------------------------------
  // Never reused within the process, unlike the address a later pool may
  // take: a cache of facts about this pool's (immutable) nodes tells its
  // pool by this.
  std::uint64_t serial() const { return serial_; }

  // ---- depth guard ---------------------------------------------------------
  std::expected<void, DepthLimitError> check_depth(ExprId id) const;
  std::expected<void, DepthLimitError> check_depth_all(std::span<const ExprId> ids) const;

 private:
  struct NodeSlot {
    // The node make() returns, built in its slot: a rational is not moved
    // on the way, and moving one allocates (a GMP rational always holds a
    // denominator limb).
    template <class Make>
    NodeSlot(Make&& make, std::uint32_t d, bool c) : node(make()), depth(d), commutative(c) {}
    ExprData node;
    std::uint32_t depth;
    bool commutative;
  };
  [[noreturn]] [[gnu::cold]] void refuse_too_deep(ExprId id) const;
  // The counters of the calling thread, which interns update.
  ThreadCounters& writer_counters() { return map_.held_here() ? *held_counters_ : thread_counters(); }
  // The Integer node of a word, hashed from the word as hash_of hashes the
  // node, and built only when it is new.
  ExprId integer_word(std::int64_t v);
  static void hash_word(SipHasher13& h, std::int64_t v);
  // Stores the node make() returns, which the map did not hold, and returns
  // its index; `sole`: the caller is the pool's only writer for now.
  template <class Make>
  std::uint32_t new_slot(ThreadCounters& counters, bool sole, Make&& make, std::uint32_t depth,
                         bool commutative, std::uint64_t children);
  // Interns a number node under hash h: eq(id) tells whether node id is it,
  // make(counters) builds it when it is new.
  template <class Eq, class Make>
  ExprId intern_number(std::uint64_t h, Eq&& eq, Make&& make);
  const NodeSlot& slot(ExprId id) const {
    const NodeSlot* s = nodes_.get(id.raw);
    if (!s) panic(panic_text::kIdOutOfRange);
    return *s;
  }

  // Ids of the integers −kSmallInt..kSmallInt once interned, stored as id + 1
  // (0: not yet). Small integers are most of the numbers engines build. The
  // table comes in blocks made on first use: most pools touch a few dozen
  // integers near 0, and a pool made for one call would otherwise clear the
  // whole table for them.
  static constexpr std::int32_t kSmallInt = 1024;
  // Pools with fewer nodes than this make their word-sized numbers without
  // the thread's cache of them (word_rational).
  static constexpr std::uint64_t kWordCacheFrom = 256;
  class SmallIntIds {
   public:
    SmallIntIds() = default;
    SmallIntIds(const SmallIntIds&) = delete;
    SmallIntIds& operator=(const SmallIntIds&) = delete;
    ~SmallIntIds();
    // The cell of v, for −kSmallInt <= v <= kSmallInt.
    std::atomic<std::uint32_t>& operator[](std::int32_t v) {
      const auto i = static_cast<std::uint32_t>(v + kSmallInt);
      std::atomic<std::uint32_t>* block = blocks_[i / kBlock].load(std::memory_order_acquire);
      if (!block) [[unlikely]] block = make_block(i / kBlock);
      return block[i % kBlock];
    }

   private:
    static constexpr std::uint32_t kBlock = 64;
    static constexpr std::uint32_t kBlocks = (2 * kSmallInt + 1 + kBlock - 1) / kBlock;
    // The two blocks around 0 (−64..63), which nearly every pool touches,
    // are the table's own: a pool made for one call then allocates no
    // block, and clearing them costs less than two requests to the
    // allocator and their frees.
    static constexpr std::uint32_t kFirstOwn = static_cast<std::uint32_t>(kSmallInt) / kBlock - 1;
    static constexpr std::uint32_t kOwnBlocks = 2;
    static bool owned(std::uint32_t b) { return b - kFirstOwn < kOwnBlocks; }
    std::atomic<std::uint32_t>* make_block(std::uint32_t b);
    std::atomic<std::atomic<std::uint32_t>*> blocks_[kBlocks] = {};
    std::atomic<std::uint32_t> own_[kOwnBlocks][kBlock] = {};
  };
  SmallIntIds small_ints_;

  SipKey key_;
  // Never reused within the process: a thread's cache of word-sized
  // numbers (word_rational) belongs to one pool at a time and tells its
  // pool by this, never by the address, which a later pool may reuse.
  const std::uint64_t serial_;
  ShardedIdMap map_;
  // The holder's counters while a SoleWriter holds the index; read only by
  // the holder.
  ThreadCounters* held_counters_ = nullptr;
  SegmentedVector<NodeSlot> nodes_;
  // On a cache line of its own: every new node takes an index from it.
  alignas(64) std::atomic<std::uint64_t> next_index_{0};
};

// True when id equals target or target occurs below id through Add, Mul,
// Func arguments or a Pow's base and exponent (other kinds are not searched).
bool occurs_in(const ExprPool& pool, ExprId id, ExprId target);

// True when `var` occurs free in `root`, through every kind of node: under a
// Forall, Exists or RootSum that binds it, it does not count. Each distinct
// node is looked at once.
bool occurs_free(const ExprPool& pool, ExprId root, ExprId var);

// DomainFacts of the Positive and NonZero symbols, in order of first appearance.
std::vector<DomainFact> collect_domain_facts(const ExprPool& pool, ExprId root);

// The name of a Symbol node as it stands; nullopt for any other node. (The
// Lean texts print names through lean::symbol_name, which refuses names Lean
// would misread.)
std::optional<std::string> symbol_name(const ExprPool& pool, ExprId id);

}  // namespace vantorel
