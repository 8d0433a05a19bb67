#pragma once
// A concurrent hash index from 64-bit hashes to 32-bit ids, split into shards.
//
// The map does not own keys: the caller owns the keyed objects (the pool's
// node vector) and supplies an equality test on an id. Shard choice uses the
// bits just below the top seven of the hash; in-shard probing is linear from a
// position mixed from the hash's high half.
//
// A map starts on one shard of its own and spreads over its full count of
// shards once that one holds kSpreadAt entries, or as soon as a writer has to
// wait for its lock. Most maps (one per pool, and most pools are made for one
// call on one thread) never spread, and a shard's first table, lock and
// bookkeeping would otherwise be allocated dozens of times for a handful of
// entries; a map that does spread pays one pass over at most kSpreadAt
// entries, once, and has the full count of writer locks from then on, so
// threads that fill one map together meet on one lock only until the first
// of them waits.
//
// Lookups take no lock. Entries are only ever added, each one 64-bit word
// (a 32-bit tag from the hash and the id) published with a release store, and
// a table that is outgrown, or the first shard once the map has spread, is
// retired but kept until the map is destroyed, so a reader can always finish
// probing the table it started on. A reader that races with a growth may miss
// a just-added entry; that only sends it to the insert path, which takes the
// shard's lock and probes again. Writers of one shard are serialised by its
// mutex; writers of different shards never meet. The spreading happens under
// the first shard's lock, and a writer that took that lock after it finds the
// shard retired and starts again on the spread shards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "core/common/spin_mutex.hpp"

namespace vantorel {

class ShardedIdMap {
 public:
  // Entries on the first shard at which the map spreads.
  static constexpr std::size_t kSpreadAt = 2048;
  static constexpr unsigned kMaxShards = 1u << 16;
  // Slots of the first shard's first table: a pool made for one call holds
  // some dozens of nodes, which then take no regrowth at all.
  static constexpr std::uint32_t kFirstCapacity = 128;

  // shard_count must be a power of two from 1 to kMaxShards.
  explicit ShardedIdMap(unsigned shard_count);
  ~ShardedIdMap();
  ShardedIdMap(const ShardedIdMap&) = delete;
  ShardedIdMap& operator=(const ShardedIdMap&) = delete;

  // Default shard count of the process: the smallest power of two that is at
  // least 4 × the processors available to it (computed once).
  static unsigned default_shard_count();

  // The shards of the spread map, and the one of them that takes hash h.
  unsigned shard_count() const noexcept { return shard_total_; }
  unsigned shard_of(std::uint64_t h) const noexcept {
    return static_cast<unsigned>(h >> shift_) & (shard_total_ - 1);
  }
  // Whether the map has left its first shard.
  bool spread() const noexcept { return wide_.load(std::memory_order_acquire) != nullptr; }

  // A run of inserts by one thread under one lock. hold() takes the first
  // shard's lock for the calling thread and keeps it until release(): the
  // thread's inserts meanwhile lock nothing and run as the only writer.
  // False (and nothing held) when the map has spread, whose inserts take
  // the lock of their own shard, or when this thread holds it already (the
  // outer hold releases it). Every other writer of the map waits meanwhile,
  // so a run must be short and must not wait on another thread that writes
  // this map. The map does not spread during a run: release() spreads it
  // when the first shard filled up.
  bool hold();
  void release() noexcept;
  // Whether the calling thread holds the map (hold()).
  bool held_here() const noexcept {
    const std::uintptr_t holder = holder_.load(std::memory_order_relaxed);
    return holder != 0 && holder == this_thread_tag();
  }

  // The id stored under h for which eq(id) holds, if any.
  template <class Eq>
  std::optional<std::uint32_t> find(std::uint64_t h, Eq&& eq) const {
    return shard_for(h).probe(h, eq);
  }

