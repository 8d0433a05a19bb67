// Interning, canonical constructors, accessors and the depth guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <limits>
#include <random>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/lowercase.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/rebuild.hpp"

using namespace vantorel;

namespace {

std::string text(const ExprPool& p, ExprId id) { return to_text(p, id); }

// A chain f(f(…f(x)…)) of the given depth.
ExprId chain(ExprPool& p, int depth) {
  ExprId e = p.symbol("x");
  for (int i = 1; i < depth; ++i) e = p.func("f", {e});
  return e;
}

}  // namespace

TEST(Pool, IdsAreDenseAndEqualNodesInternOnce) {
  ExprPool p;
  EXPECT_EQ(p.symbol("x").raw, 0u);
  EXPECT_EQ(p.symbol("x").raw, 0u);
  EXPECT_EQ(p.len(), 1u);
  for (int i = 0; i < 40; ++i) p.integer(i);
  EXPECT_EQ(p.len(), 41u);
  EXPECT_EQ(p.integer(31).raw, 32u);
  EXPECT_EQ(text(p, ExprId(32)), "31");
}

// New nodes count against the memory limit of the frame that made them;
// nodes the pool already held cost nothing, so a long-lived pool does not
// eat into a later call's limit.
TEST(Pool, NewNodesCountAgainstTheMemoryLimit) {
  ExprPool p;
  const ExprId x = p.symbol("x");
  IdList old_terms;
  for (int k = 0; k < 1000; ++k) old_terms.push_back(p.func("f", {x, p.symbol("c" + std::to_string(k))}));
  budget::Scope s(Budget{.max_bytes = 1 << 20});
  for (int k = 0; k < 1000; ++k) p.func("f", {x, p.symbol("c" + std::to_string(k))});
  EXPECT_EQ(budget::bytes_used(), 0u);
  std::uint64_t before = budget::bytes_used();
  const ExprId wide = p.add(old_terms);
  EXPECT_GE(budget::bytes_used() - before, old_terms.size() * sizeof(ExprId));
  EXPECT_TRUE(budget::check());
  for (int k = 0; budget::check() && k < 100000; ++k) p.mul({wide, p.integer(k + 2000)});
  auto r = budget::check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-004");
}

// A run under a SoleWriter makes the nodes, ids and counts the same calls
// make without one, in a fresh pool and in one whose index has spread
// (where it holds nothing); a writer on another thread, waiting while the
// run lasts, then finds the run's nodes and adds its own.
TEST(Pool, SoleWriterRunsMakeTheSameNodes) {
  auto answer = [](ExprPool& p, int terms) {
    const ExprId x = p.symbol("x");
    IdList t{p.mul({p.integer(1), p.integer(1)})};
    for (int k = 1; k < terms; ++k)
      t.push_back(p.mul({p.word_rational(k % 2 ? -1 : 1, 3 * k + 1), p.pow(x, p.integer(k))}));
    t.push_back(p.big_o(p.pow(x, p.integer_i64(5000000000))));
    return p.add(std::move(t));
  };
  for (int filler : {0, 3000}) {
    ExprPool plain, held;
    for (int k = 0; k < filler; ++k) {
      plain.integer(k + 2000);
      held.integer(k + 2000);
    }
    const std::uint64_t interns = ExprPool::interns_on_thread(), charged = memory::charged_on_thread();
    const ExprId a = answer(plain, 40);
    const std::uint64_t plain_interns = ExprPool::interns_on_thread() - interns;
    const std::uint64_t plain_charged = memory::charged_on_thread() - charged;
    ExprId b;
    std::thread other;
    {
      ExprPool::SoleWriter run(held);
      const std::uint64_t i0 = ExprPool::interns_on_thread(), c0 = memory::charged_on_thread();
      b = answer(held, 40);
      EXPECT_EQ(ExprPool::interns_on_thread() - i0, plain_interns) << filler;
      EXPECT_EQ(memory::charged_on_thread() - c0, plain_charged) << filler;
      other = std::thread([&] { (void)answer(held, 60); });
    }
    other.join();
    EXPECT_EQ(a, b) << filler;
    EXPECT_EQ(text(plain, a), text(held, b)) << filler;
    EXPECT_EQ(answer(plain, 60), answer(held, 60)) << filler;
    EXPECT_EQ(plain.len(), held.len()) << filler;
  }
}

