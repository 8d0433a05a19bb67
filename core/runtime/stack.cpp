#include "core/runtime/stack.hpp"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/budget/address_space.hpp"
#include "core/budget/memory.hpp"
#include "core/common/panic.hpp"

namespace vantorel::runtime {

namespace {

thread_local StackBudget t_budget{0, kThreadBudgetBytes, 0, kThreadMaxDepth};
std::atomic<std::uint64_t> g_segments{0};

// A parked thread with a segment-sized stack. Creating a thread and faulting
// in its stack costs far more than a node step, and a deep expression opens
// a segment every few hundred levels, so finished segment threads wait for
// the next segment instead of exiting. Each job starts with a fresh record.
class SegmentThread {
 public:
  // Runs `body` on this thread and waits for it; exceptions are carried back.
  void run(const std::function<void()>& body) {
    std::unique_lock lock(mutex_);
    body_ = &body;
    error_ = nullptr;
    cv_.notify_all();
    cv_.wait(lock, [&] { return body_ == nullptr; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }
  void retire() {
    std::lock_guard lock(mutex_);
    retired_ = true;
    cv_.notify_all();
  }
  static void* main(void* self) {
    static_cast<SegmentThread*>(self)->loop();
    return nullptr;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return body_ != nullptr || retired_; });
      if (!body_) break;
      // The segment's own node step counts as the first open step.
      t_budget = StackBudget{0, kSegmentBudgetBytes, 1, kSegmentMaxDepth};
      try {
        (*body_)();
      } catch (...) {
        // Nothing may unwind out of a thread: the caller rethrows it.
        error_ = std::current_exception();
      }
      body_ = nullptr;
      cv_.notify_all();
    }
    lock.unlock();
    delete this;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  const std::function<void()>* body_ = nullptr;
  std::exception_ptr error_;
  bool retired_ = false;
};

// Idle segment threads, most recently used last. Never destroyed: parked
// threads may outlive static destruction at exit.
struct IdleSegments {
  static constexpr std::size_t kMaxIdle = 16;
  std::mutex mutex;
  std::vector<SegmentThread*> idle;
};
IdleSegments& idle_segments() {
  static IdleSegments* idle = [] {
    auto* p = new IdleSegments;
    // A forked child has none of the parent's threads.
    pthread_atfork(nullptr, nullptr, [] { new (&idle_segments().mutex) std::mutex; idle_segments().idle.clear(); });
    return p;
  }();
  return *idle;
}

// A segment whose stack the address space cannot hold is a stop of the call
// (E-BUDGET-005), not a fault: the boundary turns this panic's text back into
// the typed budget error. Checked before the thread is created, with the
// probe's reserve kept free, and again when creating it fails anyway.
[[noreturn]] void refuse_segment() { panic(budget::address_space_stop().message()); }

void reserve_segment() {
  const memory::AddressSpaceLimit as = memory::address_space_limit();
  if (!as.limited) return;
  // A thread's stack is a new mapping: freed heap memory cannot hold it.
  const std::uint64_t mapped = memory::mapped_bytes();
  if (mapped == 0) return;  // not measurable: pthread_create decides
  const std::uint64_t needed = mapped + kSegmentStackBytes + memory::address_space_reserve(as.limit);
  if (needed > as.limit) refuse_segment();
}

SegmentThread* acquire_segment_thread() {
  IdleSegments& idle = idle_segments();
  {
    std::lock_guard lock(idle.mutex);
    if (!idle.idle.empty()) {
      SegmentThread* t = idle.idle.back();
      idle.idle.pop_back();
      return t;
    }
  }
  reserve_segment();
  auto* t = new SegmentThread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &SegmentThread::main, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    if (rc == EAGAIN || rc == ENOMEM) refuse_segment();
    panic(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  }
  return t;
}

void release_segment_thread(SegmentThread* t) {
  IdleSegments& idle = idle_segments();
  {
    std::lock_guard lock(idle.mutex);
    if (idle.idle.size() < IdleSegments::kMaxIdle) {
      idle.idle.push_back(t);
      return;
    }
  }
  t->retire();
}

}  // namespace

StackBudget& current_budget() { return t_budget; }

StepGuard::StepGuard() {
  StackBudget& b = t_budget;
  // Any address in this frame measures how deep the recursion has gone.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::size_t used = b.base >= here ? b.base - here : 0;
  b.base = std::max(b.base, here);
  entered_ = b.depth < b.max_depth && used < b.budget_bytes;
  if (entered_) ++b.depth;
}

// Also right when the step ends by an exception.
StepGuard::~StepGuard() {
  if (entered_ && t_budget.depth > 0) --t_budget.depth;
}
void bound_malloc_arenas() {
  static const bool once = [] {
    if (std::getenv("MALLOC_ARENA_MAX")) return false;
    if (const char* t = std::getenv("GLIBC_TUNABLES"); t && std::string_view(t).find("arena_max") != std::string_view::npos)
      return false;
    // As many as the machine runs threads at once, at most 8: enough that
    // parallel engines rarely wait on an arena lock (each thread has its
    // own cache of small blocks in front of it).
    const unsigned cores = std::thread::hardware_concurrency();
    const int arenas = static_cast<int>(std::clamp(cores, 2u, 8u));
    return mallopt(M_ARENA_MAX, arenas) == 1;
  }();
  (void)once;
}

std::uint64_t segments_opened() { return g_segments.load(std::memory_order_relaxed); }

void run_on_segment(const std::function<void()>& body) {
  // The segment continues this thread's computation while it waits, so it
  // works under this thread's budget, and a stop it parks comes back here.
  struct TakeBack {
    budget::Handover h = budget::hand_over();
    ~TakeBack() { budget::take_back(std::move(h)); }
  } handover;
  const std::function<void()> adopted = [&] {
    budget::Adopted scope(handover.h);
    body();
  };
  SegmentThread* t = acquire_segment_thread();
  g_segments.fetch_add(1, std::memory_order_relaxed);
  struct Release {
    SegmentThread* t;
    ~Release() { release_segment_thread(t); }
  } release{t};
  t->run(adopted);
}

}  // namespace vantorel::runtime
