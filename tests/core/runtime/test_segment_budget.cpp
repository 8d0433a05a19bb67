// A stack segment continues the caller's computation: it works under the
// caller's budget frame, its steps count there, and a stop it parks comes
// back to the caller.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/runtime/stack.hpp"

namespace vantorel {
namespace {

TEST(SegmentBudget, StepsAndStopsCrossTheSegment) {
  budget::Scope scope(Budget{.max_steps = 10});
  ASSERT_TRUE(budget::check_step());
  bool stopped_on_segment = false;
  runtime::run_on_segment([&] {
    ASSERT_TRUE(budget::is_budget_active());
    for (int k = 0; k < 20 && !stopped_on_segment; ++k) {
      if (auto s = budget::check_step(); !s) {
        stopped_on_segment = true;
        budget::store_trip(s.error());
      }
    }
  });
  EXPECT_TRUE(stopped_on_segment);  // the 10-step limit held on the segment
  auto frame = budget::top_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->steps_taken, 11u);
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->is<budget::stop::StepLimit>());
  EXPECT_FALSE(budget::check_step());
}

TEST(SegmentBudget, WithoutAFrameTheSegmentIsUnlimitedAndLeavesNoStop) {
  // An earlier job's parked stop on a reused segment thread never leaks.
  runtime::run_on_segment([] { budget::store_trip(budget::BudgetExceeded(budget::stop::Cancelled{})); });
  EXPECT_TRUE(budget::take_pending_error());
  runtime::run_on_segment([] {
    EXPECT_FALSE(budget::is_budget_active());
    EXPECT_FALSE(budget::take_pending_error());
  });
  EXPECT_FALSE(budget::take_pending_error());
}

}  // namespace
}  // namespace vantorel