// A pool that goes frees the limbs of its numbers (none for 0, one, two or
// many limbs, integers and both parts of rationals) and the count of live
// GMP bytes comes back to where it was: with a tally open or not, and for a
// pool freed on a thread other than the one that filled it.
TEST(Pool, FreedPoolsGiveBackTheirNumbersBytes) {
  ASSERT_TRUE(memory::hooks_installed());
  auto fill = [](ExprPool& p) {
    for (int k = 0; k < 300; ++k) {
      BigInt big = BigInt::from_i64(k - 150);
      mpz_mul_2exp(big.get(), big.get(), static_cast<mp_bitcnt_t>(7 * k));
      p.integer_big(big);
      p.word_rational(k - 150, 2 * k + 3);
      BigInt den(long{3});
      mpz_pow_ui(den.get(), den.get(), static_cast<unsigned long>(k));
      p.from_big_rational(BigRat(std::move(big), std::move(den)));
    }
  };
  for (int how = 0; how < 3; ++how) {
    const std::uint64_t before = memory::gmp_live_bytes();
    {
      std::optional<memory::LocalTally> tally;
      if (how == 1) tally.emplace();
      auto p = std::make_unique<ExprPool>();
      fill(*p);
      EXPECT_GT(memory::gmp_live_bytes(), before + 300 * 8) << how;
      if (how == 2) std::thread([&] { p.reset(); }).join();
    }
    EXPECT_EQ(memory::gmp_live_bytes(), before) << how;
  }
}

TEST(Pool, NodeIdentity) {
  ExprPool p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Precision is part of a Float's identity; NaNs of one precision are one node.
  EXPECT_NE(p.float_(1.5, 53), p.float_(1.5, 64));
  EXPECT_EQ(p.float_(nan, 53), p.float_(-nan, 53));
  // The two zeros are two nodes: 1/x tells them apart.
  EXPECT_NE(p.float_(0.0, 53), p.float_(-0.0, 53));
  EXPECT_EQ(p.float_(-0.0, 53), p.float_(-0.0, 53));
  // Domain and commutativity are part of a symbol's identity.
  EXPECT_NE(p.symbol("x", Domain::Real), p.symbol("x", Domain::Positive));
  const ExprId nc = p.intern(node::Symbol{"x", Domain::Real, false});
  EXPECT_NE(nc, p.symbol("x"));
  EXPECT_FALSE(p.is_commutative(nc));
  // A rational with denominator 1 stays a Rational node.
  EXPECT_EQ(p.kind(p.rational(4, -2)), ExprKind::Rational);
  EXPECT_EQ(text(p, p.rational(4, -2)), "-2");
  EXPECT_NE(p.rational(4, -2), p.integer(-2));
  EXPECT_EQ(p.from_big_rational(BigRat::raw(BigInt(6), BigInt(3))), p.rational(2, 1));
  EXPECT_EQ(p.from_big_rational(BigRat::raw(BigInt(5), BigInt(1))), p.integer(5));
  EXPECT_EQ(p.integer_i64(INT64_MIN), p.integer_big(*BigInt::parse("-9223372036854775808")));
}

TEST(Pool, FloatRoundsToPrecision) {
  ExprPool p;
  const auto& f10 = p.node(p.float_(0.1, 10)).as<node::Float>().value;
  BigFloat expect(10);
  mpfr_set_d(expect.get(), 0.1, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(f10.get(), expect.get()), 0);
  EXPECT_NE(f10.to_double(), 0.1);
  EXPECT_EQ(p.node(p.float_(0.1, 53)).as<node::Float>().value.to_double(), 0.1);
}

