#include "core/common/sharded_map.hpp"

#include <sched.h>

#include <bit>
#include <thread>
#include <vector>

#include "core/common/panic.hpp"

namespace vantorel {

ShardedIdMap::ShardedIdMap(unsigned shard_count)
    : shard_total_(shard_count), shift_(57 - static_cast<unsigned>(std::countr_zero(shard_count))) {
  if (shard_count == 0 || !std::has_single_bit(shard_count) || shard_count > kMaxShards)
    panic("ShardedIdMap: the shard count must be a power of two from 1 to 65536");
  first_.first_capacity = kFirstCapacity;
  // Nothing else can see the map yet; release keeps the rule that a table
  // is only ever published by a release store.
  first_.table.store(&first_table_, std::memory_order_release);
}

ShardedIdMap::~ShardedIdMap() { delete[] wide_.load(std::memory_order_relaxed); }

unsigned ShardedIdMap::default_shard_count() {
  static const unsigned count = [] {
    unsigned cpus = 1;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      cpus = static_cast<unsigned>(CPU_COUNT(&set));
    } else if (unsigned hc = std::thread::hardware_concurrency(); hc != 0) {
      cpus = hc;
    }
    if (cpus == 0) cpus = 1;
    return std::min(std::bit_ceil(4 * cpus), kMaxShards);
  }();
  return count;
}

bool ShardedIdMap::hold() {
  if (held_here() || spread()) return false;
  first_.mutex.lock();
  if (first_.retired) {  // the map spread while this thread waited
    first_.mutex.unlock();
    return false;
  }
  holder_.store(this_thread_tag(), std::memory_order_relaxed);
  return true;
}

void ShardedIdMap::release() noexcept {
  holder_.store(0, std::memory_order_relaxed);
  if (first_.count >= kSpreadAt && shard_total_ > 1) spread_out();
  first_.mutex.unlock();
}

std::size_t ShardedIdMap::size() const {
  const Shard* wide = wide_.load(std::memory_order_acquire);
  if (!wide && held_here()) return first_.count;
  if (!wide) {
    std::lock_guard lock(first_.mutex);
    // Spread meanwhile: the entries are counted on the spread shards.
    if (!first_.retired) return first_.count;
    wide = wide_.load(std::memory_order_acquire);
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < shard_total_; ++i) {
    std::lock_guard lock(wide[i].mutex);
    n += wide[i].count;
  }
  return n;
}

ShardedIdMap::Table::Table(std::size_t capacity)
    : mask(capacity - 1),
      shift(static_cast<unsigned>(64 - std::countr_zero(capacity))),
      // A default-constructed std::atomic<T> holds T() (C++20), so the slots
      // start empty with no store of their own: the table is not yet visible
      // to any other thread, and the release store that publishes it orders
      // this initialisation before every reader's acquire load of it.
      slots(new std::atomic<std::uint64_t>[capacity]),
      owns_slots(true) {}

ShardedIdMap::Table::Table(std::atomic<std::uint64_t>* given, std::size_t capacity)
    : mask(capacity - 1),
      shift(static_cast<unsigned>(64 - std::countr_zero(capacity))),
      slots(given),
      owns_slots(false) {}

ShardedIdMap::Table::~Table() {
  if (owns_slots) delete[] slots;
  // Unlinks the chain of retired tables one by one: a map grown to 2^32
  // entries holds about thirty, but recursion need not be relied on.
  std::unique_ptr<Table> next = std::move(older);
  while (next) next = std::move(next->older);
}

void ShardedIdMap::Shard::regrow(std::size_t capacity) {
  Table* old = table.load(std::memory_order_relaxed);
  auto fresh = std::make_unique<Table>(capacity);
  if (old) {
    for (std::size_t k = 0; k <= old->mask; ++k) {
      const std::uint64_t e = old->slots[k].load(std::memory_order_relaxed);
      if (e == 0) continue;
      std::size_t i = fresh->start(e >> 32);
      while (fresh->slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & fresh->mask;
      fresh->slots[i].store(e, std::memory_order_relaxed);
    }
  }
  fresh->older = std::move(owned);
  owned = std::move(fresh);
  // Publish the filled table; the old one stays alive for readers still on it.
  table.store(owned.get(), std::memory_order_release);
}

bool ShardedIdMap::Shard::reserve_one() {
  const Table* old = table.load(std::memory_order_relaxed);
  const std::size_t capacity = old ? old->mask + 1 : 0;
  // Keep the load at most 1/2 so linear probes stay short.
  if (2 * (count + 1) <= capacity) return false;
  regrow(capacity == 0 ? first_capacity : 2 * capacity);
  return true;
}

void ShardedIdMap::Shard::insert_at(std::size_t pos, std::uint64_t tag, std::uint32_t id) {
  table.load(std::memory_order_relaxed)->slots[pos].store((tag << 32) | id, std::memory_order_release);
  ++count;
}

void ShardedIdMap::Shard::insert(std::uint64_t h, std::uint32_t id) {
  Table* t = table.load(std::memory_order_relaxed);
  std::size_t i = t->start(tag_of(h));
  while (t->slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & t->mask;
  t->slots[i].store((tag_of(h) << 32) | id, std::memory_order_release);
  ++count;
}

void ShardedIdMap::spread_out() noexcept {
  try {
    const Table* old = first_.table.load(std::memory_order_relaxed);
    // The shard bits lie in the tag (bits 32 and up of the hash), so each
    // entry finds its shard without its full hash.
    std::vector<std::size_t> per_shard(shard_total_, 0);
    for (std::size_t k = 0; k <= old->mask; ++k)
      if (const std::uint64_t e = old->slots[k].load(std::memory_order_relaxed))
        ++per_shard[shard_of((e >> 32) << 32)];
    std::unique_ptr<Shard[]> wide(new Shard[shard_total_]);
    for (unsigned s = 0; s < shard_total_; ++s) {
      if (per_shard[s] == 0) continue;
      // Sized as reserve_one would have grown it: at most half full.
      wide[s].regrow(std::max<std::size_t>(16, std::bit_ceil(2 * per_shard[s])));
    }
    for (std::size_t k = 0; k <= old->mask; ++k) {
      const std::uint64_t e = old->slots[k].load(std::memory_order_relaxed);
      if (e == 0) continue;
      Shard& s = wide[shard_of((e >> 32) << 32)];
      Table* t = s.table.load(std::memory_order_relaxed);
      std::size_t i = t->start(e >> 32);
      while (t->slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & t->mask;
      t->slots[i].store(e, std::memory_order_relaxed);
      ++s.count;
    }
    // Readers that load the spread shards see them filled (release);
    // readers still on the first shard find what it held and, for entries
    // added later, take the insert path, which sends them here.
    first_.retired = true;
    wide_.store(wide.release(), std::memory_order_release);
  } catch (...) {
    // Out of memory: stay on the first shard.
  }
}

}  // namespace vantorel
