// Budget frames, checks, cancellation, memory accounting and stop texts.
#include <gmp.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/common/bignum.hpp"
#include <fmt/format.h>

using namespace vantorel;
using namespace std::chrono_literals;
namespace b = vantorel::budget;

namespace {

// Each test starts and ends with an empty stack and a clear flag.
class BudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    while (b::is_budget_active()) b::pop_budget();
    b::clear_cancel();
    b::take_pending_error();
  }
};

TEST_F(BudgetTest, NoFrameNeverStops) {
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(b::check_step());
  EXPECT_TRUE(b::check());
  EXPECT_EQ(b::bytes_used(), 0u);
  EXPECT_EQ(b::budget_seed(), std::nullopt);
  EXPECT_FALSE(b::is_budget_active());
  b::pop_budget();  // popping an empty stack changes nothing
  EXPECT_EQ(b::depth(), 0u);
}

TEST_F(BudgetTest, StepLimitTripsOnTheStepAfterTheLimit) {
  b::Scope s(Budget{.max_steps = 3, .seed = 42});
  EXPECT_EQ(b::budget_seed(), 42u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b::check_step()) << i;
  auto r = b::check_step();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BudgetExceeded(b::stop::StepLimit{3, 4}));
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  EXPECT_EQ(r.error().message(), "budget exceeded: step limit 3 reached (4 steps taken)");
  // check charges steps too.
  EXPECT_FALSE(b::check());
}

// Charging n steps at once ends where n single steps would: the frame's
// count is the steps taken, the one past the limit included, never n.
TEST_F(BudgetTest, ChargedStepsCountAsSingleSteps) {
  for (std::uint64_t n : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{1000}, UINT64_MAX}) {
    for (std::uint64_t before : {0u, 2u, 10u, 11u}) {
      b::Scope s(Budget{.max_steps = 10});
      for (std::uint64_t i = 0; i < before; ++i) (void)b::check_step();
      std::optional<BudgetExceeded> single;
      {
        b::Scope probe(Budget{.max_steps = 10});
        for (std::uint64_t i = 0; i < before; ++i) (void)b::check_step();
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(n, 20) && !single; ++i)
          if (auto r = b::check_step(); !r) single = r.error();
      }
      auto r = b::charge_steps(n);
      ASSERT_EQ(r.has_value(), !single) << n << " " << before;
      if (single) EXPECT_EQ(r.error(), *single) << n << " " << before;
      else EXPECT_EQ(b::top_frame()->steps_taken, before + n);
    }
  }
  // Nothing is counted without a step limit, and no frame passes.
  EXPECT_TRUE(b::charge_steps(UINT64_MAX));
  b::Scope wall(Budget{.wall = 1h});
  EXPECT_TRUE(b::charge_steps(UINT64_MAX));
  EXPECT_EQ(b::top_frame()->steps_taken, 0u);
}

TEST_F(BudgetTest, ZeroWallClockFailsAtOnce) {
  b::Scope s(Budget{.wall = 0ns});
  auto r = b::check_step();
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<b::stop::WallClock>());
  EXPECT_EQ(r.error().as<b::stop::WallClock>().limit, 0ns);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

TEST_F(BudgetTest, WallClockPassesBeforeTheLimit) {
  b::Scope s(Budget{.wall = 1h});
  EXPECT_TRUE(b::check_step());
  EXPECT_TRUE(b::check());
}

TEST_F(BudgetTest, CancellationIsSeenByCheckOnlyAndEverywhere) {
  b::request_cancel();
  EXPECT_TRUE(b::is_cancelled());
  auto r = b::check();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<b::stop::Cancelled>());
  EXPECT_EQ(r.error().message(), "budget: operation was cancelled");
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  EXPECT_TRUE(b::check_step());
  // Another thread, with no frame of its own, sees the flag too.
  bool other_stopped = false;
  std::thread([&] { other_stopped = !b::check(); }).join();
  EXPECT_TRUE(other_stopped);
  b::clear_cancel();
  EXPECT_TRUE(b::check());
}

TEST_F(BudgetTest, InnerFrameDoesNotChargeOuter) {
  b::push_budget(Budget{.max_steps = 5});
  ASSERT_TRUE(b::check_step());
  {
    b::Scope inner(Budget{.max_steps = 2});
    EXPECT_TRUE(b::check_step());
    EXPECT_TRUE(b::check_step());
    EXPECT_FALSE(b::check_step());
  }
  EXPECT_EQ(b::top_frame()->steps_taken, 1u);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(b::check_step());
  auto r = b::check_step();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BudgetExceeded(b::stop::StepLimit{5, 6}));
}