TEST(Pool, DirectInternKeepsChildOrder) {
  ExprPool p;
  const ExprId a = p.symbol("a"), b = p.symbol("b");
  const ExprId ba = p.intern(node::Add{{b, a}});
  EXPECT_NE(ba, p.add({b, a}));
  EXPECT_EQ(text(p, ba), "(b + a)");
  EXPECT_EQ(text(p, p.add({b, a})), "(a + b)");
}

TEST(Pool, PanicsLeavePoolUsable) {
  ExprPool p;
  const ExprId x = p.symbol("x");
  const ExprId beyond(static_cast<std::uint32_t>(p.len()));
  try {
    p.add({x, beyond});
    FAIL() << "expected a panic";
  } catch (const Panic& e) {
    EXPECT_EQ(e.message(), "ExprPool: ExprId out of range");
  }
  EXPECT_THROW(p.node(ExprId(1000000)), Panic);
  EXPECT_THROW(p.rational(1, 0), Panic);
  EXPECT_THROW(p.float_(1.0, 0), Panic);
  EXPECT_EQ(p.len(), 1u);
  // The shard lock was released: interning into every shard still works.
  for (int i = 0; i < 200; ++i) p.integer(i);
  EXPECT_EQ(p.add({x, p.integer(1)}), p.add({p.integer(1), x}));
}

TEST(Pool, RefusesGrowthPast32BitIds) {
  ExprPool p;
  p.symbol("x");
  p.skip_ids_for_testing(std::uint64_t{1} << 32);
  try {
    p.symbol("y");
    FAIL() << "expected a panic";
  } catch (const Panic& e) {
    EXPECT_NE(e.message().find("2^32"), std::string::npos);
  }
  EXPECT_EQ(p.symbol("x").raw, 0u);  // present nodes are still found
}

TEST(Pool, IntegersAndRationalsInternByValue) {
  // Hashed from their limbs: each value, however made, is one node, and
  // values that share limbs but not sign or size are distinct.
  ExprPool p;
  const char* texts[] = {"0", "1", "-1", "18446744073709551615", "-18446744073709551615",
                         "18446744073709551616", "-18446744073709551616", "340282366920938463463374607431768211457",
                         "9223372036854775807", "-9223372036854775808"};
  std::vector<ExprId> ints, rats;
  for (const char* t : texts) {
    const BigInt v = *BigInt::parse(t);
    ints.push_back(p.integer_big(v));
    EXPECT_EQ(p.integer_big(*BigInt::parse(t)), ints.back()) << t;
    if (v.fits_i64()) EXPECT_EQ(p.integer_i64(mpz_get_si(v.get())), ints.back()) << t;
    if (mpz_cmpabs_ui(v.get(), 1) > 0) {  // 1/v is a Rational node
      rats.push_back(p.rational_big(BigInt(1), v));
      EXPECT_EQ(p.rational_big(BigInt(1), *BigInt::parse(t)), rats.back()) << t;
    }
  }
  std::vector<ExprId> all(ints);
  all.insert(all.end(), rats.begin(), rats.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());

  // Read in place, the same values are the same nodes, whether they were
  // built first (p) or viewed first (fresh); a denominator 1 gives the
  // Integer, 0 panics.
  ExprPool fresh;
  const BigInt one(1), three(3);
  for (const char* t : texts) {
    const BigInt v = *BigInt::parse(t);
    const ExprId viewed = fresh.integer_view(v.get());
    EXPECT_EQ(p.integer_view(v.get()), p.integer_big(v)) << t;
    EXPECT_EQ(fresh.integer_big(v), viewed) << t;
    EXPECT_EQ(p.rational_view(v.get(), one.get()), p.integer_big(v)) << t;
    if (mpz_divisible_ui_p(v.get(), 3)) continue;
    const ExprId third = fresh.rational_view(v.get(), three.get());
    EXPECT_EQ(fresh.rational_big(v, BigInt(3)), third) << t;
    EXPECT_EQ(p.rational_view(v.get(), three.get()), p.rational_big(v, BigInt(3))) << t;
  }
  EXPECT_THROW((void)p.rational_view(one.get(), BigInt(0).get()), Panic);
}

