#include "validated/worker.hpp"

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <mpfr.h>
#include <pthread.h>
#include <unistd.h>

#include "core/budget/address_space.hpp"

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"

namespace vantorel::py {
namespace {

constexpr std::chrono::milliseconds kPollInterval{25};

// How long either side of a hand-over spins before it sleeps. Waking a
// sleeping thread through the kernel costs tens of microseconds on a busy
// machine, more than many whole engine runs; a short spin catches the reply
// of such a run (or the next call of a loop) without that round trip, and
// longer runs pay at most this much CPU once.
constexpr std::chrono::microseconds kSpin{200};

// Spins until `ready()` holds or kSpin passes; true when it holds. After a
// few pauses each turn yields the processor: when the other side waits for
// this very CPU (a loaded machine puts both threads on one), spinning on
// would keep it from running for the whole spin.
template <class Ready>
bool spin_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    std::this_thread::yield();
    if (i % 8 == 0 && std::chrono::steady_clock::now() >= until) return ready();
  }
}

// The worker's end, as the calling thread sees it.
struct Completion {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::atomic<bool> done{false};
  bool sleeping = false;  // the caller waits on done_cv (under mutex)
  bool spun = false;      // only the first wait spins
  std::exception_ptr failure;

  // Waits until the worker ends or `interval` passes; true when it ended.
  bool wait_for(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex, std::defer_lock);
    if (!std::exchange(spun, true) && spin_until([&] { return done.load(std::memory_order_acquire); })) {
      lock.lock();  // the worker has let go of the mutex: this may now end
      return true;
    }
    lock.lock();
    sleeping = true;
    const bool ended = done_cv.wait_for(lock, interval, [&] { return done.load(std::memory_order_acquire); });
    sleeping = false;
    return ended;
  }
  // The worker's last step; the caller takes the mutex once it sees done,
  // so `this` outlives the unlock.
  void finish(std::exception_ptr f) {
    std::lock_guard lock(mutex);
    failure = std::move(f);
    done.store(true, std::memory_order_release);
    if (sleeping) done_cv.notify_all();
  }
};

// A thread kept for the next call. Starting a thread per call cost more
// than a short engine run (and MPFR's per-thread constant caches were
// rebuilt on every call); the resident thread serves one call at a time,
// and a call that finds it busy (another Python thread's) starts its own.
// Created and claimed only with the interpreter lock held; a forked child,
// which has no copy of the thread, makes a new one.
class Resident {
 public:
  // The process's resident worker, created on first use.
  static Resident& get() {
    // A forked child forgets the parent's copy (left as it is) when it
    // forks, not by asking for its process id on every call.
    static const bool registered = ::pthread_atfork(nullptr, nullptr, [] { current = nullptr; }) == 0;
    if (!current || (!registered && current->pid_ != ::getpid())) current = new Resident();
    return *current;
  }

  // Starts `job` on the resident thread; false (nothing started) when busy
  // or when no thread could be started.
  bool try_start(const std::function<void()>& job) {
    if (!running_ || busy_) return false;
    busy_ = true;
    std::lock_guard lock(mutex_);
    job_.store(&job, std::memory_order_release);
    if (sleeping_) cv_.notify_one();
    return true;
  }
  // Called by the job's last step, before it reports completion.
  void release() { busy_ = false; }

 private:
  Resident() : pid_(::getpid()) {
    try {
      std::thread(&Resident::loop, this).detach();
      running_ = true;
    } catch (const std::system_error&) {
    }
  }
  void loop() {
    for (;;) {
      // A copy: the caller's function may be gone once the job reported.
      std::function<void()> job;
      auto posted = [&] { return job_.load(std::memory_order_acquire) != nullptr; };
      spin_until(posted);
      {
        std::unique_lock lock(mutex_);
        sleeping_ = true;
        cv_.wait(lock, posted);
        sleeping_ = false;
        job = *job_.load(std::memory_order_relaxed);
        job_.store(nullptr, std::memory_order_relaxed);
      }
      job();
    }
  }

  static inline Resident* current = nullptr;
  pid_t pid_;
  bool running_ = false;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool sleeping_ = false;  // the thread waits on cv_ (under mutex_)
  std::atomic<const std::function<void()>*> job_{nullptr};
};

}  // namespace

PyExpected<void> run_on_worker(const std::function<void()>& job) {
  Completion completion;
  budget::Handover handover = budget::hand_over();
  std::optional<PyErrValue> pending;
  bool cancel_set_here = false;
  Resident& resident = Resident::get();
  bool on_resident = false;
  std::function<void()> body = [&] {
    std::exception_ptr failure;
    try {
      budget::Adopted adopted(handover);
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // MPFR keeps constant caches per thread; a thread that ends with the
    // call frees them here or loses them.
    if (on_resident)
      resident.release();
    else
      mpfr_free_cache();
    completion.finish(std::move(failure));
  };
  {
    std::jthread worker;
    on_resident = true;
    if (!resident.try_start(body)) {
      on_resident = false;
      try {
        worker = std::jthread(body);
      } catch (const std::system_error&) {
        // No room for the thread's stack: a stop of this call, not a fault.
        budget::take_back(std::move(handover));
        return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, budget::address_space_stop())));
      }
    }
    for (;;) {
      bool ended;
      {
        ReleaseGil unlocked;
        ended = completion.wait_for(kPollInterval);
      }
      if (ended) break;
      if (PyErr_CheckSignals() < 0) {
        pending.emplace(PyErrValue::fetch());
        if (!budget::is_cancelled()) {
          budget::request_cancel();
          cancel_set_here = true;
        }
        // Signals are polled only until the first exception; then the
        // worker is waited for without the lock.
        ReleaseGil unlocked;
        while (!completion.wait_for(kPollInterval)) {
        }
        break;
      }
    }
  }  // the worker is joined here
  budget::take_back(std::move(handover));
  if (cancel_set_here) budget::clear_cancel();
  if (completion.failure) return fail(PyErrValue::lazy(PyExc_RuntimeError, "the validated-bounds worker thread panicked"));
  if (pending) return fail(std::move(*pending));
  return {};
}

}  // namespace vantorel::py
