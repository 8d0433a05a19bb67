#include "core/runtime/stack_room.hpp"

#include <alloca.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/budget/memory.hpp"

namespace vantorel::runtime::detail {

namespace {
// The floor of this thread's stack: its lowest address plus the margin (a
// quarter of a small stack).
// Stack limits up to this size leave the kernel's default mapping layout
// clear of the whole stack region, so nothing caps the main thread's stack
// below its limit.
constexpr std::uintptr_t kPlainStackLimit = std::uintptr_t{64} << 20;

// The main thread's stack (lowest address and size) from the process's own
// records: its top is the end of the page holding the program name, which
// the kernel stores last on it (AT_EXECFN), and it may grow down to the
// stack limit. pthread_getattr_np finds the same by reading
// /proc/self/maps, which with the many libraries of a Python process takes
// some hundreds of microseconds at a process's first engine call. False
// for another thread, or when the records give no sure answer.
bool main_thread_stack(std::uintptr_t here, std::uintptr_t& low, std::uintptr_t& size) {
  if (getpid() != gettid()) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > kPlainStackLimit)
    return false;
  const unsigned long name = getauxval(AT_EXECFN);
  const long page = sysconf(_SC_PAGESIZE);
  if (name == 0 || page <= 0) return false;
  const auto mask = static_cast<std::uintptr_t>(page) - 1;
  const std::uintptr_t end = name + std::strlen(reinterpret_cast<const char*>(name)) + 1;
  const std::uintptr_t top = (end + mask) & ~mask;
  size = static_cast<std::uintptr_t>(limit.rlim_cur) & ~mask;
  if (size == 0 || size >= top || !(here < top && here > top - size)) return false;
  low = top - size;
  return true;
}

// A stack the system would not describe (pthread_getattr_np reads
// /proc/self/maps for the main thread and allocates, so it fails when the
// address space or the descriptors are exhausted): the recursion may still
// use this much below the first frame that asked. Small enough for any
// thread a program starts, so that an unmeasured stack refuses deep input
// instead of overflowing.
constexpr std::uintptr_t kUnmeasuredStackBytes = 192 * 1024;
// The kernel keeps this gap below a growing main-thread stack, and
// pthread_getattr_np counts it as stack.
constexpr std::uintptr_t kMainStackGuardGap = 1024 * 1024;

// The main thread's stack is mapped as it grows, and growing needs fresh
// address space: once other allocations have filled the address space, a
// deeper recursion would fault. So its whole extent is mapped at once, the
// first time it is measured: every page down to the lowest is touched (from
// the top, as growth goes) and then handed back (MADV_DONTNEED), which keeps
// the mapping and returns the memory.
[[gnu::noinline]] void map_whole_main_stack(std::uintptr_t low) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const long page = sysconf(_SC_PAGESIZE);
  // Room for this frame's own calls below the block, and a page above the end.
  constexpr std::uintptr_t kCallRoom = 64 * 1024;
  if (page <= 0 || here <= low + kCallRoom + static_cast<std::uintptr_t>(page)) return;
  const std::size_t bytes = here - low - kCallRoom - static_cast<std::size_t>(page);
  auto* block = static_cast<volatile char*>(alloca(bytes));
  for (std::size_t off = bytes; off > 0;) {
    off = off > static_cast<std::size_t>(page) ? off - static_cast<std::size_t>(page) : 0;
    block[off] = 0;
  }
  const auto mask = static_cast<std::uintptr_t>(page) - 1;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~mask;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

// Set while the main thread's floor is a provisional one, above a stack not
// yet mapped whole because the address space had no room for it then.
thread_local bool t_floor_provisional = false;
// How far a provisional floor lies below the frame that measured it: about
// what a stack that has run an interpreter already has mapped.
constexpr std::uintptr_t kProvisionalStackBytes = 64 * 1024;

// Whether the address space has room to map the main thread's stack down to low.
bool room_for_stack(std::uintptr_t here, std::uintptr_t low) {
  const memory::AddressSpaceLimit as = memory::address_space_limit();
  if (!as.limited) return true;
  const std::uint64_t mapped = memory::mapped_bytes();
  constexpr std::uint64_t kSpare = std::uint64_t{4} << 20;  // for the unwinding and the interpreter
  return mapped != 0 && mapped + (here - low) + kSpare <= as.limit;
}

std::uintptr_t measure_floor(std::uintptr_t here) {
  std::uintptr_t low = 0, size = 0, margin_extra = 0;
  t_floor_provisional = false;
  if (main_thread_stack(here, low, size)) {
    if (!room_for_stack(here, low)) {
      // Measured again once the recursion reaches this floor.
      t_floor_provisional = true;
      return here > kProvisionalStackBytes ? here - kProvisionalStackBytes : 0;
    }
    map_whole_main_stack(low);
  } else {
    pthread_attr_t attr;
    const auto unmeasured = [here] { return here > kUnmeasuredStackBytes ? here - kUnmeasuredStackBytes : 0; };
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return unmeasured();
    void* base = nullptr;
    std::size_t bytes = 0;
    const int rc = pthread_attr_getstack(&attr, &base, &bytes);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !base || bytes == 0) return unmeasured();
    low = reinterpret_cast<std::uintptr_t>(base);
    size = bytes;
    if (getpid() == gettid()) margin_extra = std::min<std::uintptr_t>(kMainStackGuardGap, size / 4);
  }
  const std::uintptr_t margin = std::min<std::uintptr_t>(kStackMarginBytes, size / 4) + margin_extra;
  return low + margin;
}
}  // namespace

bool below_stack_floor(std::uintptr_t here) {
  if (t_stack_floor == std::numeric_limits<std::uintptr_t>::max() || t_floor_provisional) {
    const std::uintptr_t before = t_stack_floor;
    t_stack_floor = measure_floor(here);
    // Still no room: the floor stays where the stack is known to be mapped.
    if (t_floor_provisional && before != std::numeric_limits<std::uintptr_t>::max())
      t_stack_floor = std::max(t_stack_floor, before);
  }
  return here < t_stack_floor;
}

}  // namespace vantorel::runtime::detail