  // Finds the id under h for which eq(id) holds; on a miss calls create()
  // under the shard's lock, stores the id it returns and returns it.
  // `created` tells which happened. An exception from create() leaves the
  // map unchanged and the lock released. A create that takes a bool is told
  // whether it runs as the only writer of the whole map: under the first
  // shard's lock before the map spread, when every writer of every key
  // waits on that one lock. Words that only new entries write (a counter of
  // them) then need no atomic read-modify-write: each such writer sees the
  // last one's stores through the lock, and the writers after the spread
  // see them through the release that publishes the spread shards.
  template <class Eq, class Create>
  std::uint32_t find_or_insert(std::uint64_t h, Eq&& eq, Create&& create, bool* created = nullptr) {
    return find_or_insert(h, eq, [] {}, create, created);
  }
  // The same, calling prepare() once the lock-free probe has missed and
  // before the shard's lock is taken: work that a new entry needs but that
  // reads nothing the lock guards belongs there, out of the critical section.
  template <class Eq, class Prepare, class Create>
  std::uint32_t find_or_insert(std::uint64_t h, Eq&& eq, Prepare&& prepare, Create&& create,
                               bool* created = nullptr) {
    Shard* s = &shard_for(h);
    const std::uint64_t tag = tag_of(h);
    const Table* t = s->table.load(std::memory_order_acquire);
    Spot first = t ? s->seek(tag, eq, t, t->start(tag)) : Spot{};
    if (first.hit) {
      if (created) *created = false;
      return *first.hit;
    }
    prepare();
    if (held_here()) [[unlikely]] {
      // This thread holds the first shard's lock (hold()), so no entry was
      // added since the probe: the new one goes on the empty slot it
      // stopped on, unless the table grows.
      const bool grown = first_.reserve_one();
      std::uint32_t id = 0;
      if constexpr (std::is_invocable_v<Create&, bool>) {
        id = create(true);
      } else {
        id = create();
      }
      if (grown || !first.table) {
        first_.insert(h, id);
      } else {
        first_.insert_at(first.pos, tag, id);
      }
      if (created) *created = true;
      return id;
    }
    std::unique_lock lock(s->mutex, std::try_to_lock);
    // A writer that waits on the first shard is the sign that several
    // threads fill this map: it spreads then, whatever its size.
    const bool waited = !lock.owns_lock();
    if (waited) lock.lock();
    if (s->retired) [[unlikely]] {
      // The map spread while this writer waited: its shard is now another.
      lock.unlock();
      s = &shard_for(h);
      lock = std::unique_lock(s->mutex);
      first = Spot{};
    }
    // Entries are added only under this lock, each on the first empty slot
    // of its probe sequence. In the same table, an entry for this key added
    // meanwhile can only lie at or after the empty slot the first probe
    // stopped on: the probe goes on from there instead of from the start.
    t = s->table.load(std::memory_order_relaxed);
    Spot again = !t ? Spot{} : t == first.table ? s->seek(tag, eq, t, first.pos) : s->seek(tag, eq, t, t->start(tag));
    if (again.hit) {  // another thread inserted it meanwhile
      if (created) *created = false;
      return *again.hit;
    }
    const bool grown = s->reserve_one();
    std::uint32_t id = 0;
    if constexpr (std::is_invocable_v<Create&, bool>) {
      id = create(s == &first_);
    } else {
      id = create();
    }
    if (grown || !again.table) {
      s->insert(h, id);
    } else {
      s->insert_at(again.pos, tag, id);
    }
    if (s == &first_ && (waited || first_.count >= kSpreadAt) && shard_total_ > 1) [[unlikely]] spread_out();
    if (created) *created = true;
    return id;
  }

  std::size_t size() const;

 private:
  // The calling thread's pointer to its own thread block: one register
  // read, never 0, and distinct for threads alive at once.
  static std::uintptr_t this_thread_tag() noexcept {
    return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
  }

  // An entry is (tag << 32) | id; 0 marks an empty slot (tags are never 0).
  static std::uint64_t tag_of(std::uint64_t h) noexcept { return (h >> 32) | 1; }