TEST_F(BudgetTest, FramesArePerThread) {
  b::Scope s(Budget{.max_steps = 0});
  EXPECT_FALSE(b::check_step());
  bool ok = false;
  std::thread([&] { ok = b::check_step().has_value() && !b::is_budget_active(); }).join();
  EXPECT_TRUE(ok);
}

TEST_F(BudgetTest, MemoryLimitTripsOnLargeInteger) {
  b::Scope s(Budget{.max_bytes = 0});
  ASSERT_TRUE(memory::hooks_installed());
  EXPECT_TRUE(b::check());
  {
    BigInt big(1);
    mpz_mul_2exp(big.get(), big.get(), 1 << 20);  // a 128 KiB integer
    EXPECT_GE(b::bytes_used(), (1u << 20) / 8);
    auto r = b::check();
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<b::stop::MemoryLimit>());
    const auto& m = r.error().as<b::stop::MemoryLimit>();
    EXPECT_EQ(m.limit, 0u);
    EXPECT_GE(m.used, (1u << 20) / 8);
    EXPECT_EQ(r.error().code(), "E-BUDGET-004");
    EXPECT_EQ(r.error().message(),
              fmt::format("budget exceeded: exact-arithmetic memory limit 0 bytes reached "
                          "({} bytes held live)", m.used));
  }
  // Freed again: nothing above the baseline is held.
  EXPECT_EQ(b::bytes_used(), 0u);
  EXPECT_TRUE(b::check());
}

TEST_F(BudgetTest, PoolChargesCountFromThePushOnward) {
  memory::charge(1 << 20);  // left by earlier work: never counts
  b::Scope s(Budget{.max_bytes = 1000});
  EXPECT_EQ(b::bytes_used(), 0u);
  EXPECT_TRUE(b::check_room(1000));
  auto room = b::check_room(1001);
  ASSERT_FALSE(room);
  EXPECT_EQ(room.error(), BudgetExceeded(b::stop::MemoryLimit{1000, 1001}));
  EXPECT_FALSE(b::check_room(~0ull)) << "a request near 2^64 must not wrap into one that fits";
  memory::charge(600);
  EXPECT_EQ(b::bytes_used(), 600u);
  EXPECT_TRUE(b::check());
  EXPECT_FALSE(b::check_room(401));
  {
    // An inner frame counts from its own push; the outer one sees it all.
    b::Scope inner(Budget{.max_bytes = 100});
    memory::charge(200);
    EXPECT_EQ(b::bytes_used(), 200u);
    EXPECT_FALSE(b::check());
  }
  EXPECT_EQ(b::bytes_used(), 800u);
  memory::charge(201);
  auto r = b::check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BudgetExceeded(b::stop::MemoryLimit{1000, 1001}));
}

TEST_F(BudgetTest, HelperChargesCountInTheFrameItRunsFor) {
  b::Scope s(Budget{.max_bytes = 1000});
  memory::charge(300);
  b::Handover h = b::hand_over();
  std::uint64_t seen_by_helper = 0;
  bool helper_stopped = false;
  std::thread([&] {
    memory::charge(5000);  // the helper's own earlier work
    b::Adopted a(h);
    seen_by_helper = b::bytes_used();
    memory::charge(500);
    helper_stopped = !b::check_room(201);
  }).join();
  b::take_back(std::move(h));
  EXPECT_EQ(seen_by_helper, 300u);
  EXPECT_TRUE(helper_stopped);
  EXPECT_EQ(b::bytes_used(), 800u);
  memory::charge(201);
  EXPECT_FALSE(b::check());
}

TEST_F(BudgetTest, LiveCountClampsAtZero) {
  ASSERT_TRUE(memory::hooks_installed());
  void* p = memory::counting_alloc(64);
  memory::counting_free(p, std::size_t{1} << 40);
  EXPECT_EQ(memory::gmp_live_bytes(), 0u);
  p = memory::counting_alloc(64);
  p = memory::counting_realloc(p, std::size_t{1} << 40, 128);
  EXPECT_EQ(memory::gmp_live_bytes(), 128u);
  memory::counting_free(p, 128);
  EXPECT_EQ(memory::gmp_live_bytes(), 0u);
}

