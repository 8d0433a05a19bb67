#pragma once
// A concurrent hash index from 64-bit hashes to 32-bit ids, split into shards.
//
// The map does not own keys: the caller owns the keyed objects (the pool's
// node vector) and supplies an equality test on an id. Each shard is a
// reader-writer lock around an open-addressing table, so lookups of present
// keys run in parallel under read locks and inserts into different shards do
// not contend. Shard choice uses the bits just below the top seven of the
// hash; in-shard probing starts from the low bits.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace vantorel {

class ShardedIdMap {
 public:
  // shard_count must be a power of two greater than 1.
  explicit ShardedIdMap(unsigned shard_count);

  // Default shard count of the process: the smallest power of two that is at
  // least 4 × the processors available to it (computed once).
  static unsigned default_shard_count();

  unsigned shard_count() const noexcept { return static_cast<unsigned>(shards_.size()); }
  unsigned shard_of(std::uint64_t h) const noexcept {
    return static_cast<unsigned>((h << 7) >> shift_);
  }

  // The id stored under h for which eq(id) holds, if any.
  template <class Eq>
  std::optional<std::uint32_t> find(std::uint64_t h, Eq&& eq) const {
    const Shard& s = shards_[shard_of(h)];
    std::shared_lock lock(s.mutex);
    return s.probe(h, eq);
  }

  // Finds the id under h for which eq(id) holds; on a miss calls create()
  // under the shard's write lock, stores the id it returns and returns it.
  // `created` tells which happened. Exceptions from create() leave the map
  // unchanged and the lock released.
  template <class Eq, class Create>
  std::uint32_t find_or_insert(std::uint64_t h, Eq&& eq, Create&& create, bool* created = nullptr) {
    Shard& s = shards_[shard_of(h)];
    {
      std::shared_lock lock(s.mutex);
      if (auto hit = s.probe(h, eq)) {
        if (created) *created = false;
        return *hit;
      }
    }
    std::unique_lock lock(s.mutex);
    if (auto hit = s.probe(h, eq)) {  // another thread inserted it meanwhile
      if (created) *created = false;
      return *hit;
    }
    s.reserve_one();
    const std::uint32_t id = create();
    s.insert(h, id);
    if (created) *created = true;
    return id;
  }

  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t hash;
    std::uint32_t id;
    std::uint32_t used;  // 0 for an empty entry
  };
  struct alignas(64) Shard {
    mutable std::shared_mutex mutex;
    std::vector<Entry> table;  // capacity a power of two (or empty)
    std::size_t count = 0;

    template <class Eq>
    std::optional<std::uint32_t> probe(std::uint64_t h, Eq& eq) const {
      if (table.empty()) return std::nullopt;
      const std::size_t mask = table.size() - 1;
      for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Entry& e = table[i];
        if (!e.used) return std::nullopt;
        if (e.hash == h && eq(e.id)) return e.id;
      }
    }
    void reserve_one();
    void insert(std::uint64_t h, std::uint32_t id);
  };

  std::vector<Shard> shards_;
  unsigned shift_;
};

}  // namespace vantorel