// Word-sized fractions come from a per-thread cache of nodes: whichever
// pool asks, in whatever order, on whatever thread, the node is that pool's
// node of the value, also when a new pool takes the address of a dead one.
TEST(Pool, WordRationalsAreEachPoolsOwnNodes) {
  auto built = [](ExprPool& pool, std::int64_t num, std::int64_t den) {
    return pool.from_big_rational(BigRat(BigInt::from_i64(num), BigInt::from_i64(den)));
  };
  std::mt19937_64 rng(11);
  std::vector<std::pair<std::int64_t, std::int64_t>> values = {{0, 1}, {5, 1}, {-7, 1}, {1, 3}, {-2, 9}};
  for (int k = 0; k < 3000; ++k) {
    const int bits = 1 + k % 62;
    std::int64_t num = static_cast<std::int64_t>(rng() >> (64 - bits)) * (k % 3 ? 1 : -1);
    std::int64_t den = static_cast<std::int64_t>(rng() >> (64 - bits)) + 1;
    const std::int64_t g = std::gcd(num, den);
    values.emplace_back(num / g, den / g);
  }
  // Pools that number their nodes alike would hide a node served from the
  // wrong pool: each one starts with a different count of other nodes.
  auto p = std::make_unique<ExprPool>();
  ExprPool q;
  (void)q.symbol("x");
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {  // the cache must not serve the dead pool's ids
      p = std::make_unique<ExprPool>();
      (void)p->symbol("x");
      (void)p->symbol("y");
    }
    for (auto [num, den] : values) {
      const ExprId in_p = p->word_rational(num, den), in_q = q.word_rational(num, den);
      EXPECT_EQ(in_p, built(*p, num, den)) << num << '/' << den;
      EXPECT_EQ(in_q, built(q, num, den)) << num << '/' << den;
      EXPECT_EQ(p->word_rational(num, den), in_p);
    }
  }
  std::vector<std::vector<ExprId>> ids(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (auto [num, den] : values) ids[t].push_back(q.word_rational(num, den));
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < 4; ++t) EXPECT_EQ(ids[t], ids[0]);
}

TEST(Pool, SmallIntegersAreTheInternedNodes) {
  // Small integers are answered from a table; whichever way a value is made,
  // first or later, it is the one interned node.
  ExprPool p;
  for (std::int32_t v : {0, 1, -1, 7, 1023, -1024, 1024, 1025, -1025, 100000}) {
    const ExprId direct = p.intern(node::Integer{BigInt(long{v})});
    EXPECT_EQ(p.integer(v), direct) << v;
    EXPECT_EQ(p.integer_i64(v), direct) << v;
    EXPECT_EQ(p.integer_big(BigInt(long{v})), direct) << v;
    EXPECT_EQ(p.from_big_rational(BigRat(BigInt(long{v}), BigInt(1))), direct) << v;
  }
  ExprPool q;  // made through the table and from words first
  const ExprId five = q.integer(5);
  EXPECT_EQ(q.intern(node::Integer{BigInt(5)}), five);
  EXPECT_EQ(q.len(), 1u);
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min(), kMax = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t v : {kMin, kMin + 1, std::int64_t{-4294967296}, std::int64_t{-1025}, std::int64_t{2000}, kMax}) {
    const ExprId from_word = q.integer_i64(v);
    EXPECT_EQ(q.intern(node::Integer{BigInt::from_i64(v)}), from_word) << v;
    EXPECT_EQ(q.word_rational(v, 1), from_word) << v;
    constexpr std::int64_t kPrime = 1000000007;  // divides none of the values: v/kPrime is in lowest terms
    EXPECT_EQ(q.word_rational(v, kPrime), q.rational_big(BigInt::from_i64(v), BigInt::from_i64(kPrime))) << v;
  }
}

