// Work on a helper thread beside its caller: the result comes back with its
// steps counted in the caller's frame, and work nobody takes is abandoned.
#include <gtest/gtest.h>

#include "core/poly/groebner/background.hpp"
#include "core/runtime/task_arena.hpp"

namespace gb = vantorel::groebner;
namespace budget = vantorel::budget;
using vantorel::Budget;
using vantorel::BudgetExceeded;

namespace {

// Takes `steps` budget steps, then answers 7.
gb::Background<int>::Work stepper(std::uint64_t steps) {
  return [steps](const std::atomic<bool>*) -> std::expected<int, BudgetExceeded> {
    for (std::uint64_t s = 0; s < steps; ++s)
      if (auto ok = budget::check_step(); !ok) return std::unexpected(ok.error());
    return 7;
  };
}

}  // namespace

TEST(Background, StepsOfTheHelperCountInTheCallersFrame) {
  for (unsigned threads : {1u, 3u}) {
    vantorel::runtime::set_arena_threads_for_testing(threads);
    {
      // 600 steps here and 600 on the helper: each alone is under 1,000.
      budget::Scope scope(Budget{.max_steps = 1000});
      gb::Background<int> run(stepper(600));
      for (int s = 0; s < 600; ++s) ASSERT_TRUE(budget::check_step().has_value());
      auto r = run.take();
      ASSERT_FALSE(r.has_value()) << threads;
      EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
    }
    {
      budget::Scope scope(Budget{.max_steps = 1200});
      gb::Background<int> run(stepper(600));
      for (int s = 0; s < 600; ++s) ASSERT_TRUE(budget::check_step().has_value());
      auto r = run.take();
      ASSERT_TRUE(r.has_value()) << threads;
      EXPECT_EQ(*r, 7);
      EXPECT_FALSE(budget::check_step().has_value());
    }
  }
  vantorel::runtime::set_arena_threads_for_testing(0);
}

TEST(Background, WorkNobodyTakesIsAbandoned) {
  vantorel::runtime::ArenaThreadsForTesting three(3);
  std::atomic<bool> started{false}, saw_abandon{false};
  {
    // Work no machine finishes unless told to stop.
    gb::Background<int> run([&](const std::atomic<bool>* abandon) -> std::expected<int, BudgetExceeded> {
      started = true;
      for (std::uint64_t s = 0; s < (std::uint64_t{1} << 62); ++s)
        if (abandon && abandon->load()) {
          saw_abandon = true;
          return 0;
        }
      return 1;
    });
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(saw_abandon);
}
