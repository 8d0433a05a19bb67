// Node equality and hashing, and the interning path of ExprPool.
#include "core/kernel/pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "core/budget/memory.hpp"

namespace vantorel {

namespace {
constexpr std::string_view kDomainNames[kDomainCount] = {
    "Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
struct PredicateInfo {
  std::string_view name, symbol;
};
constexpr PredicateInfo kPredicates[kPredicateKindCount] = {
    {"Lt", "<"},  {"Le", "≤"},  {"Gt", ">"},  {"Ge", "≥"},     {"Eq", "="},        {"Ne", "≠"},
    {"And", "∧"}, {"Or", "∨"},  {"Not", "¬"}, {"True", "True"}, {"False", "False"}};
constexpr std::string_view kKindNames[kExprKindCount] = {
    "Symbol",    "Integer",   "Rational", "Float",  "Add",    "Mul",  "Pow",
    "Func",      "Piecewise", "Predicate", "Forall", "Exists", "BigO", "RootSum"};
}  // namespace

std::string_view domain_name(Domain d) { return kDomainNames[static_cast<int>(d)]; }
std::string_view predicate_kind_name(PredicateKind k) { return kPredicates[static_cast<int>(k)].name; }
std::string_view predicate_kind_symbol(PredicateKind k) {
  return kPredicates[static_cast<int>(k)].symbol;
}
std::string_view expr_kind_name(ExprKind k) { return kKindNames[static_cast<int>(k)]; }

bool node::Float::operator==(const Float& o) const {
  if (value.prec() != o.value.prec()) return false;
  if (value.is_nan() || o.value.is_nan()) return value.is_nan() && o.value.is_nan();
  // +0 and −0 are two nodes: 1/x tells them apart, so one must not stand for
  // the other. Value comparisons (Eq) still find them equal.
  if (mpfr_signbit(value.get()) != mpfr_signbit(o.value.get())) return false;
  return mpfr_equal_p(value.get(), o.value.get()) != 0;
}

namespace {

// An integer as its signed limb count and its limbs: equal values give
// equal words, and no text is made.
// Read in place: a rational's parts are not copied out to be hashed.
[[gnu::always_inline]] inline void hash_bigint(SipHasher13& h, mpz_srcptr z) {
  h.write_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(z->_mp_size)));
  const std::size_t n = mpz_size(z);
  for (std::size_t i = 0; i < n; ++i) h.write_u64(static_cast<std::uint64_t>(mpz_getlimbn(z, i)));
}

// Equal values, compared inline: GMP integers are kept normalised, so equal
// values have equal signed sizes and equal limbs.
bool same_integer(mpz_srcptr a, mpz_srcptr b) {
  if (a->_mp_size != b->_mp_size) return false;
  for (std::size_t i = 0, n = mpz_size(a); i < n; ++i)
    if (a->_mp_d[i] != b->_mp_d[i]) return false;
  return true;
}

}  // namespace

