// Zero tests split over the task pool: the answer is that of the jobs in
// order, and the steps of all blocks count against the caller's limit.
#include <gtest/gtest.h>

#include "core/poly/groebner/zero_checks.hpp"
#include "core/runtime/task_arena.hpp"

namespace gb = vantorel::groebner;
namespace budget = vantorel::budget;
using vantorel::Budget;
using vantorel::BudgetExceeded;

namespace {

// A job that takes `steps` budget steps and is zero unless it is `odd`.
gb::ZeroJob job(std::size_t odd, unsigned steps) {
  return [=](std::size_t k, gb::ExactReducer&) -> std::expected<bool, BudgetExceeded> {
    for (unsigned s = 0; s < steps; ++s)
      if (auto ok = budget::check_step(); !ok) return std::unexpected(ok.error());
    return k != odd;
  };
}

}  // namespace

TEST(ZeroChecks, OneNonzeroJobAnywhereDecides) {
  vantorel::runtime::ArenaThreadsForTesting four(4);
  const gb::Ring ring(2, vantorel::MonomialOrder::GrevLex);
  const std::size_t n = 400, none = n;
  for (std::size_t odd : {std::size_t{0}, std::size_t{137}, n - 1, none}) {
    auto r = gb::all_zero(ring, n, job(odd, 3));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, odd == none) << odd;
  }
}

TEST(ZeroChecks, StepsOfAllBlocksCountAgainstTheLimit) {
  vantorel::runtime::ArenaThreadsForTesting four(4);
  const gb::Ring ring(2, vantorel::MonomialOrder::GrevLex);
  // 400 jobs of 10 steps plus one check each: 4,400 steps in all, about
  // 1,100 per block, so every block alone stays under a limit of 3,000.
  {
    budget::Scope scope(Budget{.max_steps = 3000});
    auto r = gb::all_zero(ring, 400, job(400, 10));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
  }
  {
    budget::Scope scope(Budget{.max_steps = 4400});
    auto r = gb::all_zero(ring, 400, job(400, 10));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(*r);
    // The caller's frame carries the blocks' steps: one more is too many.
    EXPECT_FALSE(budget::check_step().has_value());
  }
}
