// The fork-join and level-scheduled schedules against the sequential engine,
// the strategy choice at pinned pool sizes, and stops by cancellation and by
// the budget.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/runtime/task_arena.hpp"
#include "core/simplify/parallel.hpp"
#include "core/simplify/stack.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::Sexpr;

// The sequence depends on the seed alone, so the seed printed by a failing test rebuilds its
// random numbers. The state wraps modulo 2^64, and the result comes from the upper 31 bits, since
// the low bits of such a generator repeat with short periods. A bound of zero would divide by
// zero.
struct Lcg {
  std::uint64_t state;
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

// A random expression with work for every kind of default rule: neutral
// elements, numbers to fold, like terms and factors, shared subtrees.
ExprId random_expr(ExprPool& pool, Lcg& rng, int depth) {
  const ExprId syms[] = {pool.symbol("x"), pool.symbol("y"), pool.symbol("z"), pool.symbol("p", Domain::Positive)};
  if (depth == 0 || rng.next(5) == 0) {
    // Integer leaves lie in -1..3, so 0 and 1 turn up often as neutral elements, and small equal
    // numbers give terms that combine.
    return rng.next(3) == 0 ? pool.integer(static_cast<int>(rng.next(5)) - 1) : syms[rng.next(4)];
  }
  switch (rng.next(7)) {
    case 0:
    case 1: {
      IdList t;
      // The count is drawn once, before the children draw from the same generator: 2 to 6 terms
      // here, 2 to 5 factors below.
      for (unsigned i = 0, n = 2 + rng.next(5); i < n; ++i) t.push_back(random_expr(pool, rng, depth - 1));
      return pool.add(std::move(t));
    }
    case 2:
    case 3: {
      IdList f;
      for (unsigned i = 0, n = 2 + rng.next(4); i < n; ++i) f.push_back(random_expr(pool, rng, depth - 1));
      return pool.mul(std::move(f));
    }
    case 4:
      return pool.pow(random_expr(pool, rng, depth - 1), pool.integer(static_cast<int>(rng.next(4))));
    case 5: {
      static const char* fns[] = {"sin", "cos", "exp", "log", "sqrt"};
      return pool.func(fns[rng.next(5)], {random_expr(pool, rng, depth - 1)});
    }
    default:
      // A sum with an explicit zero guarantees that some nodes need a rewrite.
      return pool.add({random_expr(pool, rng, depth - 1), pool.integer(0)});
  }
}

class PinnedArena : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { runtime::set_arena_threads_for_testing(GetParam()); }
  // This also runs after a failed ASSERT has left a test early, so a cancel request that is still
  // pending cannot stop the next test.
  void TearDown() override {
    runtime::set_arena_threads_for_testing(0);
    budget::clear_cancel();
  }
};

// The four runs share one pool and start from the same unsimplified e, so comparing ids is enough
// to compare expressions. The results are checked before they are dereferenced, because a stopped
// schedule carries an error instead of a value.
TEST_P(PinnedArena, SchedulesReachTheEngineValue) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    ExprPool pool;
    Lcg rng{seed};
    const ExprId e = random_expr(pool, rng, 6);
    const SimplifyResult seq = rules::simplify(e, pool);
    const ParallelResult par = rules::simplify_par_entry(e, pool);
    const ParallelResult lvl = redex::simplify_redex(e, pool);
    const ParallelResult aut = dispatch::simplify_auto(e, pool);
    ASSERT_TRUE(par && lvl && aut);
    EXPECT_EQ(par->value, seq.value) << "seed " << seed << ": " << to_text(pool, e);
    EXPECT_EQ(lvl->value, seq.value) << "seed " << seed << ": " << to_text(pool, e);
    EXPECT_EQ(aut->value, seq.value) << "seed " << seed;
  }
}

