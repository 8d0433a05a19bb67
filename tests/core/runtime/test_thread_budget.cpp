// The thread budget: with one thread the thread library starts no worker at
// all, for the pool's own loops and for work started outside the pool alike.
// The thread count is read from /proc/self/task.
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "core/runtime/task_arena.hpp"

namespace vantorel {
namespace {

std::size_t task_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ThreadBudget, OneThreadStartsNoWorker) {
  if (!std::filesystem::is_directory("/proc/self/task")) GTEST_SKIP() << "needs /proc";
  runtime::set_arena_threads_for_testing(1);
  const std::size_t before = task_count();
  std::atomic<std::uint64_t> covered = 0;
  runtime::for_each_range(1u << 20, 1, [&](std::uint64_t begin, std::uint64_t end) { covered += end - begin; });
  EXPECT_EQ(covered, 1u << 20);
  // Work handed to the thread library directly, outside the pool.
  std::atomic<int> done = 0;
  tbb::parallel_for(0, 1 << 12, [&](int i) {
    double s = 0;
    for (int k = 1; k < 1000; ++k) s += std::sqrt(static_cast<double>(i + k));
    if (s > 0) ++done;
  });
  EXPECT_EQ(done, 1 << 12);
  EXPECT_EQ(task_count(), before);
  EXPECT_EQ(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism), 1u);
  runtime::set_arena_threads_for_testing(0);
}

}  // namespace
}  // namespace vantorel