namespace {

// The words of a node: its kind, then its fields. One switch with the
// hasher's writes inlined, as every intern starts here; the byte stream is
// the one integer_view and rational_view write for their numbers.
[[gnu::always_inline]] inline void hash_node(SipHasher13& h, const ExprData& node) {
  h.write_u64(node.index());
  auto ids = [&h](const IdList& v) __attribute__((always_inline)) {
    h.write_u64(v.size());
    for (ExprId c : v) h.write_u32(c.raw);
  };
  switch (node.kind()) {
    case ExprKind::Symbol: {
      const auto& n = *std::get_if<node::Symbol>(&node);
      h.write_str(n.name);
      h.write_u64(static_cast<std::uint64_t>(n.domain));
      h.write_u8(n.commutative ? 1 : 0);
      return;
    }
    case ExprKind::Integer:
      return hash_bigint(h, std::get_if<node::Integer>(&node)->value.get());
    case ExprKind::Rational: {
      mpq_srcptr q = std::get_if<node::Rational>(&node)->value.get();
      hash_bigint(h, mpq_numref(q));
      return hash_bigint(h, mpq_denref(q));
    }
    case ExprKind::Float: {
      const auto& n = *std::get_if<node::Float>(&node);
      h.write_u32(n.value.prec());
      // to_hex_string gives both zeros one text; the sign bit tells them
      // apart, as equality does.
      h.write_str(n.value.to_hex_string());
      h.write_u8(!n.value.is_nan() && mpfr_signbit(n.value.get()) ? 1 : 0);
      return;
    }
    case ExprKind::Add:
      return ids(std::get_if<node::Add>(&node)->terms);
    case ExprKind::Mul:
      return ids(std::get_if<node::Mul>(&node)->factors);
    case ExprKind::Func: {
      const auto& n = *std::get_if<node::Func>(&node);
      h.write_str(n.name);
      return ids(n.args);
    }
    case ExprKind::Predicate: {
      const auto& n = *std::get_if<node::Predicate>(&node);
      h.write_u64(static_cast<std::uint64_t>(n.kind));
      return ids(n.args);
    }
    case ExprKind::Piecewise: {
      const auto& n = *std::get_if<node::Piecewise>(&node);
      h.write_u64(n.branches.size());
      for (auto [c, v] : n.branches) {
        h.write_u32(c.raw);
        h.write_u32(v.raw);
      }
      h.write_u32(n.default_value.raw);
      return;
    }
    case ExprKind::Pow: {
      const auto& n = *std::get_if<node::Pow>(&node);
      h.write_u32(n.base.raw);
      h.write_u32(n.exp.raw);
      return;
    }
    case ExprKind::Forall: {
      const auto& n = *std::get_if<node::Forall>(&node);
      h.write_u32(n.var.raw);
      h.write_u32(n.body.raw);
      return;
    }
    case ExprKind::Exists: {
      const auto& n = *std::get_if<node::Exists>(&node);
      h.write_u32(n.var.raw);
      h.write_u32(n.body.raw);
      return;
    }
    case ExprKind::BigO:
      h.write_u32(std::get_if<node::BigO>(&node)->arg.raw);
      return;
    case ExprKind::RootSum: {
      const auto& n = *std::get_if<node::RootSum>(&node);
      h.write_u32(n.poly.raw);
      h.write_u32(n.var.raw);
      h.write_u32(n.body.raw);
      return;
    }
  }
}

}  // namespace

void ExprData::hash(SipHasher13& h) const { hash_node(h, *this); }

std::string DepthLimitError::message() const {
  return fmt::format(
      "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the "
      "stack",
      depth, limit);
}

void ExprPool::refuse_too_deep(ExprId id) const {
  // What is left to walk when the stack ran out; the whole input is deeper.
  const std::uint32_t depth = std::max<std::uint32_t>(slot(id).depth, 2);
  panic(DepthLimitError{depth, std::min(DepthLimitError::kLimit, depth - 1)}.message());
}

