#pragma once
// A lock for critical sections of a few hundred nanoseconds.
//
// A waiting thread first spins briefly, then sleeps in the kernel: a futex
// sleep and wake-up cost tens of microseconds, a hundred times such a
// section, so under contention the sleeps, not the work, would decide the
// throughput. The spin reads the lock word and tries to take it only when it
// reads free, so spinning threads do not keep pulling the word's cache line
// away from the holder, who needs it back to unlock. The spin is bounded, so
// a holder that was descheduled (the machine may be busy) costs the waiters
// little more than a plain mutex would.
#include <atomic>
#include <cstdint>

namespace vantorel {

class SpinMutex {
 public:
  SpinMutex() = default;
  SpinMutex(const SpinMutex&) = delete;
  SpinMutex& operator=(const SpinMutex&) = delete;

  void lock() {
    if (try_lock()) return;
    for (unsigned k = 0; k < kSpins; ++k) {
      pause();
      if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
    }
    // Sleep: the word says "held, with sleepers", so the unlock wakes one.
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
      state_.wait(kContended, std::memory_order_relaxed);
    }
  }
  bool try_lock() {
    std::uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kContended) state_.notify_one();
  }

 private:
  static constexpr std::uint32_t kFree = 0, kHeld = 1, kContended = 2;
  static constexpr unsigned kSpins = 512;
  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The builtin, not <immintrin.h>: this header reaches most units, and
    // the intrinsics headers cost more to parse than the rest of it.
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace vantorel