// Every node is rewritten once per iteration by both the engine and the
// level schedule, so their logs hold the same steps, in another order.
TEST_P(PinnedArena, LevelScheduleLogsTheEnginesSteps) {
  for (std::uint64_t seed = 100; seed < 120; ++seed) {
    ExprPool pool;
    Lcg rng{seed};
    const ExprId e = random_expr(pool, rng, 5);
    const SimplifyResult seq = rules::simplify(e, pool);
    const ParallelResult lvl = redex::simplify_redex(e, pool);
    ASSERT_TRUE(lvl);
    // Sorting drops the order but keeps duplicates, so a step logged twice by one side still shows
    // as a difference. The rule name is copied into a string so that its text is compared, not its
    // address.
    auto key = [](const std::vector<RewriteStep>& steps) {
      std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> out;
      for (const auto& s : steps) out.emplace_back(s.rule, s.before.raw, s.after.raw);
      std::sort(out.begin(), out.end());
      return out;
    };
    EXPECT_EQ(key(lvl->steps), key(seq.steps)) << "seed " << seed;
  }
}

TEST_P(PinnedArena, WideSumsAndDeepChains) {
  ExprPool pool;
  // 20,000 terms: a sum of like terms in five symbols and noise to remove.
  IdList terms;
  Lcg rng{7};
  const ExprId xs[] = {pool.symbol("a"), pool.symbol("b"), pool.symbol("c"), pool.symbol("d"), pool.symbol("e")};
  for (int i = 0; i < 20000; ++i) {
    IdList f{pool.integer(static_cast<int>(1 + rng.next(9)))};
    for (ExprId v : xs) {
      // An exponent of 0 leaves the symbol out. With exponents 0 to 2 for five symbols there are
      // at most 3^5 = 243 different monomials, so the 20,000 terms collapse into at most 243.
      if (unsigned k = rng.next(3)) f.push_back(pool.pow(v, pool.integer(static_cast<int>(k))));
    }
    // This factor is 1 + 0, which has to fold to 1 and then vanish from the product before the
    // like terms match.
    f.push_back(pool.add({pool.integer(1), pool.integer(0)}));
    terms.push_back(pool.mul(std::move(f)));
  }
  const ExprId sum = pool.add(std::move(terms));
  const ExprId seq = rules::simplify(sum, pool).value;
  EXPECT_EQ(rules::simplify_par_entry(sum, pool)->value, seq);
  EXPECT_EQ(redex::simplify_redex(sum, pool)->value, seq);

  // 5,000 levels: the fork-join recursion continues on stack segments.
  ExprId chain = pool.symbol("x");
  // Each pass adds two levels, a sum with zero and a call of g, so the chain is 10,000 operations
  // deep and needs 5,000 rewrites, with no wide node to split.
  for (int i = 0; i < 5000; ++i) chain = pool.func("g", {pool.add({chain, pool.integer(0)})});
  const ExprId want = rules::simplify(chain, pool).value;
  EXPECT_EQ(rules::simplify_par_entry(chain, pool)->value, want);
  EXPECT_EQ(redex::simplify_redex(chain, pool)->value, want);
}

TEST_P(PinnedArena, FactsRunTheConditionalPass) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(log (* x:P y:P))");
  const SimplifyResult seq = rules::simplify(e, pool);
  // Without this check the two comparisons below would also hold if no schedule had rewritten the
  // logarithm.
  EXPECT_NE(seq.value, e);
  EXPECT_EQ(rules::simplify_par_entry(e, pool)->value, seq.value);
  EXPECT_EQ(redex::simplify_redex(e, pool)->value, seq.value);
}

TEST_P(PinnedArena, CancellationAndBudgetStopWithTheBudgetError) {
  ExprPool pool;
  Lcg rng{3};
  const ExprId e = random_expr(pool, rng, 7);
  budget::request_cancel();
  // The list deduces one pointer type, so both entry points must keep the same signature. The
  // request stays pending from the first run to the second; a run does not use it up.
  for (auto run : {&rules::simplify_par_entry, &redex::simplify_redex}) {
    const ParallelResult r = run(e, pool);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<budget::stop::Cancelled>());
  }
  // The request has to be gone before the budget cases, which expect other stop reasons.
  budget::clear_cancel();
  {
    // With no steps allowed, the first charge already exceeds the limit. The scope ends with its
    // block, so this limit does not reach the wall clock case.
    budget::Scope scope(Budget{.max_steps = 0});
    const ParallelResult r = redex::simplify_redex(e, pool);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<budget::stop::StepLimit>());
  }
  {
    budget::Scope scope(Budget{.wall = budget::Duration(0)});
    const ParallelResult r = rules::simplify_par_entry(e, pool);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<budget::stop::WallClock>());
  }
}