TEST_F(BudgetTest, SmallBlocksAreReusedAndCountedAtTheirRequestedSize) {
  ASSERT_TRUE(memory::hooks_installed());
  const std::uint64_t before = memory::gmp_live_bytes();
  // A freed small block serves the next small request of the thread, of
  // any small size, whole: all 16 bytes are written.
  void* a = memory::counting_alloc(8);
  memory::counting_free(a, 8);
  void* b = memory::counting_alloc(16);
  EXPECT_EQ(b, a);
  std::memset(b, 0xAB, 16);
  EXPECT_EQ(memory::gmp_live_bytes(), before + 16);
  b = memory::counting_realloc(b, 16, 8);  // shrinking stays counted at the new size
  EXPECT_EQ(memory::gmp_live_bytes(), before + 8);
  b = memory::counting_realloc(b, 8, 4096);
  std::memset(b, 0xCD, 4096);
  memory::counting_free(b, 4096);
  EXPECT_EQ(memory::gmp_live_bytes(), before);
  // Threads that end holding spares give them back; their blocks were
  // counted when made and uncounted when freed, as before.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      std::vector<void*> held;
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 200; ++i) held.push_back(memory::counting_alloc(8 + 8 * (i % 2)));
        for (std::size_t i = 0; i < held.size(); ++i) memory::counting_free(held[i], 8 + 8 * (i % 2));
        held.clear();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(memory::gmp_live_bytes(), before);
}

TEST_F(BudgetTest, LocalTallyJoinsTheSharedCountOnce) {
  ASSERT_TRUE(memory::hooks_installed());
  const std::uint64_t before = memory::gmp_live_bytes();
  void* kept = nullptr;
  {
    memory::LocalTally tally;
    memory::LocalTally inner;  // joins the open one
    kept = memory::counting_alloc(256);
    void* gone = memory::counting_alloc(1024);
    gone = memory::counting_realloc(gone, 1024, 2048);
    memory::counting_free(gone, 2048);
    EXPECT_EQ(memory::gmp_live_bytes(), before + 256);  // this thread sees its tally
    std::uint64_t elsewhere = 0;
    std::thread([&] { elsewhere = memory::gmp_live_bytes(); }).join();
    EXPECT_EQ(elsewhere, before);
  }
  std::uint64_t elsewhere = 0;
  std::thread([&] { elsewhere = memory::gmp_live_bytes(); }).join();
  EXPECT_EQ(elsewhere, before + 256);
  {
    memory::LocalTally tally;  // a net release inside a tally
    memory::counting_free(kept, 256);
    EXPECT_EQ(memory::gmp_live_bytes(), before);
  }
  EXPECT_EQ(memory::gmp_live_bytes(), before);
}

TEST_F(BudgetTest, OnlyTheTopFrameTellsWhetherMemoryIsLimited) {
  EXPECT_FALSE(b::memory_limited());
  b::Scope limited(Budget{.max_bytes = 1000});
  EXPECT_TRUE(b::memory_limited());
  b::Scope steps_only(Budget{.max_steps = 5});
  EXPECT_FALSE(b::memory_limited());
}

TEST_F(BudgetTest, TripSlotHoldsOneError) {
  EXPECT_EQ(b::take_pending_error(), std::nullopt);
  b::store_trip(BudgetExceeded(b::stop::StepLimit{1, 2}));
  b::store_trip(BudgetExceeded(b::stop::Cancelled{}));  // overwrites
  EXPECT_EQ(b::take_pending_error(), BudgetExceeded(b::stop::Cancelled{}));
  EXPECT_EQ(b::take_pending_error(), std::nullopt);
}

// The probe needs a fresh process: the address-space limit is read once, at
// the first check of the process.
TEST(BudgetDeathTest, AddressSpaceProbeRefusesNearTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::uint64_t mapped = memory::mapped_bytes();
        if (mapped == 0) _exit(0);  // cannot be measured here: nothing to test
        struct rlimit rl {};
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = mapped + (1u << 20);  // 1 MiB of room, far below the reserve
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        auto first = b::check();
        bool refused = !first && first.error().is<b::stop::AddressSpace>() &&
                       first.error().as<b::stop::AddressSpace>().limit == rl.rlim_cur;
        // The probe runs on the 1st, 17th, 33rd … check of a thread.
        int passed = 0;
        for (int k = 0; k < 15; ++k) passed += b::check().has_value();
        bool seventeenth = !b::check();
        _exit(refused && passed == 15 && seventeenth ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BudgetText, Durations) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* text;
  };
  const Case cases[] = {
      {1500ms, "1.5s"},        {250ms, "250ms"}, {12500ns, "12.5µs"}, {7ns, "7ns"},
      {0ns, "0ns"},            {1s, "1s"},       {1000ns, "1µs"},     {999ns, "999ns"},
      {1234567891ns, "1.234567891s"},            {3600s, "3600s"},    {1001ms, "1.001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(b::format_duration(c.d), c.text);
}

TEST(BudgetText, WallClockAndAddressSpaceTexts) {
  EXPECT_EQ(BudgetExceeded(b::stop::WallClock{1500ms, 1502ms}).message(),
            "budget exceeded: wall-clock limit 1.5s elapsed (1.502s elapsed)");
  BudgetExceeded as(b::stop::AddressSpace{900, 1000, 200});
  EXPECT_EQ(as.code(), "E-BUDGET-005");
  EXPECT_TRUE(as.message().starts_with(
      "budget exceeded: refusing before the process address-space limit (900 of 1000 bytes "
      "mapped, reserve 200 bytes) — "));
}

}  // namespace