namespace {
std::uint64_t next_pool_serial() {
  static std::atomic<std::uint64_t> next{1};  // 0: the serial of no pool
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

ExprPool::ExprPool()
    : key_(next_random_key()),
      serial_(next_pool_serial()),
      map_(ShardedIdMap::default_shard_count()) {}

ExprPool::~ExprPool() {
  // The numbers' limbs are freed with the thread's tally looked up once for
  // the pool, not once per block.
  memory::LimbRelease release;
  // No node lies at an index not yet handed out.
  const std::uint64_t end = next_index_.load(std::memory_order_relaxed);
  nodes_.destroy_all([&](NodeSlot& s) {
    if (auto* z = std::get_if<node::Integer>(&s.node)) {
      release(z->value.get());
    } else if (auto* q = std::get_if<node::Rational>(&s.node)) {
      release(mpq_numref(q->value.get()));
      release(mpq_denref(q->value.get()));
    }
  }, end);
}

namespace {
// The thread's spare pool block. Both slots are trivially destructible, so
// a pool freed during the thread's exit, after the keeper, still finds them;
// the keeper frees the spare once and closes the slot.
thread_local void* t_spare_pool = nullptr;
thread_local bool t_spare_closed = false;
struct SparePoolKeeper {
  ~SparePoolKeeper() {
    t_spare_closed = true;
    if (void* b = std::exchange(t_spare_pool, nullptr)) ::operator delete(b, std::align_val_t{alignof(ExprPool)});
  }
};
thread_local SparePoolKeeper t_spare_keeper;
}  // namespace

void* ExprPool::operator new(std::size_t size, std::align_val_t align) {
  if (size == sizeof(ExprPool) && align == std::align_val_t{alignof(ExprPool)} && t_spare_pool)
    return std::exchange(t_spare_pool, nullptr);
  return ::operator new(size, align);
}

void ExprPool::operator delete(void* block, std::size_t size, std::align_val_t align) noexcept {
  if (block && size == sizeof(ExprPool) && align == std::align_val_t{alignof(ExprPool)} && !t_spare_pool &&
      !t_spare_closed) {
    (void)&t_spare_keeper;  // its destructor frees the spare when the thread ends
    t_spare_pool = block;
    return;
  }
  ::operator delete(block, align);
}

ExprPool::SmallIntIds::~SmallIntIds() {
  // Most blocks were never made: no call to the allocator for them.
  for (std::uint32_t b = 0; b < kBlocks; ++b)
    if (std::atomic<std::uint32_t>* block = blocks_[b].load(std::memory_order_relaxed); block && !owned(b))
      delete[] block;
}

std::atomic<std::uint32_t>* ExprPool::SmallIntIds::make_block(std::uint32_t b) {
  if (owned(b)) {
    // Cleared with the table; every thread publishes the same block.
    std::atomic<std::uint32_t>* own = own_[b - kFirstOwn];
    std::atomic<std::uint32_t>* seen = nullptr;
    return blocks_[b].compare_exchange_strong(seen, own, std::memory_order_acq_rel) ? own : seen;
  }
  auto* fresh = new std::atomic<std::uint32_t>[kBlock]();
  std::atomic<std::uint32_t>* seen = nullptr;
  if (blocks_[b].compare_exchange_strong(seen, fresh, std::memory_order_acq_rel)) return fresh;
  delete[] fresh;  // another thread made it first
  return seen;
}

std::uint64_t ExprPool::hash_of(const ExprData& n) const {
  SipHasher13 h(key_);
  hash_node(h, n);
  return h.finish();
}

namespace {
constexpr std::uint64_t kIndexBytesPerNode = 32;

// A thread's direct-mapped cache from word-sized fractions to their nodes
// in one pool. Nodes stay until their pool goes, so an entry never goes
// stale while its pool is the cache's; a cache that moves to another pool
// starts a new epoch, and entries of older epochs are misses.
struct WordNumberCache {
  static constexpr unsigned kBits = 11;
  struct Entry {
    std::int64_t num, den;
    std::uint32_t id, epoch;  // epoch 0: never filled
  };
  std::uint64_t pool = 0;
  std::uint32_t epoch = 1;
  Entry entries[std::size_t{1} << kBits] = {};

  static std::size_t slot(std::int64_t num, std::int64_t den) {
    const std::uint64_t h = static_cast<std::uint64_t>(num) * 0x9E3779B97F4A7C15ULL ^
                            static_cast<std::uint64_t>(den) * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::size_t>(h >> (64 - kBits));
  }
  void serve(std::uint64_t serial) {
    if (pool == serial) return;
    pool = serial;
    if (++epoch == 0) {  // after 2^32 moves: forget every epoch at once
      std::fill(std::begin(entries), std::end(entries), Entry{});
      epoch = 1;
    }
  }
};

// On the heap: 48 KiB of static thread storage would be taken by every
// thread of a process that loads this library, used or not. The pointer is
// trivially destructible, so reading it is one thread-local access with no
// guard; the keeper, touched once when the cache is made, frees it at the
// thread's exit and closes the slot, after which a call goes uncached.
constinit thread_local WordNumberCache* t_word_cache = nullptr;
constinit thread_local bool t_word_cache_closed = false;
struct WordCacheKeeper {
  ~WordCacheKeeper() {
    t_word_cache_closed = true;
    delete std::exchange(t_word_cache, nullptr);
  }
};
thread_local WordCacheKeeper t_word_cache_keeper;

// The thread's cache, or null once the thread is ending.
WordNumberCache* word_number_cache() {
  if (WordNumberCache* cache = t_word_cache) [[likely]] return cache;
  if (t_word_cache_closed) return nullptr;
  auto fresh = std::make_unique<WordNumberCache>();
  (void)&t_word_cache_keeper;  // its destructor frees the cache when the thread ends
  return t_word_cache = fresh.release();
}
}  // namespace

ExprPool::SoleWriter::SoleWriter(ExprPool& pool) : held_(pool.map_.hold() ? &pool : nullptr) {
  if (held_) held_->held_counters_ = &thread_counters();
}

ExprPool::SoleWriter::~SoleWriter() {
  if (!held_) return;
  held_->held_counters_ = nullptr;
  held_->map_.release();
}

ExprId ExprPool::intern(ExprData n) {
  // The thread's counters, looked up once for the whole intern.
  ThreadCounters& counters = writer_counters();
  ++counters.interns;
  const std::uint64_t h = hash_of(n);
  auto eq = [&](std::uint32_t id) { return nodes_.get(id)->node == n; };
  // Depth and commutativity from the children's cached slots, read before
  // the shard's lock is taken: the reads may miss the cache. A child that is
  // not a written slot is an id this pool never issued.
  std::uint32_t depth = 0;
  bool commutative = true;
  std::uint64_t children = 0;
  auto measure = [&] {
    auto child = [&](ExprId c) {
      ++children;
      const NodeSlot& s = slot(c);
      depth = std::max(depth, s.depth);
      commutative = commutative && s.commutative;
    };
    if (const auto* rs = n.get_if<node::RootSum>()) {
      child(rs->poly);  // the bound variable is not counted
      child(rs->body);
    } else {
      n.for_each_child(child);
    }
    if (const auto* sym = n.get_if<node::Symbol>()) commutative = sym->commutative;
    // A new Func node learns the id of its name once, here.
    if (auto* f = std::get_if<node::Func>(&n)) f->id = function_id(f->name);
    depth = depth == std::numeric_limits<std::uint32_t>::max() ? depth : depth + 1;
  };
  return ExprId(map_.find_or_insert(h, eq, measure, [&](bool sole) {
    return new_slot(counters, sole, [&] { return std::move(n); }, depth, commutative, children);
  }));
}

template <class Make>
std::uint32_t ExprPool::new_slot(ThreadCounters& counters, bool sole, Make&& make, std::uint32_t depth,
                                 bool commutative, std::uint64_t children) {
  // The only writer of the pool (see ShardedIdMap::find_or_insert) takes
  // the next id and counts the node with plain reads and stores: two locked
  // instructions fewer for every new node of a pool filled by one thread.
  std::uint64_t index = 0;
  if (sole) {
    index = next_index_.load(std::memory_order_relaxed);
    next_index_.store(index + 1, std::memory_order_relaxed);
  } else {
    index = next_index_.fetch_add(1, std::memory_order_relaxed);
  }
  // Ids are 32-bit: refuse growth rather than alias an id.
  if (index > std::numeric_limits<std::uint32_t>::max()) panic(panic_text::kPoolFull);
  const unsigned stripe = thread_stripe(counters, nodes_.kStripes);
  if (sole) nodes_.emplace_as_sole_writer(stripe, index, make, depth, commutative);
  else nodes_.emplace_in_stripe(stripe, index, make, depth, commutative);
  // A new node stays until the pool goes, so it counts against the memory
  // limit of the call that made it: its slot, its child list and its share
  // of the index (a word per entry at most half full, grown by doubling).
  // Big numbers inside it are GMP's and counted there.
  memory::charge(counters, sizeof(NodeSlot) + children * sizeof(ExprId) + kIndexBytesPerNode);
  return static_cast<std::uint32_t>(index);
}

// The hash is the one hash_of gives the built node, so a number interned
// from a view and the same number interned whole are one node.
template <class Eq, class Make>
ExprId ExprPool::intern_number(std::uint64_t h, Eq&& eq, Make&& make) {
  ThreadCounters& counters = writer_counters();
  ++counters.interns;
  return ExprId(map_.find_or_insert(h, [&](std::uint32_t id) { return eq(nodes_.get(id)->node); },
                                    [&](bool sole) {
                                      return new_slot(counters, sole, [&] { return make(counters); }, 1, true, 0);
                                    }));
}

namespace {
mp_limb_t word_magnitude(std::int64_t v) { return v < 0 ? 0 - static_cast<mp_limb_t>(v) : static_cast<mp_limb_t>(v); }
std::uint64_t word_size(std::int64_t v) { return static_cast<std::uint64_t>(std::int64_t{v < 0 ? -1 : v > 0 ? 1 : 0}); }
static_assert(GMP_LIMB_BITS == 64, "a word is one limb");
}  // namespace

// The words hash_bigint writes for the GMP integer of v: its signed limb
// count and its one limb (none for 0).
[[gnu::always_inline]] inline void ExprPool::hash_word(SipHasher13& h, std::int64_t v) {
  h.write_u64(word_size(v));
  if (v != 0) h.write_u64(word_magnitude(v));
}

ExprId ExprPool::integer_word(std::int64_t v) {
  SipHasher13 h(key_);
  h.write_u64(static_cast<std::uint64_t>(ExprKind::Integer));
  hash_word(h, v);
  return intern_number(
      h.finish(),
      [v](const ExprData& n) {
        const auto* z = n.get_if<node::Integer>();
        return z && mpz_cmp_si(z->value.get(), v) == 0;
      },
      [v](ThreadCounters& counters) {
        ExprData n(std::in_place_type<node::Integer>);
        memory::set_word(counters, std::get<node::Integer>(n).value.get(), v);
        return n;
      });
}

ExprId ExprPool::integer_view(mpz_srcptr v) {
  if (mpz_cmp_si(v, -kSmallInt) >= 0 && mpz_cmp_si(v, kSmallInt) <= 0)
    return integer(static_cast<std::int32_t>(mpz_get_si(v)));
  SipHasher13 h(key_);
  h.write_u64(static_cast<std::uint64_t>(ExprKind::Integer));
  hash_bigint(h, v);
  return intern_number(
      h.finish(),
      [v](const ExprData& n) {
        const auto* z = n.get_if<node::Integer>();
        return z && same_integer(z->value.get(), v);
      },
      [v](ThreadCounters&) {
        ExprData n(std::in_place_type<node::Integer>);
        mpz_set(std::get<node::Integer>(n).value.get(), v);
        return n;
      });
}

ExprId ExprPool::rational_view(mpz_srcptr num, mpz_srcptr den) {
  if (mpz_sgn(den) == 0) panic(panic_text::kDivisionByZero);
  if (mpz_cmp_ui(den, 1) == 0) return integer_view(num);
  SipHasher13 h(key_);
  h.write_u64(static_cast<std::uint64_t>(ExprKind::Rational));
  hash_bigint(h, num);
  hash_bigint(h, den);
  return intern_number(
      h.finish(),
      [num, den](const ExprData& n) {
        const auto* q = n.get_if<node::Rational>();
        return q && same_integer(mpq_numref(q->value.get()), num) && same_integer(mpq_denref(q->value.get()), den);
      },
      [num, den](ThreadCounters&) {
        ExprData n(std::in_place_type<node::Rational>);
        mpq_ptr q = std::get<node::Rational>(n).value.get();
        mpz_set(mpq_numref(q), num);
        mpz_set(mpq_denref(q), den);
        return n;
      });
}

ExprId ExprPool::word_rational(std::int64_t num, std::int64_t den) {
  if (den == 1 && num >= -kSmallInt && num <= kSmallInt) return integer(static_cast<std::int32_t>(num));
  // A pool of a few hundred nodes holds few numbers to find again, and its
  // index answers in about the time the cache takes to be looked up (a call
  // in a shared library) and missed: a pool made for one call asks for
  // each of its numbers once, and all would miss.
  WordNumberCache* cache = next_index_.load(std::memory_order_relaxed) < kWordCacheFrom ? nullptr : word_number_cache();
  WordNumberCache::Entry* e = nullptr;
  if (cache) [[likely]] {
    cache->serve(serial_);
    e = &cache->entries[WordNumberCache::slot(num, den)];
    if (e->epoch == cache->epoch && e->num == num && e->den == den) {
      ++interns_on_thread();  // found again, as by a probe of the index
      return ExprId(e->id);
    }
  }
  if (den == 0) panic(panic_text::kDivisionByZero);
  // Hashed and compared from the words, as rational_view hashes the
  // same number from its limbs; the GMP numbers are made only for a new node.
  ExprId id;
  if (den == 1) {
    id = integer_word(num);
  } else {
    SipHasher13 h(key_);
    h.write_u64(static_cast<std::uint64_t>(ExprKind::Rational));
    hash_word(h, num);
    hash_word(h, den);
    id = intern_number(
        h.finish(),
        [num, den](const ExprData& n) {
          const auto* q = n.get_if<node::Rational>();
          return q && mpz_cmp_si(mpq_numref(q->value.get()), num) == 0 &&
                 mpz_cmp_si(mpq_denref(q->value.get()), den) == 0;
        },
        [num, den](ThreadCounters& counters) {
          ExprData n(std::in_place_type<node::Rational>);
          mpq_ptr q = std::get<node::Rational>(n).value.get();
          memory::set_word(counters, mpq_numref(q), num);
          memory::set_word(counters, mpq_denref(q), den);
          return n;
        });
  }
  if (e) *e = {num, den, id.raw, cache->epoch};
  return id;
}

}  // namespace vantorel
