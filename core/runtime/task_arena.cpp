/*
 * Keeps one process-wide TBB arena, sized from the environment or the machine, and offers loops
 * that split work over it. The arena is built on first use under the pool's mutex, and later calls
 * share it until a new size is installed. Index and block loops go parallel only when the caller
 * is already inside an arena, and otherwise run in order on the calling thread. The range loop
 * enters the arena by itself.
 */
#include "core/runtime/task_arena.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace vantorel::runtime {

namespace {

struct Pool {
  std::mutex mutex;
  std::optional<unsigned> configured;  // from the environment, read once
  unsigned threads = 0;
  // Shared, so that a run still executing keeps its arena alive when install() puts another in its
  // place.
  std::shared_ptr<tbb::task_arena> arena;
  // The thread library's own limit, set to the pool's size: it starts no
  // more workers than the pool may use, whoever hands it work (the arena
  // alone caps concurrency, not the workers started), and as many as the
  // pool asks for even beyond the processors it sees.
  std::unique_ptr<tbb::global_control> limit;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: worker threads may outlive static destruction
  return *p;
}

unsigned default_threads() {
  const int n = tbb::info::default_concurrency();
  return static_cast<unsigned>(std::clamp(n, 1, static_cast<int>(kMaxThreads)));
}

unsigned configured_threads(Pool& p) {
  if (!p.configured) {
    unsigned n = 0;
    if (const char* text = std::getenv(kThreadsEnv)) {
      const std::string_view s(text);
      unsigned v = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // The whole text must be a number of at least 1: "8" counts, while "8x", "0", "-2" or an
      // overflowing value leaves n at 0 and selects the default. Larger numbers are capped at
      // kMaxThreads.
      if (ec == std::errc() && end == s.data() + s.size() && v >= 1) n = std::min(v, kMaxThreads);
    }
    p.configured = n ? n : default_threads();
  }
  return *p.configured;
}

// The caller holds p.mutex. TBB applies the smallest of the limits alive at once, so the old one
// is dropped before the new one is made.
void install(Pool& p, unsigned n) {
  p.limit.reset();
  p.limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, n);
  p.arena = std::make_shared<tbb::task_arena>(static_cast<int>(n));
  p.threads = n;
}

std::shared_ptr<tbb::task_arena> current() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  if (!p.arena) install(p, configured_threads(p));
  return p.arena;
}

}  // namespace

unsigned arena_threads() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  // Asking for the size does not build the arena.
  return p.arena ? p.threads : configured_threads(p);
}

void set_arena_threads_for_testing(unsigned n) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  install(p, n ? std::min(n, kMaxThreads) : configured_threads(p));
}

void run_in_arena(const std::function<void()>& body) {
  // current() has released the mutex by the time the body runs, so the body may itself ask for the
  // pool's size.
  std::shared_ptr<tbb::task_arena> arena = current();
  arena->execute([&] { body(); });
}

bool in_arena() {
  return tbb::this_task_arena::current_thread_index() != tbb::task_arena::not_initialized;
}

unsigned current_concurrency() {
  return in_arena() ? static_cast<unsigned>(tbb::this_task_arena::max_concurrency()) : 1u;
}

void for_each_index(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  if (n == 1 || !in_arena()) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
  });
}

std::size_t for_each_block(std::size_t n, std::size_t blocks,
                           const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
  if (n == 0) return 0;
  // No block is empty: 0 blocks become 1, and more than n become n. The count returned is the one
  // really used.
  blocks = std::clamp<std::size_t>(blocks, 1, n);
  // Neighbouring blocks meet without gap or overlap, and sizes differ by at most one: n = 10 in 4
  // blocks gives [0,2), [2,5), [5,7), [7,10).
  auto range = [&](std::size_t b) { return std::pair{n * b / blocks, n * (b + 1) / blocks}; };
  if (blocks == 1 || !in_arena()) {
    for (std::size_t b = 0; b < blocks; ++b) body(b, range(b).first, range(b).second);
    return blocks;
  }
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) { body(b, range(b).first, range(b).second); });
  return blocks;
}

void for_each_range(std::uint64_t n, std::uint64_t grain,
                    const std::function<void(std::uint64_t, std::uint64_t)>& body) {
  if (n == 0) return;
  auto split = [&] {
    // A blocked_range needs a positive grain, so 0 is raised to 1.
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, std::max<std::uint64_t>(grain, 1)),
                      [&](const tbb::blocked_range<std::uint64_t>& r) { body(r.begin(), r.end()); });
  };
  if (in_arena()) split();
  else run_in_arena(split);
}

}  // namespace vantorel::runtime
