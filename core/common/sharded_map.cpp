#include "core/common/sharded_map.hpp"

#include <sched.h>

#include <bit>
#include <thread>

namespace vantorel {

ShardedIdMap::ShardedIdMap(unsigned shard_count)
    : shards_(new Shard[shard_count]),
      shard_total_(shard_count),
      shift_(64 - std::countr_zero(shard_count)) {}

ShardedIdMap::~ShardedIdMap() = default;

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
    return std::bit_ceil(4 * cpus);
  }();
  return count;
}

std::size_t ShardedIdMap::size() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < shard_total_; ++i) {
    std::lock_guard lock(shards_[i].mutex);
    n += shards_[i].count;
  }
  return n;
}

ShardedIdMap::Table::Table(std::size_t capacity)
    : mask(capacity - 1),
      shift(static_cast<unsigned>(64 - std::countr_zero(capacity))),
      slots(new std::atomic<std::uint64_t>[capacity]) {
  for (std::size_t i = 0; i < capacity; ++i) slots[i].store(0, std::memory_order_relaxed);
}

bool ShardedIdMap::Shard::reserve_one() {
  Table* old = table.load(std::memory_order_relaxed);
  const std::size_t capacity = old ? old->mask + 1 : 0;
  // Keep the load at most 1/2 so linear probes stay short.
  if (2 * (count + 1) <= capacity) return false;
  auto fresh = std::make_unique<Table>(capacity == 0 ? 16 : 2 * capacity);
  if (old) {
    for (std::size_t k = 0; k < capacity; ++k) {
      const std::uint64_t e = old->slots[k].load(std::memory_order_relaxed);
      if (e == 0) continue;
      std::size_t i = fresh->start(e >> 32);
      while (fresh->slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & fresh->mask;
      fresh->slots[i].store(e, std::memory_order_relaxed);
    }
  }
  // Publish the filled table; the old one stays alive for readers still on it.
  table.store(fresh.get(), std::memory_order_release);
  tables.push_back(std::move(fresh));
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

}  // namespace vantorel
