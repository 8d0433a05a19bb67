#include "core/budget/memory.hpp"

#include <gmp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vantorel::memory {

namespace {

using AllocFn = void* (*)(size_t);
using ReallocFn = void* (*)(void*, size_t, size_t);
using FreeFn = void (*)(void*, size_t);

std::atomic<std::uint64_t> g_live{0};
std::atomic<bool> g_installed{false};
std::atomic<AllocFn> g_alloc{nullptr};
std::atomic<ReallocFn> g_realloc{nullptr};
std::atomic<FreeFn> g_free{nullptr};
std::once_flag g_once;
std::uint64_t g_ceiling = 0;  // only ever set in a single-threaded child
std::uint64_t* g_ceiling_report = nullptr;
// The open tally of this thread (LocalTally): net bytes not yet in g_live.
thread_local bool t_tallying = false;
thread_local std::int64_t t_tally = 0;

// Subtracts n from the live count without wrapping below zero: blocks from
// before the hooks were installed are freed through them too.
void sub_clamped(std::uint64_t n) {
  std::uint64_t cur = g_live.load(std::memory_order_relaxed);
  while (!g_live.compare_exchange_weak(cur, cur > n ? cur - n : 0, std::memory_order_relaxed)) {
  }
}

// The shared count with this thread's open tally.
std::uint64_t live_here() {
  const std::uint64_t live = g_live.load(std::memory_order_relaxed);
  if (!t_tallying || t_tally >= 0) return live + static_cast<std::uint64_t>(t_tally);
  const auto freed = static_cast<std::uint64_t>(-t_tally);
  return live > freed ? live - freed : 0;
}

void add_live(std::size_t n) {
  if (t_tallying) t_tally += static_cast<std::int64_t>(n);
  else g_live.fetch_add(n, std::memory_order_relaxed);
}

void sub_live(std::size_t n) {
  if (t_tallying) t_tally -= static_cast<std::int64_t>(n);
  else sub_clamped(n);
}

void check_ceiling(std::size_t growth) {
  if (g_ceiling == 0) return;
  const std::uint64_t live = live_here() + growth;
  if (live <= g_ceiling) return;
  if (g_ceiling_report) *g_ceiling_report = live;
  _exit(kCeilingExitCode);
}

}  // namespace

void set_hard_ceiling(std::uint64_t bytes, std::uint64_t* report) {
  g_ceiling_report = report;
  g_ceiling = bytes;
}

void* counting_alloc(std::size_t n) {
  // Checked before the block is asked for: a single huge request must end
  // the child through the ceiling, not through the allocator's abort.
  check_ceiling(n);
  void* p = g_alloc.load(std::memory_order_acquire)(n);
  add_live(n);
  return p;
}

void* counting_realloc(void* block, std::size_t old_size, std::size_t new_size) {
  if (new_size > old_size) check_ceiling(new_size - old_size);
  void* p = g_realloc.load(std::memory_order_acquire)(block, old_size, new_size);
  sub_live(old_size);
  add_live(new_size);
  return p;
}

void counting_free(void* block, std::size_t n) {
  g_free.load(std::memory_order_acquire)(block, n);
  sub_live(n);
}

LocalTally::LocalTally() : outer_(!t_tallying) {
  if (outer_) {
    t_tally = 0;
    t_tallying = true;
  }
}

LocalTally::~LocalTally() {
  if (!outer_) return;
  t_tallying = false;
  if (t_tally > 0) g_live.fetch_add(static_cast<std::uint64_t>(t_tally), std::memory_order_relaxed);
  else if (t_tally < 0) sub_clamped(static_cast<std::uint64_t>(-t_tally));
  t_tally = 0;
}

void install_gmp_hooks() {
  std::call_once(g_once, [] {
    AllocFn a = nullptr;
    ReallocFn r = nullptr;
    FreeFn f = nullptr;
    mp_get_memory_functions(&a, &r, &f);
    if (!a || !r || !f) return;
    g_alloc.store(a, std::memory_order_release);
    g_realloc.store(r, std::memory_order_release);
    g_free.store(f, std::memory_order_release);
    g_live.store(0, std::memory_order_relaxed);
    mp_set_memory_functions(counting_alloc, counting_realloc, counting_free);
    g_installed.store(true, std::memory_order_release);
  });
}

bool hooks_installed() {
  if (!g_installed.load(std::memory_order_acquire)) install_gmp_hooks();
  return g_installed.load(std::memory_order_acquire);
}

std::uint64_t gmp_live_bytes() {
  if (!g_installed.load(std::memory_order_acquire)) return 0;
  return live_here();
}

AddressSpaceLimit address_space_limit() {
  static const AddressSpaceLimit once = [] {
    AddressSpaceLimit out;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      out.limited = true;
      out.limit = static_cast<std::uint64_t>(rl.rlim_cur);
    }
    return out;
  }();
  return once;
}

std::uint64_t physical_memory_bytes() {
  // Read once: every sequence argument is held against it, and the query is
  // a system call.
  static const std::uint64_t once = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
  }();
  return once;
}

std::uint64_t mapped_bytes() {
  // The first field of /proc/self/statm is the virtual size in pages.
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return 0;
  unsigned long long pages = 0;
  int got = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  if (got != 1) return 0;
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

std::uint64_t address_space_reserve(std::uint64_t limit) {
  // A quarter of the limit, at most 256 MiB: enough for one more large
  // product of big integers, small enough not to refuse tight but sane limits.
  constexpr std::uint64_t kMax = 256ull << 20;
  return limit / 4 < kMax ? limit / 4 : kMax;
}

}  // namespace vantorel::memory
