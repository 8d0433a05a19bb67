// The transforms' side-condition slot, protocol and sign recorders.
#include <gtest/gtest.h>

#include <expected>
#include <thread>

#include "core/kernel/pool.hpp"
#include "core/transform/transform.hpp"

using namespace vantorel;
using transform::SideConditionCollector;

namespace {

// GoogleTest builds a new fixture for each test, so the collector starts empty and the counts
// below are exact.
struct Recorders : ::testing::Test {
  ExprPool p;
  SideConditionCollector c;
  ExprId i(int v) { return p.integer(v); }
};

TEST_F(Recorders, RecordPositive) {
  const ExprId a = p.symbol("a"), ap = p.symbol("ap", Domain::Positive), b = p.symbol("b"),
               z = p.symbol("z", Domain::Complex);
  // A positive number and a symbol declared Positive are already proved, so neither leaves a
  // condition.
  transform::record_positive(c, p.rational(3, 2), p);
  transform::record_positive(c, ap, p);
  EXPECT_TRUE(c.conditions.empty());
  transform::record_positive(c, a, p);
  // The repeated request adds nothing: the count stays at 1.
  transform::record_positive(c, a, p);
  ASSERT_EQ(c.conditions.size(), 1u);
  EXPECT_EQ(c.conditions[0], SideCondition::positive(a));
  // b² > 0 is b ≠ 0; b^(−2) and a complex base stay as they are.
  transform::record_positive(c, p.pow(b, i(2)), p);
  // Only the even positive power of b is rewritten to a non-zero condition; these two are recorded
  // as positivity of the whole power, giving 1 + 3 = 4 entries.
  transform::record_positive(c, p.pow(b, i(-2)), p);
  transform::record_positive(c, p.pow(z, i(2)), p);
  ASSERT_EQ(c.conditions.size(), 4u);
  EXPECT_EQ(c.conditions[1], SideCondition::non_zero(b));
  EXPECT_EQ(c.conditions[2], SideCondition::positive(p.pow(b, i(-2))));
  EXPECT_EQ(c.conditions[3], SideCondition::positive(p.pow(z, i(2))));
}

TEST_F(Recorders, KnownNegativeAndRequire) {
  const ExprId a = p.symbol("a"), cp = p.symbol("c", Domain::Positive);
  EXPECT_TRUE(transform::known_negative(c, p.mul({i(-1), cp}), p));
  EXPECT_TRUE(transform::known_negative(c, i(-3), p));
  EXPECT_FALSE(transform::known_negative(c, p.rational(1, 2), p));
  // An undecided sign answers false, just as a positive one does, and the question itself records
  // nothing.
  EXPECT_FALSE(transform::known_negative(c, a, p));
  EXPECT_TRUE(c.conditions.empty());
  // InDomain(NonNegative) is dropped when proved, kept once otherwise.
  transform::require(c, SideCondition::in_domain(cp, Domain::NonNegative), p);
  transform::require(c, SideCondition::in_domain(a, Domain::NonNegative), p);
  transform::require(c, SideCondition::in_domain(a, Domain::NonNegative), p);
  // NonZero splits into irreducible factors: a²·(a − 1)·(a + 1) gives a, a − 1, a + 1.
  transform::require(c, SideCondition::non_zero(p.mul({p.pow(a, i(2)), p.add({i(1), p.mul({i(-1), p.pow(a, i(2))})})})), p);
  transform::require(c, SideCondition::positive(a), p);
  // One NonNegative entry, three factors and the final positivity make 5. Only the first and last
  // positions are checked, so the order of the factors is left open.
  ASSERT_EQ(c.conditions.size(), 5u);
  EXPECT_EQ(c.conditions[0], SideCondition::in_domain(a, Domain::NonNegative));
  EXPECT_EQ(c.conditions[4], SideCondition::positive(a));
}

// run_recording passes a collector to the callback and fills the thread's slot from it when the
// callback returns a value.
TEST(Slot, ProtocolPublishesOnlyOnSuccess) {
  ExprPool p;
  const ExprId a = p.symbol("a");
  auto ok = transform::run_recording([&](SideConditionCollector& c) -> std::expected<int, int> {
    transform::record_positive(c, a, p);
    return 1;
  });
  ASSERT_TRUE(ok);
  // Another thread's slot is its own.
  std::thread([] { EXPECT_TRUE(transform::take_side_conditions().empty()); }).join();
  // Still one entry, so the other thread's take did not drain this slot. Taking empties it, as the
  // next line checks.
  EXPECT_EQ(transform::take_side_conditions().size(), 1u);
  EXPECT_TRUE(transform::take_side_conditions().empty());
  // Filling the slot first makes the failing run prove two things: the old condition is cleared,
  // and the one recorded before the error is not published.
  transform::set_side_conditions({SideCondition::positive(a)});
  auto bad = transform::run_recording([&](SideConditionCollector& c) -> std::expected<int, int> {
    transform::record_positive(c, a, p);
    return std::unexpected(0);
  });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(transform::take_side_conditions().empty());
}

}  // namespace