TEST(Pool, EightThreadsInternTheSameNodes) {
  ExprPool p;
  constexpr int kNodes = 10000;
  std::vector<std::vector<ExprId>> ids(8, std::vector<ExprId>(kNodes));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int> order(kNodes);
      for (int i = 0; i < kNodes; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      for (int i : order) {
        // Half leaves, half nodes with a child, so children are read while
        // other threads append.
        ids[t][i] = (i % 2) ? p.func("g", {p.integer(i)}) : p.integer(i);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(p.len(), static_cast<std::uint64_t>(kNodes + kNodes / 2));
  for (int t = 1; t < 8; ++t) EXPECT_EQ(ids[t], ids[0]);
}

// Fresh pools filled by eight threads released at once: every small integer
// (whose cache blocks the threads then make together), symbols, functions of
// integers and sums, enough nodes for the index to spread. Some pools are
// first filled in part or whole by one thread and then shared. A pool built
// by one thread from the same list is the oracle: every thread gets the same
// id for each item, the node under it reads as the oracle's, and the pool
// holds exactly as many nodes as the oracle's (a node stored twice would add
// one and give two ids to one expression). Half the threads make their
// items in runs under a SoleWriter (every fourth run inside another one),
// which the others wait on; some prefills are one run past the size at
// which the index spreads, which it then does when the run ends.
TEST(Pool, FreshPoolsFilledByManyThreadsHoldEachNodeOnce) {
  std::vector<std::function<ExprId(ExprPool&)>> items;
  // The small integers, whose ids come from a cache, and some past them.
  for (int v = -1100; v <= 1100; ++v)
    items.push_back([v](ExprPool& p) { return p.integer(v); });
  for (int i = 0; i < 300; ++i) {
    const std::string name = "s" + std::to_string(i);
    items.push_back([name](ExprPool& p) { return p.symbol(name); });
    items.push_back([i](ExprPool& p) { return p.func("g", {p.integer(i - 150)}); });
    items.push_back([name, i](ExprPool& p) {
      // Stored as given: add() orders terms by id, which differs between pools.
      return p.intern(node::Add{{p.symbol(name), p.integer(3 * i)}});
    });
  }
  ExprPool oracle;
  std::vector<ExprId> oracle_ids;
  for (auto& make : items) oracle_ids.push_back(make(oracle));
  constexpr int kThreads = 8;
  for (int round = 0; round < 12; ++round) {
    ExprPool p;
    const std::size_t alone = round % 3 == 0 ? 0 : round % 3 == 1 ? items.size() / 2 : items.size();
    {
      std::optional<ExprPool::SoleWriter> run;
      if (round % 2 == 1) run.emplace(p);
      for (std::size_t k = 0; k < alone; ++k) (void)items[k](p);
    }
    std::vector<std::vector<ExprId>> ids(kThreads, std::vector<ExprId>(items.size()));
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::size_t> order(items.size());
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(100 * round + t));
        start.arrive_and_wait();
        constexpr std::size_t kRun = 40;
        for (std::size_t from = 0; from < order.size(); from += kRun) {
          std::optional<ExprPool::SoleWriter> run, inner;
          if (t % 2 == 1) run.emplace(p);
          if (t % 2 == 1 && from % (4 * kRun) == 0) inner.emplace(p);
          for (std::size_t i = from; i < std::min(order.size(), from + kRun); ++i) ids[t][order[i]] = items[order[i]](p);
        }
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(p.len(), oracle.len()) << "round " << round;
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(ids[t], ids[0]) << "round " << round << ", thread " << t;
    for (std::size_t k = 0; k < items.size(); ++k) {
      ASSERT_EQ(text(p, ids[0][k]), text(oracle, oracle_ids[k])) << "round " << round;
      ASSERT_EQ(p.intern(p.get(ids[0][k])), ids[0][k]) << "round " << round;
    }
  }
}

TEST(Constructors, FlattenAndSort) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  EXPECT_EQ(text(p, p.add({y, p.add({x, z})})), "(x + y + z)");
  EXPECT_EQ(text(p, p.add({x})), "(x)");
  EXPECT_EQ(text(p, p.add({})), "()");
  EXPECT_EQ(text(p, p.add({x, x})), "(x + x)");
  // Recursive splicing keeps the left-to-right order of the leaves; empty nested nodes vanish.
  const ExprId nested = p.intern(node::Add{{y, p.intern(node::Add{{x, p.add({})}})}});
  EXPECT_EQ(p.flatten_args({z, nested}, ExprKind::Add), (IdList{z, y, x}));
  // Non-commutative factors keep their order; commutative ones are sorted.
  const ExprId A = p.intern(node::Symbol{"A", Domain::Real, false});
  EXPECT_EQ(text(p, p.mul({z, A, p.intern(node::Mul{{y, x}})})), "(z * A * y * x)");
  EXPECT_EQ(text(p, p.mul({z, p.mul({y, x})})), "(x * y * z)");
}