// A cancellation requested by another thread while the schedule runs (each
// schedule needs far longer than the wait for this chain).
TEST_P(PinnedArena, CancellationFromAnotherThread) {
  ExprPool pool;
  ExprId chain = pool.symbol("x");
  for (int i = 0; i < 20000; ++i) chain = pool.func("g", {pool.add({chain, pool.integer(0)})});
  for (auto run : {&rules::simplify_par_entry, &redex::simplify_redex}) {
    // A fresh flag and thread serve each schedule. The flag is set after the request, so a reader
    // that sees true knows the request has been made.
    std::atomic<bool> fired{false};
    std::thread canceller([&fired] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      budget::request_cancel();
      fired = true;
    });
    // A fast run can finish before the other thread cancels: run again until
    // the request has been made, and once more after, when it must stop.
    ParallelResult r = run(chain, pool);
    while (r && !fired) r = run(chain, pool);
    // Joining comes before clearing; otherwise a late request could arrive after the clear and
    // stop the next schedule. The thread also refers to the local flag, so it must end before the
    // flag does.
    canceller.join();
    if (r) r = run(chain, pool);
    budget::clear_cancel();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<budget::stop::Cancelled>());
  }
}

TEST_P(PinnedArena, PanicsReachTheCaller) {
  ExprPool pool;
  // The pool is empty, so this id is far out of range. The panic has to arrive as an exception in
  // the calling thread, whichever thread meets the bad id.
  const ExprId bad(1u << 30);
  EXPECT_THROW(rules::simplify_par_entry(bad, pool), Panic);
  EXPECT_THROW(redex::simplify_redex(bad, pool), Panic);
}

// Eight is a size at which the strategy test below expects fork-join for a wide sum; at seven it
// still expects level scheduling.
INSTANTIATE_TEST_SUITE_P(Threads, PinnedArena, ::testing::Values(1u, 2u, 8u));

TEST(ChooseStrategy, DependsOnThePoolSizeAndTheShape) {
  ExprPool pool;
  IdList syms;
  for (int i = 0; i < 1000; ++i) syms.push_back(pool.symbol("s" + std::to_string(i)));
  const ExprId wide = pool.add(syms);
  ExprId deep = pool.symbol("x");
  for (int i = 0; i < 200; ++i) deep = pool.func("sin", {deep});
  const ExprId leaf = pool.symbol("x");

  // Seven threads is one below the size at which the choice starts to depend on the shape, so even
  // the wide sum is level-scheduled here.
  runtime::set_arena_threads_for_testing(7);
  EXPECT_EQ(runtime::arena_threads(), 7u);
  for (ExprId e : {wide, deep, leaf}) {
    EXPECT_EQ(dispatch::choose_strategy(e, pool), dispatch::SimplifyStrategy::LevelScheduled);
  }
  runtime::set_arena_threads_for_testing(8);
  EXPECT_EQ(dispatch::choose_strategy(wide, pool), dispatch::SimplifyStrategy::ForkJoin);
  EXPECT_EQ(dispatch::choose_strategy(deep, pool), dispatch::SimplifyStrategy::LevelScheduled);
  EXPECT_EQ(dispatch::choose_strategy(leaf, pool), dispatch::SimplifyStrategy::LevelScheduled);
  const dispatch::Shape s = dispatch::expression_shape(wide, pool);
  // The sum and its 1,000 distinct symbols make 1,001 nodes. Height counts edges, not nodes: 0 for
  // a symbol, 1 for this sum, 200 for 200 nested calls.
  EXPECT_EQ(s.nodes, 1001u);
  EXPECT_EQ(s.height, 1u);
  EXPECT_EQ(dispatch::expression_shape(leaf, pool).height, 0u);
  EXPECT_EQ(dispatch::expression_shape(deep, pool).height, 200u);
  // This test has no fixture to undo the pinned size. The checks above are EXPECTs, which do not
  // return early, so a failed one still gets here.
  runtime::set_arena_threads_for_testing(0);
  EXPECT_EQ(dispatch::strategy_name(dispatch::SimplifyStrategy::ForkJoin), "fork_join");
  EXPECT_EQ(dispatch::strategy_name(dispatch::SimplifyStrategy::LevelScheduled), "level_scheduled");
}

}  // namespace
}  // namespace vantorel