  struct Table {
    std::size_t mask;
    unsigned shift;  // 64 − log2(capacity)
    std::atomic<std::uint64_t>* slots;
    bool owns_slots;  // false for the map's own first table
    // The table this one replaced, kept for readers still probing it.
    std::unique_ptr<Table> older;
    // A table of `capacity` empty slots on the heap.
    explicit Table(std::size_t capacity);
    // A table over `capacity` empty slots that outlive it.
    Table(std::atomic<std::uint64_t>* slots, std::size_t capacity);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table();
    // The first probe position depends on the tag alone, so a growing table
    // can re-place entries without the full hash.
    std::size_t start(std::uint64_t tag) const noexcept {
      return static_cast<std::size_t>((tag * 0x9E3779B97F4A7C15ULL) >> shift);
    }
  };

  // Where a probe ended: the entry found, or the empty slot it stopped on.
  struct Spot {
    std::optional<std::uint32_t> hit;
    const Table* table = nullptr;
    std::size_t pos = 0;
  };

  struct alignas(64) Shard {
    // Every lookup reads the table pointer; every insert writes the mutex
    // and the count. On one cache line, inserts on one thread would keep
    // evicting the line from every other thread's lookups.
    std::atomic<Table*> table{nullptr};
    alignas(64) mutable SpinMutex mutex;  // serialises writers (short sections)
    std::size_t count = 0;             // guarded by mutex
    bool retired = false;              // guarded by mutex: the map has spread past it
    std::uint32_t first_capacity = 16;  // of the shard's first table
    std::unique_ptr<Table> owned;      // the current table, owning the retired ones

    template <class Eq>
    std::optional<std::uint32_t> probe(std::uint64_t h, Eq& eq) const {
      const Table* t = table.load(std::memory_order_acquire);
      if (!t) return std::nullopt;
      const std::uint64_t tag = tag_of(h);
      return seek(tag, eq, t, t->start(tag)).hit;
    }
    // Linear probing in t from position `from` to the key or an empty slot.
    template <class Eq>
    Spot seek(std::uint64_t tag, Eq& eq, const Table* t, std::size_t from) const {
      for (std::size_t i = from;; i = (i + 1) & t->mask) {
        const std::uint64_t e = t->slots[i].load(std::memory_order_acquire);
        if (e == 0) return Spot{std::nullopt, t, i};
        const auto id = static_cast<std::uint32_t>(e);
        if ((e >> 32) == tag && eq(id)) return Spot{id, t, i};
      }
    }
    // Makes room for one more entry; true when that took a new table.
    bool reserve_one();
    // A table of at least `capacity` slots holding the current entries,
    // made current.
    void regrow(std::size_t capacity);
    void insert(std::uint64_t h, std::uint32_t id);
    // Stores the entry on the empty slot `pos` of the current table.
    void insert_at(std::size_t pos, std::uint64_t tag, std::uint32_t id);
  };

  const Shard& shard_for(std::uint64_t h) const noexcept {
    const Shard* wide = wide_.load(std::memory_order_acquire);
    return wide ? wide[shard_of(h)] : first_;
  }
  Shard& shard_for(std::uint64_t h) noexcept {
    Shard* wide = wide_.load(std::memory_order_acquire);
    return wide ? wide[shard_of(h)] : first_;
  }
  // Moves the entries of the first shard onto the full count of shards and
  // retires it; called under its lock. Out of memory, the map stays on the
  // first shard, which is as correct, and tries again on a later insert.
  void spread_out() noexcept;

  // The first shard's first table lives in the map itself: a map made for
  // one call (a pool of some dozens of nodes) then allocates nothing for its
  // index, and a request of this size would often make the allocator sweep
  // its free lists first. A first shard that outgrows it moves on to heap
  // tables and keeps this one, like every retired table, for readers still
  // probing it.
  std::atomic<std::uint64_t> first_slots_[kFirstCapacity];  // empty: C++20 value-initialises
  Table first_table_{first_slots_, kFirstCapacity};
  Shard first_;
  std::atomic<Shard*> wide_{nullptr};  // owned: the spread shards, once made
  // this_thread_tag() of the thread that holds the first shard (hold()),
  // else 0. Only the holder stores its own tag and clears it, so a thread
  // reads its own tag here exactly while it holds the map.
  std::atomic<std::uintptr_t> holder_{0};
  unsigned shard_total_;
  unsigned shift_;  // 57 − log2(shard_total_): the shard bits lie below the top seven
};

}  // namespace vantorel