TEST(Constructors, LongSumsSortAsAWhole) {
  // Long lists are sorted run by run and merged: each layout gives the fully
  // sorted list, duplicates kept.
  ExprPool p;
  std::vector<ExprId> leaves;
  for (int i = 0; i < 400; ++i) leaves.push_back(p.symbol("s" + std::to_string(i)));
  auto runs = [&](int count, int length, bool dup) {
    IdList ids;
    for (int r = 0; r < count; ++r) {
      for (int k = 0; k < length; ++k) ids.push_back(leaves[(k * count + r + (dup ? 0 : r)) % 400]);
    }
    return ids;
  };
  std::mt19937 rng(7);
  IdList shuffled(leaves.begin(), leaves.end());
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const IdList layouts[] = {IdList(leaves.begin(), leaves.end()), IdList(leaves.rbegin(), leaves.rend()),
                            runs(8, 40, false), runs(3, 30, true), runs(64, 5, false), runs(65, 5, false),
                            shuffled};
  for (const IdList& ids : layouts) {
    IdList expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(p.node(p.add(ids)).as<node::Add>().terms, expected) << ids.size();
  }
}

TEST(Constructors, FlattenCapKeepsNestedNodes) {
  ExprPool p;
  IdList big;
  for (std::uint32_t i = 0; i < ExprPool::kFlattenCap; ++i) big.push_back(ExprId(i));
  for (std::uint32_t i = 0; i < ExprPool::kFlattenCap; ++i) p.integer(static_cast<int>(i));
  const ExprId inner = p.intern(node::Add{big});
  const ExprId x = p.symbol("x");
  const ExprId sum = p.add({x, inner});
  EXPECT_EQ(p.node(sum).as<node::Add>().terms, (IdList{inner, x}));  // sorted, not spliced
}

TEST(Constructors, ConstantsAndTests) {
  ExprPool p;
  EXPECT_TRUE(p.is_pi(p.pi()));
  EXPECT_TRUE(p.is_pi(p.symbol("pi", Domain::Complex)));
  EXPECT_TRUE(p.is_imaginary_unit(p.imaginary_unit()));
  EXPECT_FALSE(p.is_imaginary_unit(p.symbol("I")));
  EXPECT_EQ(text(p, p.pos_infinity()), "∞");
  EXPECT_EQ(p.node(p.pos_infinity()).as<node::Symbol>().domain, Domain::Positive);
}

TEST(Accessors, ChildrenAndSizes) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y");
  const ExprId sx = p.func("sin", {x});
  const ExprId prod = p.mul({sx, y});
  const ExprId o = p.big_o(x);
  EXPECT_EQ(p.operands(o), IdList{x});
  EXPECT_TRUE(p.arith_children(o).empty());
  EXPECT_EQ(p.factors_of(x), IdList{x});
  EXPECT_EQ(p.factors_of(prod), p.mul_factors(prod));
  EXPECT_TRUE(p.mul_factors(x).empty());
  EXPECT_EQ(p.as_rational(p.integer(3))->to_string(), "3");
  EXPECT_EQ(p.as_rational(p.rational(1, 2))->to_string(), "1/2");
  EXPECT_FALSE(p.as_rational(x).has_value());
  // sin(x)*y: two children, sin(x) has one child.
  EXPECT_EQ(p.tree_size(prod), 3u);
  EXPECT_EQ(p.tree_size(p.pow(x, p.integer(2))), 2u);
  // A shared DAG measures in linear time and saturates instead of wrapping.
  ExprId dag = x;
  for (int k = 0; k < 100; ++k) dag = p.add({dag, p.func("sin", {dag})});
  EXPECT_EQ(p.tree_size(dag), UINT64_MAX);
  EXPECT_TRUE(occurs_in(p, prod, x));
  EXPECT_FALSE(occurs_in(p, p.piecewise({}, x), x));
  EXPECT_FALSE(occurs_in(p, p.lt(x, y), x));
  EXPECT_EQ(symbol_name(p, x), "x");
  EXPECT_FALSE(symbol_name(p, sx).has_value());
}