namespace {

// The stop an allocation threw, or nothing when it was granted.
template <class F>
std::optional<BudgetExceeded> refusal_of(F&& allocate) {
  try {
    allocate();
  } catch (const b::AllocationRefused& e) {
    EXPECT_EQ(std::string(e.what()), e.stop().message());
    return e.stop();
  }
  return std::nullopt;
}

}  // namespace

TEST_F(BudgetTest, LargeRequestsPastTheMemoryLimitAreRefusedInsideGmp) {
  ASSERT_TRUE(memory::hooks_installed());
  b::Scope limited(Budget{.max_bytes = std::uint64_t{4} << 20});
  BigInt big;
  // 2^(8·2^20): a 1 MiB number fits under the limit, one of 8 MiB does not.
  EXPECT_EQ(refusal_of([&] { mpz_ui_pow_ui(big.get(), 2, std::uint64_t{8} << 20); }), std::nullopt);
  BigInt huge;
  auto stop = refusal_of([&] { mpz_ui_pow_ui(huge.get(), 2, std::uint64_t{64} << 20); });
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->is<b::stop::MemoryLimit>()) << stop->message();
  // The numbers stay whole: the refused one is still a valid (old) value and
  // the other keeps its own; arithmetic goes on.
  EXPECT_EQ(mpz_sizeinbase(big.get(), 2), (std::size_t{8} << 20) + 1);
  mpz_add_ui(huge.get(), huge.get(), 1);
  EXPECT_GE(mpz_sgn(huge.get()), 0);
  // Small requests are never held back: the budget's own check stops there.
  EXPECT_EQ(refusal_of([&] { BigInt small(12345); mpz_mul(small.get(), small.get(), small.get()); }), std::nullopt);
}

TEST_F(BudgetTest, FlintAllocationsAreCountedAndRefusedAlike) {
  ASSERT_TRUE(memory::hooks_installed());
  const std::uint64_t before = memory::gmp_live_bytes();
  void* p = memory::flint_allocate(1000);
  p = memory::flint_reallocate(p, 5000);
  EXPECT_GE(memory::gmp_live_bytes(), before + 5000);
  memory::flint_release(p);
  void* z = memory::flint_allocate_zeroed(10, 100);
  EXPECT_EQ(static_cast<unsigned char*>(z)[999], 0);
  memory::flint_release(z);
  EXPECT_LE(memory::gmp_live_bytes(), before + 64);
  b::Scope limited(Budget{.max_bytes = std::uint64_t{1} << 20});
  auto stop = refusal_of([] { memory::flint_release(memory::flint_allocate(std::size_t{16} << 20)); });
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->is<b::stop::MemoryLimit>());
  // A count that overflows is a refusal, not a wrapped small block.
  stop = refusal_of([] { memory::flint_release(memory::flint_allocate_zeroed(SIZE_MAX / 2, 4)); });
  EXPECT_TRUE(stop);
}

// A request the system cannot grant (past the address-space cap) throws the
// address-space stop instead of GMP's abort; needs a fresh process for the cap.
TEST(BudgetDeathTest, RefusedSystemAllocationInsideGmpIsAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!memory::hooks_installed()) _exit(3);
        const std::uint64_t mapped = memory::mapped_bytes();
        if (mapped == 0) _exit(0);
        struct rlimit rl {};
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = mapped + (std::uint64_t{256} << 20);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        BigInt z;
        auto stop = refusal_of([&] { mpz_ui_pow_ui(z.get(), 3, std::uint64_t{1} << 33); });  // ~1.6 GB
        const bool refused = stop && stop->is<b::stop::AddressSpace>();
        mpz_ui_pow_ui(z.get(), 3, 1000);  // GMP still works
        _exit(refused && mpz_sizeinbase(z.get(), 10) == 478 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
