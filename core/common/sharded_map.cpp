#include "core/common/sharded_map.hpp"

#include <sched.h>

#include <bit>
#include <thread>

namespace vantorel {

ShardedIdMap::ShardedIdMap(unsigned shard_count)
    : shards_(shard_count), shift_(64 - std::countr_zero(shard_count)) {}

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
  for (const Shard& s : shards_) {
    std::shared_lock lock(s.mutex);
    n += s.count;
  }
  return n;
}

void ShardedIdMap::Shard::reserve_one() {
  // Keep the load at most 1/2 so linear probes stay short.
  if (2 * (count + 1) <= table.size()) return;
  std::vector<Entry> old = std::move(table);
  table.assign(old.empty() ? 16 : 2 * old.size(), Entry{0, 0, 0});
  const std::size_t mask = table.size() - 1;
  for (const Entry& e : old) {
    if (!e.used) continue;
    std::size_t i = e.hash & mask;
    while (table[i].used) i = (i + 1) & mask;
    table[i] = e;
  }
}

void ShardedIdMap::Shard::insert(std::uint64_t h, std::uint32_t id) {
  const std::size_t mask = table.size() - 1;
  std::size_t i = h & mask;
  while (table[i].used) i = (i + 1) & mask;
  table[i] = Entry{h, id, 1};
  ++count;
}

}  // namespace vantorel