TEST(Accessors, DomainFacts) {
  ExprPool p;
  const ExprId pp = p.symbol("p", Domain::Positive), q = p.symbol("q", Domain::NonZero);
  const auto facts = collect_domain_facts(p, p.add({pp, p.mul({pp, q})}));
  const std::vector<DomainFact> expect = {
      {DomainFact::Positive, pp}, {DomainFact::NonZero, pp}, {DomainFact::NonZero, q}};
  EXPECT_EQ(facts, expect);
}

TEST(DepthGuard, LimitIs2048) {
  ExprPool p;
  const ExprId ok = chain(p, 2048), deep = chain(p, 2049);
  EXPECT_EQ(p.depth(ok), 2048u);
  EXPECT_TRUE(p.check_depth(ok).has_value());
  auto err = p.check_depth(deep);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().depth, 2049u);
  EXPECT_EQ(err.error().message(),
            "expression nesting depth 2049 exceeds the limit of 2048; recursing over it would "
            "overflow the stack");
  const IdList both{ok, deep};
  EXPECT_EQ(p.check_depth_all(both).error().depth, 2049u);
  // RootSum does not count its bound variable.
  const ExprId rs = p.intern(node::RootSum{p.symbol("q"), deep, p.symbol("q")});
  EXPECT_EQ(p.depth(rs), 2u);
}

TEST(Rebuild, SubstituteByName) {
  ExprPool p;
  const ExprId x = p.symbol("x"), X = p.symbol("X"), five = p.integer(5);
  const ExprId pw = p.piecewise({{p.lt(x, five), x}}, x);
  const ExprId e = p.add({x, p.func("sin", {x}), X, pw});
  const ExprId r = kernel::substitute_by_name(p, e, {{"x", five}, {"X", five}});
  EXPECT_EQ(r, p.add({five, p.func("sin", {five}), X, pw}));
  // Unicode lowercase names are pattern variables too.
  const ExprId alpha = p.symbol("α");
  EXPECT_EQ(kernel::substitute_by_name(p, alpha, {{"α", five}}), five);
  const ExprId Delta = p.symbol("Δ");
  EXPECT_EQ(kernel::substitute_by_name(p, Delta, {{"Δ", five}}), Delta);
  // Titlecase digraphs are not lower-case letters (the C library's tables
  // said they were); templates and pattern wildcards share one test.
  for (const char* name : {"ǅ", "ǈ", "ǋ", "ǲ"}) {
    const ExprId s = p.symbol(name);
    EXPECT_EQ(kernel::substitute_by_name(p, s, {{name, five}}), s) << name;
    EXPECT_FALSE(kernel::starts_lowercase(name)) << name;
  }
  EXPECT_TRUE(kernel::starts_lowercase("ǆ"));
  // A template shared 2^60 times as a tree is rebuilt once per distinct node.
  const ExprId y = p.symbol("y"), z = p.symbol("Z");
  ExprId ex = x, ey = y;
  for (int k = 0; k < 60; ++k) {
    ex = p.add({ex, p.mul({z, ex})});
    ey = p.add({ey, p.mul({z, ey})});
  }
  EXPECT_EQ(kernel::substitute_by_name(p, ex, {{"x", y}}), ey);
}

TEST(Rebuild, DropFalseBranches) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y");
  const auto kept = kernel::drop_false_branches(p, {{p.pred_false(), x}, {p.pred_true(), y}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].second, y);
}
