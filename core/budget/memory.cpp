#include "core/budget/memory.hpp"

#include <gmp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/budget/address_space.hpp"
#include "core/budget/budget.hpp"

// GMP's own memory functions (exported by libgmp; gmp-impl.h declares them).
// They abort the process when the system refuses memory.
extern "C" {
void* __gmp_default_allocate(size_t);
void* __gmp_default_reallocate(void*, size_t, size_t);
void __gmp_default_free(void*, size_t);
}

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
// One thread-local object, so a count on the allocation path looks up the
// thread's storage once for both fields.
//
// The same object keeps the thread's spare small blocks: most numbers
// engines build fit in a limb or two, and their blocks are freed and asked
// for again many times a call (every new pool node holding a number takes
// one or two). A freed block of at most kSmallBlock bytes goes on this
// stack, and the next small request takes it back without a call to the
// allocator. The stack is bounded, and emptied into free() when the thread
// ends (SpareKeeper); after that, blocks go straight to free().
constexpr std::size_t kSmallBlock = 16;
constexpr std::uint32_t kSpareBlocks = 64;
struct Tally {
  bool open = false;
  std::int64_t net = 0;
  bool spares_closed = false;
  std::uint32_t spare_count = 0;
  void* spares[kSpareBlocks] = {};
};
constinit thread_local Tally t_tally;

struct SpareKeeper {
  ~SpareKeeper() {
    Tally& t = t_tally;
    t.spares_closed = true;
    while (t.spare_count > 0) std::free(t.spares[--t.spare_count]);
  }
};
thread_local SpareKeeper t_spare_keeper;

// A spare small block of this thread, or null.
void* take_spare(Tally& t) { return t.spare_count > 0 ? t.spares[--t.spare_count] : nullptr; }

// Keeps a freed block of at most kSmallBlock bytes; false when the stack is
// full or closed (the caller frees it).
bool keep_spare(Tally& t, void* block) {
  if (t.spare_count == kSpareBlocks || t.spares_closed) return false;
  // Blocks from before the hooks came from GMP's own malloc at their exact
  // size: only one with room for any small request is kept.
  if (malloc_usable_size(block) < kSmallBlock) return false;
  if (t.spare_count == 0) (void)&t_spare_keeper;  // its destructor empties the stack
  t.spares[t.spare_count++] = block;
  return true;
}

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
  const Tally& t = t_tally;
  if (!t.open || t.net >= 0) return live + static_cast<std::uint64_t>(t.net);
  const auto freed = static_cast<std::uint64_t>(-t.net);
  return live > freed ? live - freed : 0;
}

void add_live(Tally& t, std::size_t n) {
  if (t.open) t.net += static_cast<std::int64_t>(n);
  else g_live.fetch_add(n, std::memory_order_relaxed);
}

void sub_live(Tally& t, std::size_t n) {
  if (t.open) t.net -= static_cast<std::int64_t>(n);
  else sub_clamped(n);
}
void add_live(std::size_t n) { add_live(t_tally, n); }
void sub_live(std::size_t n) { sub_live(t_tally, n); }

[[gnu::noinline]] void check_ceiling_set(std::size_t growth) {
  const std::uint64_t live = live_here() + growth;
  if (live <= g_ceiling) return;
  if (g_ceiling_report) *g_ceiling_report = live;
  _exit(kCeilingExitCode);
}

// Inline: every allocation asks, and only a forked child has a ceiling.
inline void check_ceiling(std::size_t growth) {
  if (g_ceiling != 0) check_ceiling_set(growth);
}

// The saved functions are GMP's own, which abort when the system has no
// memory: blocks are then taken from malloc directly (GMP's functions are
// malloc, realloc and free), and a refusal is thrown instead.
std::atomic<bool> g_direct{false};

// Requests of at least this size are held against the memory limit before
// they are made. They are the limb buffers of big numbers and the arrays of
// big polynomials: the libraries keep a number or an array whole when its
// growth fails, so unwinding from such a request leaves every structure in
// a state its owner can clear.
constexpr std::size_t kLargeRequest = std::size_t{1} << 20;

