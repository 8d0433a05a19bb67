#pragma once
// A lock for critical sections of a few hundred nanoseconds.
//
// A waiting thread first spins briefly on try_lock (with the processor's
// pause hint) and only then sleeps in the kernel: a futex sleep and wake-up
// cost tens of microseconds, a hundred times such a section, so under
// contention the sleeps, not the work, would decide the throughput. The spin
// is bounded, so a holder that was descheduled (the machine may be busy)
// costs the waiters little more than a plain mutex would.
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vantorel {

class SpinMutex {
 public:
  SpinMutex() = default;
  SpinMutex(const SpinMutex&) = delete;
  SpinMutex& operator=(const SpinMutex&) = delete;

  void lock() {
    for (unsigned k = 0; k < kSpins; ++k) {
      if (m_.try_lock()) return;
      for (unsigned p = 0; p < 8; ++p) pause();
    }
    m_.lock();
  }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  static constexpr unsigned kSpins = 64;
  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  std::mutex m_;
};

}  // namespace vantorel
