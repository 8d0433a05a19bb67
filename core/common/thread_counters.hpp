#pragma once
// The per-thread words that every new expression node updates: the intern
// count, the bytes charged to the thread and the counter stripe of the
// node store. They live in one thread-local object, so that a node looks up
// the thread's storage once (in a shared library each lookup of a separate
// thread-local is a call) instead of once per word.
#include <atomic>
#include <cstdint>

namespace vantorel {

struct ThreadCounters {
  std::uint64_t interns = 0;  // ExprPool::interns_on_thread
  std::uint64_t charged = 0;  // memory::charged_on_thread
  unsigned stripe = kNoStripe;  // SegmentedVector's stripe of this thread
  static constexpr unsigned kNoStripe = ~0u;
  // This thread's tally of GMP bytes (memory::set_word), once looked up.
  void* gmp_tally = nullptr;
};

inline constinit thread_local ThreadCounters t_thread_counters;

// The address goes through an empty asm: the compiler then keeps it as a
// value instead of recomputing it (one more lookup call each time) wherever
// a caller that took it once uses it again.
inline ThreadCounters& thread_counters() noexcept {
  ThreadCounters* t = &t_thread_counters;
  asm("" : "+r"(t));
  return *t;
}

// Which of `stripes` counters this thread adds to: chosen on first use, round
// robin over the threads, then always the same.
inline unsigned thread_stripe(ThreadCounters& t, unsigned stripes) noexcept {
  if (t.stripe == ThreadCounters::kNoStripe) [[unlikely]] {
    static std::atomic<unsigned> next{0};
    t.stripe = next.fetch_add(1, std::memory_order_relaxed);
  }
  return t.stripe % stripes;
}
inline unsigned thread_stripe(unsigned stripes) noexcept { return thread_stripe(t_thread_counters, stripes); }

}  // namespace vantorel