[[noreturn]] void refuse(budget::BudgetExceeded stop) { throw budget::AllocationRefused(std::move(stop)); }

// The stop for a request the system did not grant: the memory limit when
// the request would pass it, else the address space.
[[noreturn]] void refuse_failed(std::size_t n) {
  if (auto room = budget::check_room(n); !room) refuse(std::move(room.error()));
  refuse(budget::address_space_stop());
}

// A large request past the top frame's memory limit is refused before it is
// made. Not in a forked child under a hard ceiling: the ceiling decides there.
void hold_large(std::size_t n) {
  if (n < kLargeRequest || g_ceiling != 0) return;
  if (auto room = budget::check_room(n); !room) refuse(std::move(room.error()));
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
  hold_large(n);
  Tally& t = t_tally;
  void* p = nullptr;
  if (g_direct.load(std::memory_order_relaxed)) {
    // A small request is given a whole small block, so that any spare
    // serves any small request.
    p = n <= kSmallBlock ? take_spare(t) : nullptr;
    if (!p) p = std::malloc(n <= kSmallBlock ? kSmallBlock : n);
    if (!p && n != 0) refuse_failed(n);
  } else {
    p = g_alloc.load(std::memory_order_acquire)(n);
  }
  add_live(t, n);
  return p;
}

void* counting_realloc(void* block, std::size_t old_size, std::size_t new_size) {
  if (new_size > old_size) {
    check_ceiling(new_size - old_size);
    hold_large(new_size - old_size);
  }
  Tally& t = t_tally;
  void* p = nullptr;
  if (g_direct.load(std::memory_order_relaxed)) {
    // On failure the block stays as it was, and so does the number that owns it.
    p = std::realloc(block, new_size);
    if (!p && new_size != 0) refuse_failed(new_size > old_size ? new_size - old_size : new_size);
  } else {
    p = g_realloc.load(std::memory_order_acquire)(block, old_size, new_size);
  }
  sub_live(t, old_size);
  add_live(t, new_size);
  return p;
}

namespace {
void free_counted(Tally& t, void* block, std::size_t n) {
  if (g_direct.load(std::memory_order_relaxed)) {
    if (!(block && n <= kSmallBlock && keep_spare(t, block))) std::free(block);
  } else {
    g_free.load(std::memory_order_acquire)(block, n);
  }
  sub_live(t, n);
}
}  // namespace

void counting_free(void* block, std::size_t n) { free_counted(t_tally, block, n); }

static_assert(GMP_LIMB_BITS == 64 && sizeof(long) == 8, "a word is one limb and a long");

void set_word(ThreadCounters& counters, mpz_ptr z, std::int64_t v) {
  if (z->_mp_alloc == 0) {
    AllocFn alloc = nullptr;
    mp_get_memory_functions(&alloc, nullptr, nullptr);
    if (alloc != &counting_alloc || !g_direct.load(std::memory_order_relaxed)) {
      mpz_set_si(z, static_cast<long>(v));
      return;
    }
    // What mpz_set_si asks counting_alloc for: one limb (even for 0).
    constexpr std::size_t n = sizeof(mp_limb_t);
    check_ceiling(n);
    if (!counters.gmp_tally) counters.gmp_tally = &t_tally;
    Tally& t = *static_cast<Tally*>(counters.gmp_tally);
    void* p = take_spare(t);
    if (!p) p = std::malloc(kSmallBlock);
    if (!p) refuse_failed(n);
    add_live(t, n);
    z->_mp_d = static_cast<mp_limb_t*>(p);
    z->_mp_alloc = 1;
  }
  const mp_limb_t magnitude = v < 0 ? 0 - static_cast<mp_limb_t>(v) : static_cast<mp_limb_t>(v);
  z->_mp_d[0] = magnitude;
  z->_mp_size = v < 0 ? -1 : v > 0 ? 1 : 0;
}

