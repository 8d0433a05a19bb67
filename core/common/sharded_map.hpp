#pragma once
// A concurrent hash index from 64-bit hashes to 32-bit ids, split into shards.
//
// The map does not own keys: the caller owns the keyed objects (the pool's
// node vector) and supplies an equality test on an id. Shard choice uses the
// bits just below the top seven of the hash; in-shard probing is linear from a
// position mixed from the hash's high half.
//
// Lookups take no lock. Entries are only ever added, each one 64-bit word
// (a 32-bit tag from the hash and the id) published with a release store, and
// a table that is outgrown is retired but kept until the map is destroyed, so
// a reader can always finish probing the table it started on. A reader that
// races with a growth may miss a just-added entry; that only sends it to the
// insert path, which takes the shard's lock and probes again. Writers of one
// shard are serialised by its mutex; writers of different shards never meet.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/common/spin_mutex.hpp"

namespace vantorel {

class ShardedIdMap {
 public:
  // shard_count must be a power of two greater than 1.
  explicit ShardedIdMap(unsigned shard_count);
  ~ShardedIdMap();
  ShardedIdMap(const ShardedIdMap&) = delete;
  ShardedIdMap& operator=(const ShardedIdMap&) = delete;

  // Default shard count of the process: the smallest power of two that is at
  // least 4 × the processors available to it (computed once).
  static unsigned default_shard_count();

  unsigned shard_count() const noexcept { return static_cast<unsigned>(shard_total_); }
  unsigned shard_of(std::uint64_t h) const noexcept {
    return static_cast<unsigned>((h << 7) >> shift_);
  }

  // The id stored under h for which eq(id) holds, if any.
  template <class Eq>
  std::optional<std::uint32_t> find(std::uint64_t h, Eq&& eq) const {
    return shards_[shard_of(h)].probe(h, eq);
  }

  // Finds the id under h for which eq(id) holds; on a miss calls create()
  // under the shard's lock, stores the id it returns and returns it.
  // `created` tells which happened. An exception from create() leaves the
  // map unchanged and the lock released.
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
    Shard& s = shards_[shard_of(h)];
    const std::uint64_t tag = tag_of(h);
    const Table* t = s.table.load(std::memory_order_acquire);
    Spot first = t ? s.seek(tag, eq, t, t->start(tag)) : Spot{};
    if (first.hit) {
      if (created) *created = false;
      return *first.hit;
    }
    prepare();
    std::lock_guard lock(s.mutex);
    // Entries are added only under this lock, each on the first empty slot
    // of its probe sequence. In the same table, an entry for this key added
    // meanwhile can only lie at or after the empty slot the first probe
    // stopped on: the probe goes on from there instead of from the start.
    t = s.table.load(std::memory_order_relaxed);
    Spot again = !t ? Spot{} : t == first.table ? s.seek(tag, eq, t, first.pos) : s.seek(tag, eq, t, t->start(tag));
    if (again.hit) {  // another thread inserted it meanwhile
      if (created) *created = false;
      return *again.hit;
    }
    const bool grown = s.reserve_one();
    const std::uint32_t id = create();
    if (grown || !again.table) {
      s.insert(h, id);
    } else {
      s.insert_at(again.pos, tag, id);
    }
    if (created) *created = true;
    return id;
  }

  std::size_t size() const;

 private:
  // An entry is (tag << 32) | id; 0 marks an empty slot (tags are never 0).
  static std::uint64_t tag_of(std::uint64_t h) noexcept { return (h >> 32) | 1; }

  struct Table {
    std::size_t mask;
    unsigned shift;  // 64 − log2(capacity)
    std::unique_ptr<std::atomic<std::uint64_t>[]> slots;
    explicit Table(std::size_t capacity);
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
    alignas(64) SpinMutex mutex;       // serialises writers (short sections)
    std::size_t count = 0;             // guarded by mutex
    std::vector<std::unique_ptr<Table>> tables;  // current and retired, guarded by mutex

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
    void insert(std::uint64_t h, std::uint32_t id);
    // Stores the entry on the empty slot `pos` of the current table.
    void insert_at(std::size_t pos, std::uint64_t tag, std::uint32_t id);
  };

  std::unique_ptr<Shard[]> shards_;
  std::size_t shard_total_;
  unsigned shift_;
};

}  // namespace vantorel
