#pragma once
// Process-wide accounting of the memory that GMP, MPFR and FLINT hold.
//
// Counting hooks replace GMP's memory functions once per process; from then
// on every allocation, reallocation and free adjusts one atomic count of live
// bytes. Blocks allocated before the hooks are not counted, and frees of them
// clamp the count at zero.
#include <gmp.h>

#include <cstddef>
#include <cstdint>

#include "core/common/thread_counters.hpp"

namespace vantorel::memory {

// Installs the hooks if that has not been done, then says whether they are in.
bool hooks_installed();
// Installs the hooks once per process; does nothing when GMP reports no
// memory functions.
void install_gmp_hooks();
// Bytes held by GMP/MPFR allocations made since the hooks went in (0 before),
// with the open tally of the calling thread (LocalTally) included.
std::uint64_t gmp_live_bytes();

// Bytes this thread has added to stores that outlive the call that filled
// them and that GMP does not see: expression-pool nodes with their share of
// the index, the buffers of a numeric ODE trajectory. Only ever grows (and
// wraps modulo 2^64); a budget frame counts what was added above its own
// starting value, so what earlier calls left in a pool never counts against
// a later limit. One increment of a thread-local word per charge: the pool
// charges every new node here.
inline std::uint64_t& charged_on_thread() { return thread_counters().charged; }
inline void charge(std::uint64_t bytes) { charged_on_thread() += bytes; }
// The same for a caller that holds the thread's counters already.
inline void charge(ThreadCounters& counters, std::uint64_t bytes) { counters.charged += bytes; }

// While one lives, the GMP bytes this thread allocates and frees are tallied
// in a count of the thread's own instead of the shared one, and the net
// change joins the shared count once, when it ends. An exact-arithmetic hot
// path makes millions of short-lived allocations; each would otherwise be an
// atomic update of one count that every thread writes. The thread's own
// checks still see its tally (gmp_live_bytes); other threads see the change
// when the tally closes. A tally opened inside another one joins it.
class LocalTally {
 public:
  LocalTally();
  LocalTally(const LocalTally&) = delete;
  LocalTally& operator=(const LocalTally&) = delete;
  ~LocalTally();

 private:
  bool outer_;
};

// A hard ceiling on the counted bytes, for a forked child that runs a library
// call nothing can interrupt: the allocation that takes the count past it
// stores the count in *report (a page shared with the parent) and ends the
// process at once with kCeilingExitCode. Never set in the parent process.
inline constexpr int kCeilingExitCode = 86;
void set_hard_ceiling(std::uint64_t bytes, std::uint64_t* report);

// GMP's memory functions while the hooks are in. Where GMP's own functions
// were in place (they abort the process when the system refuses memory),
// blocks come from malloc and a refused request throws
// budget::AllocationRefused (E-BUDGET-005, or E-BUDGET-004 when the request
// would pass the memory limit) out of the GMP or MPFR call instead. A
// request of 1 MiB or more that would take the top frame past its memory
// limit is refused alike before it is made.
void* counting_alloc(std::size_t n);
void* counting_realloc(void* block, std::size_t old_size, std::size_t new_size);
void counting_free(void* block, std::size_t n);

// Frees the limbs of GMP integers that are about to be cleared, many in a
// row, with the thread's tally looked up once for all of them rather than
// once per block by counting_free (in a shared library each lookup is a
// call): a pool that goes frees a block or two for each number it held.
// Each integer is left holding no block (GMP's state after mpz_init), so
// clearing it afterwards frees nothing. Where GMP's free function is not
// counting_free, integers are left as they are, for clearing to free.
class LimbRelease {
 public:
  LimbRelease() noexcept;
  LimbRelease(const LimbRelease&) = delete;
  LimbRelease& operator=(const LimbRelease&) = delete;
  void operator()(mpz_ptr z) noexcept;

 private:
  void* tally_ = nullptr;  // the thread's tally; null: leave numbers to clearing
};

// mpz_set_si(z, v), with the limb taken as counting_alloc would take it but
// with the thread's tally found through the counters a caller holds (looked
// up once per thread) instead of looked up for the block: a pool makes a
// word-sized number for most of its number nodes.
void set_word(ThreadCounters& counters, mpz_ptr z, std::int64_t v);

// The same for FLINT (and Arb, which allocates through FLINT), whose own
// functions abort too: counted in the same live count, at the sizes malloc
// gives the blocks. Installed by the start-up (FLINT's headers are not
// reachable from here).
void* flint_allocate(std::size_t n);
void* flint_allocate_zeroed(std::size_t count, std::size_t size);
void* flint_reallocate(void* block, std::size_t n);
void flint_release(void* block);

// The soft address-space resource limit of the process, computed once.
struct AddressSpaceLimit {
  bool limited = false;
  std::uint64_t limit = 0;
};
AddressSpaceLimit address_space_limit();
// The machine's physical memory in bytes; 0 when it cannot be read.
std::uint64_t physical_memory_bytes();
// Bytes of address space the process has mapped; 0 when it cannot be measured.
std::uint64_t mapped_bytes();
// The mapped bytes less those malloc holds free for reuse: what a call that
// allocates as it goes has used of the address space. Memory a finished
// call freed stays mapped inside malloc's heap (only its top can be handed
// back), yet serves the next call's allocations; counting it as used would
// refuse every later call. 0 when the mapped size cannot be measured.
std::uint64_t mapped_in_use_bytes(std::uint64_t mapped = mapped_bytes());
// Room kept free below the address-space limit before checks refuse.
std::uint64_t address_space_reserve(std::uint64_t limit);

}  // namespace vantorel::memory