// mpz_clear frees nothing for an integer whose _mp_alloc is 0 from GMP 6.2
// on, where mpz_init allocates nothing.
static_assert(__GNU_MP_RELEASE >= 60200, "GMP 6.2 or later");

LimbRelease::LimbRelease() noexcept {
  FreeFn f = nullptr;
  mp_get_memory_functions(nullptr, nullptr, &f);
  if (f == &counting_free) tally_ = &t_tally;
}

void LimbRelease::operator()(mpz_ptr z) noexcept {
  if (!tally_ || z->_mp_alloc == 0) return;
  // The block and size mpz_clear would hand to the free function.
  free_counted(*static_cast<Tally*>(tally_), z->_mp_d, static_cast<std::size_t>(z->_mp_alloc) * sizeof(mp_limb_t));
  static mp_limb_t no_limb = 0;  // never read: the size is 0
  z->_mp_alloc = 0;
  z->_mp_size = 0;
  z->_mp_d = &no_limb;
}

// FLINT's functions are told no sizes on free: blocks are counted at the
// size malloc gave them, which free reads back the same.
void* flint_allocate(std::size_t n) {
  check_ceiling(n);
  hold_large(n);
  void* p = std::malloc(n);
  if (!p && n != 0) refuse_failed(n);
  add_live(malloc_usable_size(p));
  return p;
}

void* flint_allocate_zeroed(std::size_t count, std::size_t size) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(count, size, &n)) refuse_failed(SIZE_MAX);
  check_ceiling(n);
  hold_large(n);
  void* p = std::calloc(count, size);
  if (!p && n != 0) refuse_failed(n);
  add_live(malloc_usable_size(p));
  return p;
}

void* flint_reallocate(void* block, std::size_t n) {
  const std::size_t old = block ? malloc_usable_size(block) : 0;
  if (n > old) {
    check_ceiling(n - old);
    hold_large(n - old);
  }
  void* p = std::realloc(block, n);
  if (!p && n != 0) refuse_failed(n > old ? n - old : n);
  sub_live(old);
  add_live(malloc_usable_size(p));
  return p;
}

void flint_release(void* block) {
  if (!block) return;
  sub_live(malloc_usable_size(block));
  std::free(block);
}

LocalTally::LocalTally() : outer_(!t_tally.open) {
  if (outer_) {
    t_tally.open = true;
    t_tally.net = 0;
  }
}

LocalTally::~LocalTally() {
  if (!outer_) return;
  Tally& t = t_tally;
  const std::int64_t net = t.net;
  t.open = false;
  t.net = 0;
  if (net > 0) g_live.fetch_add(static_cast<std::uint64_t>(net), std::memory_order_relaxed);
  else if (net < 0) sub_clamped(static_cast<std::uint64_t>(-net));
}

void install_gmp_hooks() {
  std::call_once(g_once, [] {
    AllocFn a = nullptr;
    ReallocFn r = nullptr;
    FreeFn f = nullptr;
    mp_get_memory_functions(&a, &r, &f);
    if (!a || !r || !f) return;
    g_direct.store(a == &__gmp_default_allocate && r == &__gmp_default_reallocate && f == &__gmp_default_free,
                   std::memory_order_relaxed);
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

std::uint64_t mapped_in_use_bytes(std::uint64_t mapped) {
  if (mapped == 0) return 0;
  const std::uint64_t free_in_malloc = mallinfo2().fordblks;
  return free_in_malloc < mapped ? mapped - free_in_malloc : mapped;
}

std::uint64_t address_space_reserve(std::uint64_t limit) {
  // A quarter of the limit, at most 256 MiB: enough for one more large
  // product of big integers, small enough not to refuse tight but sane limits.
  constexpr std::uint64_t kMax = 256ull << 20;
  return limit / 4 < kMax ? limit / 4 : kMax;
}

}  // namespace vantorel::memory
