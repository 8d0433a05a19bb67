#pragma once
// The process-wide work-stealing task pool that serves all parallel work of
// the engines (the simplifier's parallel schedules, the compiled functions'
// parallel batches).
//
// Its thread count is read once, on first use, from the environment variable
// VANTOREL_THREADS (a positive integer), and is otherwise the number of
// processors available. The thread library's workers are limited to the
// same count, so with VANTOREL_THREADS=1 no worker thread is ever started.
// Tests pin it with set_arena_threads_for_testing.
// Work runs inside the pool with the calling thread joining as one of its
// threads; code outside the pool (stack-segment threads, for example) runs
// the same loops sequentially, so it never waits on the pool it may be
// blocking.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantorel::runtime {

inline constexpr const char* kThreadsEnv = "VANTOREL_THREADS";
inline constexpr unsigned kMaxThreads = 1024;

// The pool's thread count (the caller included).
unsigned arena_threads();
// Replaces the pool by one of n threads; 0 restores the configured count.
// Runs already inside the old pool finish there.
void set_arena_threads_for_testing(unsigned n);
// The pool pinned to n threads for one scope, the configured count after it.
struct ArenaThreadsForTesting {
  explicit ArenaThreadsForTesting(unsigned n) { set_arena_threads_for_testing(n); }
  ~ArenaThreadsForTesting() { set_arena_threads_for_testing(0); }
  ArenaThreadsForTesting(const ArenaThreadsForTesting&) = delete;
  ArenaThreadsForTesting& operator=(const ArenaThreadsForTesting&) = delete;
};

// Runs body inside the pool and waits for it. Exceptions (panics included)
// continue in the caller.
void run_in_arena(const std::function<void()>& body);
// Whether the calling thread is one of the pool's threads right now.
bool in_arena();
// The thread count of the pool the caller runs in; 1 outside any pool.
unsigned current_concurrency();
// body(i) for every i in [0, n): in parallel inside the pool, in order
// otherwise. Returns when all are done.
void for_each_index(std::size_t n, const std::function<void(std::size_t)>& body);
// Splits [0, n) into at most `blocks` contiguous ranges of nearly equal size
// and calls body(block, begin, end) for each, in parallel inside the pool
// and in order otherwise. Returns the number of blocks used (block indices
// follow the order of the ranges, so per-block results concatenate in
// index order).
std::size_t for_each_block(std::size_t n, std::size_t blocks,
                           const std::function<void(std::size_t, std::size_t, std::size_t)>& body);
// body(begin, end) over contiguous ranges covering [0, n), none shorter than
// `grain` except the last, split adaptively among the pool's threads. Enters
// the pool first when the caller is outside it, so the work never runs on
// more threads than the pool has (VANTOREL_THREADS=1: only the caller).
void for_each_range(std::uint64_t n, std::uint64_t grain,
                    const std::function<void(std::uint64_t, std::uint64_t)>& body);

}  // namespace vantorel::runtime
