// Big-number wrappers, the float texts, the word gcd, SipHash-1-3, the segmented vector and the sharded map.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/float_text.hpp"
#include "core/common/segmented_vector.hpp"
#include "core/common/sharded_map.hpp"
#include "core/common/siphash.hpp"
#include "core/common/word_gcd.hpp"

using namespace vantorel;

// Reference values from CPython 3.11 (whose bytes hash is SipHash-1-3):
// PYTHONHASHSEED=0 python3 -c "print(hash(b'...') & (2**64-1))" uses the zero key.
TEST(SipHash, MatchesCPythonWithZeroKey) {
  struct Case {
    std::string text;
    std::uint64_t hash;
  } cases[] = {{"a", 4644417185603328019ULL},
               {"abcdefg", 7904145750247929094ULL},
               {"abcdefgh", 4574395652268504554ULL},
               {"abcdefghijklmnopq", 7044894726457044172ULL}};
  for (const Case& c : cases) {
    EXPECT_EQ(siphash13({}, c.text.data(), c.text.size()), c.hash) << c.text;
    // Fed in pieces, the stream hashes as its concatenation.
    SipHasher13 h;
    for (char ch : c.text) h.write(&ch, 1);
    EXPECT_EQ(h.finish(), c.hash) << c.text;
  }
}

TEST(SipHash, WordWritesHashAsTheirBytes) {
  // Words written at every offset within a block hash as their
  // little-endian bytes written one by one.
  const std::uint64_t words[] = {0x0123456789ABCDEFULL, 0xFFFFFFFFFFFFFFFFULL, 0, 42};
  for (int lead = 0; lead < 8; ++lead) {
    for (int pattern = 0; pattern < 16; ++pattern) {
      SipHasher13 fast({7, 9}), slow({7, 9});
      for (int k = 0; k < lead; ++k) {
        fast.write_u8(static_cast<std::uint8_t>(k));
        slow.write_u8(static_cast<std::uint8_t>(k));
      }
      for (int w = 0; w < 4; ++w) {
        const std::uint64_t v = words[(w + pattern) % 4] ^ static_cast<std::uint64_t>(pattern);
        const bool wide = (pattern >> w) & 1;
        if (wide) fast.write_u64(v);
        else fast.write_u32(static_cast<std::uint32_t>(v));
        for (int b = 0; b < (wide ? 8 : 4); ++b) slow.write_u8(static_cast<std::uint8_t>(v >> (8 * b)));
      }
      EXPECT_EQ(fast.finish(), slow.finish()) << lead << " " << pattern;
    }
  }
}

TEST(SipHash, RandomKeysDifferPerCall) {
  SipKey a = next_random_key(), b = next_random_key();
  EXPECT_EQ(b.k0, a.k0 + 1);
  EXPECT_EQ(b.k1, a.k1);
}

// Against the library's Euclidean gcd: zeros, equal and power-of-two
// inputs, and random pairs of every width, with common factors of two.
TEST(WordGcd, AgreesWithEuclid) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  const std::pair<std::uint64_t, std::uint64_t> edges[] = {
      {0, 0}, {0, 7}, {7, 0}, {1, 1}, {12, 12}, {top, top}, {top, 6}, {~std::uint64_t{0}, 3}, {96, 1024}};
  for (auto [a, b] : edges) EXPECT_EQ(word_gcd(a, b), std::gcd(a, b)) << a << ' ' << b;
  std::mt19937_64 rng(5);
  for (int bits = 1; bits <= 64; ++bits)
    for (int k = 0; k < 200; ++k) {
      const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
      const std::uint64_t f = (rng() & 0xFFF) + 1, a = (rng() & mask) << (k % 5), b = (rng() & mask) * (k % 2 ? f : 1);
      EXPECT_EQ(word_gcd(a, b), std::gcd(a, b)) << a << ' ' << b;
    }
}

TEST(BigNum, IntegerConversions) {
  EXPECT_EQ(BigInt::from_i64(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_TRUE(BigInt::from_i64(INT64_MIN).fits_i64());
  EXPECT_EQ(BigInt::from_i64(INT64_MIN).to_i64(), INT64_MIN);
  BigInt big = *BigInt::parse("9223372036854775808");
  EXPECT_FALSE(big.fits_i64());
  EXPECT_EQ(BigInt::from_u64(UINT64_MAX).to_string(16), "ffffffffffffffff");
  EXPECT_FALSE(BigInt::parse("12 3").has_value());
  EXPECT_FALSE(BigInt::parse("-").has_value());
  // 2^53 + 1 rounds to even, not truncated.
  EXPECT_EQ(BigInt::parse("9007199254740993")->to_double(), 9007199254740992.0);
}

TEST(BigNum, RationalIsCanonical) {
  BigRat r(BigInt(4), BigInt(-6));
  EXPECT_EQ(r.to_string(), "-2/3");
  EXPECT_EQ(BigRat(BigInt(6), BigInt(3)).to_string(), "2");
}

TEST(BigNum, FloatDisplay) {
  struct Case {
    double v;
    unsigned prec;
    const char* text;
  } cases[] = {{1.5, 53, "1.5000000000000000"},
               {-0.25, 53, "-2.5000000000000000e-1"},
               {0.001, 53, "1.0000000000000000e-3"},
               {1e20, 53, "1.0000000000000000e20"},
               {0.0, 53, "0"},
               {-0.0, 53, "-0"},
               {12345.0, 20, "12345.000"},
               {72057594037927936.0, 53, "72057594037927936"},
               {std::numeric_limits<double>::infinity(), 53, "inf"},
               {-std::numeric_limits<double>::infinity(), 53, "-inf"},
               {std::numeric_limits<double>::quiet_NaN(), 53, "NaN"}};
  for (const Case& c : cases) {
    EXPECT_EQ(BigFloat::from_double(c.v, c.prec).to_display_string(), c.text) << c.v;
  }
}

namespace {
// Counts calls into GMP's allocator (which MPFR uses too) while alive.
struct AllocationCounter {
  static inline int calls = 0;
  static inline void* (*alloc)(std::size_t) = nullptr;
  static inline void* (*realloc)(void*, std::size_t, std::size_t) = nullptr;
  static inline void (*release)(void*, std::size_t) = nullptr;
  AllocationCounter() {
    mp_get_memory_functions(&alloc, &realloc, &release);
    mp_set_memory_functions([](std::size_t n) { ++calls; return alloc(n); },
                            [](void* p, std::size_t o, std::size_t n) { ++calls; return realloc(p, o, n); },
                            release);
    calls = 0;
  }
  ~AllocationCounter() { mp_set_memory_functions(alloc, realloc, release); }
};

BigFloat pi(std::uint32_t prec) {
  BigFloat f(prec);
  mpfr_const_pi(f.get(), MPFR_RNDN);
  return f;
}
}  // namespace

TEST(BigNum, FloatMovesDoNotAllocate) {
  BigFloat a = pi(200);
  const std::string text = a.to_hex_string();
  AllocationCounter counter;
  BigFloat b(std::move(a));
  BigFloat c(std::move(b));
  c = std::move(a);  // c now hollow, a holds pi
  std::swap(a, c);
  EXPECT_EQ(AllocationCounter::calls, 0);
  EXPECT_EQ(c.to_hex_string(), text);
  BigFloat fresh(64);  // the counter sees real allocations
  EXPECT_GT(AllocationCounter::calls, 0);
}

TEST(BigNum, MovedFromFloatIsUsable) {
  BigFloat live = pi(200);
  BigFloat src = pi(113);
  BigFloat dst(std::move(src));
  // Reads as NaN at its precision, copies as such.
  EXPECT_TRUE(src.is_nan());
  EXPECT_EQ(src.prec(), 113u);
  EXPECT_EQ(mpfr_get_prec(std::as_const(src).get()), 113);
  EXPECT_EQ(src.to_display_string(), "NaN");
  BigFloat copy(src);
  EXPECT_TRUE(copy.is_nan());
  EXPECT_EQ(copy.prec(), 113u);
  // A write through get() works at the precision it kept.
  mpfr_const_pi(src.get(), MPFR_RNDN);
  EXPECT_EQ(src.to_hex_string(), dst.to_hex_string());
  // Copy-assigning over a hollow float, and a hollow float over a live one.
  BigFloat hollow(std::move(src));
  src = live;
  EXPECT_EQ(src.to_hex_string(), live.to_hex_string());
  EXPECT_EQ(src.prec(), 200u);
  BigFloat gone(std::move(hollow));
  live = hollow;
  EXPECT_TRUE(live.is_nan());
  EXPECT_EQ(live.prec(), 113u);
  mpfr_set_ui(live.get(), 7, MPFR_RNDN);
  EXPECT_EQ(live.to_double(), 7.0);
  EXPECT_EQ(mpfr_get_prec(live.get()), 113);
}

TEST(SegmentedVector, BucketLayout) {
  using V = SegmentedVector<int>;
  EXPECT_EQ(V::locate(0).bucket, 0);
  EXPECT_EQ(V::locate(31).bucket, 0);
  EXPECT_EQ(V::locate(31).offset, 31u);
  EXPECT_EQ(V::locate(32).bucket, 1);
  EXPECT_EQ(V::locate(32).offset, 0u);
  EXPECT_EQ(V::locate(95).bucket, 1);
  EXPECT_EQ(V::locate(96).bucket, 2);
  EXPECT_EQ(V::locate(0xFFFFFFFFull).bucket, 27);
  EXPECT_EQ(V::locate(0xFFFFFFFFull).offset, 31u);

  V v;
  EXPECT_EQ(v.get(0), nullptr);
  v.emplace(40, 7);
  EXPECT_TRUE(v.bucket_allocated(0));  // the vector's own storage
  EXPECT_TRUE(v.bucket_allocated(1));
  EXPECT_FALSE(v.bucket_allocated(2));
  EXPECT_EQ(*v.get(40), 7);
  EXPECT_EQ(v.get(41), nullptr);  // allocated but not written
  EXPECT_EQ(v.written(), 1u);
}

TEST(ShardedIdMap, ShardCountAndChoice) {
  const unsigned s = ShardedIdMap::default_shard_count();
  EXPECT_GE(s, 4u);
  EXPECT_EQ(s & (s - 1), 0u);
  ShardedIdMap m(8);
  // The three bits just below the top seven select the shard.
  EXPECT_EQ(m.shard_of(0b1111111'101ULL << 54), 5u);
  EXPECT_EQ(m.shard_of(~0ULL >> 7 >> 3), 0u);
}

TEST(ShardedIdMap, ConcurrentFindOrInsertStoresOnce) {
  ShardedIdMap m(16);
  std::atomic<std::uint32_t> next{0};
  std::vector<std::uint64_t> keys(2000);
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = i * 0x9E3779B97F4A7C15ULL;
  std::vector<std::uint32_t> key_of_id(keys.size() * 8, UINT32_MAX);
  std::vector<std::vector<std::uint32_t>> seen(8, std::vector<std::uint32_t>(keys.size()));
  std::vector<std::thread> threads;
  std::mutex mu;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t j = 0; j < keys.size(); ++j) {
        const std::size_t i = (t % 2) ? keys.size() - 1 - j : j;
        const std::uint64_t h = keys[i] & ~0xFULL;  // force hash collisions
        seen[t][i] = m.find_or_insert(
            h,
            [&](std::uint32_t id) {
              std::lock_guard g(mu);
              return key_of_id[id] == i;
            },
            [&] {
              std::uint32_t id = next++;
              std::lock_guard g(mu);
              key_of_id[id] = static_cast<std::uint32_t>(i);
              return id;
            });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(next.load(), keys.size());
  EXPECT_EQ(m.size(), keys.size());
  for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t], seen[0]);
}

// Writers carry a map from its first shard past the point where it spreads
// (one writer: at kSpreadAt entries; eight: when one first waits for the
// lock, or at kSpreadAt). Every key stays findable by the thread that stored
// it, before, during and after the move, and no key is stored twice (a
// writer that waited on the retired shard's lock must not add its key there
// too). A map of one shard never spreads.
TEST(ShardedIdMap, SpreadingUnderWritersKeepsEveryEntry) {
  for (auto [shards, writers] : {std::pair{1u, 8}, std::pair{64u, 1}, std::pair{64u, 8}}) {
    ShardedIdMap m(shards);
    constexpr std::size_t kKeys = 4 * ShardedIdMap::kSpreadAt;
    // Distinct keys with their shard bits and tags spread out; the low bits
    // repeat so that the equality test decides, as under real collisions.
    std::vector<std::uint64_t> keys(kKeys);
    std::mt19937_64 rng(11);
    for (auto& k : keys) k = rng() & ~0xFFULL;
    std::vector<std::atomic<std::uint32_t>> id_of(kKeys);
    for (auto& a : id_of) a.store(UINT32_MAX);
    std::vector<std::uint32_t> key_of_id(kKeys * 8, UINT32_MAX);
    std::atomic<std::uint32_t> next{0};
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::size_t> order(kKeys);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(t));
        std::vector<std::pair<std::size_t, std::uint32_t>> mine;
        std::mt19937 pick(100 + t);
        auto eq_for = [&](std::size_t i) {
          return [&, i](std::uint32_t id) { return std::atomic_ref(key_of_id[id]).load() == i; };
        };
        for (std::size_t i : order) {
          const std::uint32_t id = m.find_or_insert(keys[i], eq_for(i), [&] {
            const std::uint32_t fresh = next++;
            std::atomic_ref(key_of_id[fresh]).store(static_cast<std::uint32_t>(i));
            return fresh;
          });
          std::uint32_t expected = UINT32_MAX;
          if (!id_of[i].compare_exchange_strong(expected, id) && expected != id) ++misses;
          mine.emplace_back(i, id);
          // A key this thread stored earlier, looked up without a lock.
          const auto [old, old_id] = mine[pick() % mine.size()];
          if (m.find(keys[old], eq_for(old)) != std::optional<std::uint32_t>(old_id)) ++misses;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(misses.load(), 0) << shards << " shards, " << writers << " writers";
    EXPECT_EQ(next.load(), kKeys) << shards << " shards, " << writers << " writers";
    EXPECT_EQ(m.size(), kKeys) << shards << " shards, " << writers << " writers";
    EXPECT_EQ(m.spread(), shards > 1);
    for (std::size_t i = 0; i < kKeys; ++i)
      EXPECT_EQ(m.find(keys[i], [&](std::uint32_t id) { return key_of_id[id] == i; }), id_of[i].load());
  }
}

// Many fresh maps, each filled by eight writers released at once (so the
// first of them to wait spreads the map while the others queue on the lock it
// retires), or after one thread filled part or all of it alone, as a pool
// built on one thread and then shared. Keys share their whole hash in threes,
// so only the equality test tells them apart, and the id's key is written
// without atomics: only the map's publication of the entry orders it for
// lock-free readers. An observer reads the size and looks up the keys filled
// first all along: the size never falls, never counts an entry whose id was
// not yet made, and no key filled first is ever missed.
TEST(ShardedIdMap, FreshMapsFilledAtOnceHoldEachKeyOnce) {
  constexpr int kWriters = 8;
  constexpr std::size_t kKeys = 3000;
  for (int round = 0; round < 24; ++round) {
    ShardedIdMap m(64);
    std::vector<std::uint64_t> hash(kKeys);
    std::mt19937_64 rng(round);
    for (std::size_t i = 0; i < kKeys; ++i) hash[i] = i % 3 == 0 ? rng() : hash[i - 1];
    std::vector<std::uint32_t> key_of_id(kKeys * kWriters, UINT32_MAX);
    std::atomic<std::uint32_t> next{0};
    auto put = [&](std::size_t i) {
      return m.find_or_insert(
          hash[i], [&, i](std::uint32_t id) { return key_of_id[id] == i; },
          [&, i] {
            const std::uint32_t fresh = next.fetch_add(1);
            key_of_id[fresh] = static_cast<std::uint32_t>(i);
            return fresh;
          });
    };
    const std::size_t alone = round % 3 == 0 ? 0 : round % 3 == 1 ? ShardedIdMap::kSpreadAt - 50 : kKeys;
    std::vector<std::uint32_t> first_ids(alone);
    for (std::size_t i = 0; i < alone; ++i) first_ids[i] = put(i);
    EXPECT_EQ(m.spread(), alone > ShardedIdMap::kSpreadAt);

    std::vector<std::vector<std::uint32_t>> ids(kWriters, std::vector<std::uint32_t>(kKeys));
    std::barrier start(kWriters + 1);
    std::atomic<int> writing{kWriters}, faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::size_t> order(kKeys);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(1000 * round + t));
        start.arrive_and_wait();
        for (std::size_t i : order) ids[t][i] = put(i);
        --writing;
      });
    }
    threads.emplace_back([&] {
      std::mt19937 pick(round);
      start.arrive_and_wait();
      std::size_t last = 0;
      while (writing.load() > 0) {
        const std::size_t n = m.size();
        if (n < last || n > next.load()) ++faults;
        last = n;
        if (alone == 0) continue;
        const std::size_t i = pick() % alone;
        if (m.find(hash[i], [&](std::uint32_t id) { return key_of_id[id] == i; }) != first_ids[i]) ++faults;
      }
    });
    for (auto& th : threads) th.join();
    ASSERT_EQ(faults.load(), 0) << "round " << round;
    ASSERT_EQ(next.load(), kKeys) << "round " << round;
    ASSERT_EQ(m.size(), kKeys) << "round " << round;
    EXPECT_TRUE(m.spread());
    for (int t = 1; t < kWriters; ++t) ASSERT_EQ(ids[t], ids[0]) << "round " << round << ", writer " << t;
    for (std::size_t i = 0; i < kKeys; ++i) {
      ASSERT_EQ(key_of_id[ids[0][i]], i) << "round " << round;
      if (i < alone) ASSERT_EQ(ids[0][i], first_ids[i]) << "round " << round;
    }
  }
}

TEST(FloatText, ShortestDecimalFormats) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},         {-0.0, "-0.0"},        {2.0, "2.0"},          {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},            {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},   {1e16, "1e16"},        {1e-4, "0.0001"},
      {1e-5, "1e-5"},       {1.5e-5, "1.5e-5"},    {-2.5e300, "-2.5e300"}, {123.456, "123.456"},
      {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e308"}};
  for (auto [x, want] : cases) EXPECT_EQ(shortest_decimal(x), want) << want;
}

TEST(FloatText, ShortestDigitsRoundTripWithTheFewestDigits) {
  // Oracle: the smallest printf precision whose text reads back as x.
  std::mt19937_64 rng(7);
  for (int k = 0; k < 3000; ++k) {
    double x;
    const std::uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    if (k % 3 == 0) x = std::ldexp(static_cast<double>(rng() % 100000), static_cast<int>(rng() % 80) - 40);
    const std::string text = shortest_decimal(x);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    int fewest = 1;
    for (char buf[64];; ++fewest) {
      std::snprintf(buf, sizeof buf, "%.*e", fewest - 1, x);
      if (std::strtod(buf, nullptr) == x) break;
    }
    EXPECT_EQ(static_cast<int>(shortest_digits(x).digits.size()), x == 0.0 ? 1 : fewest) << text;
  }
}

TEST(FloatText, TwoDecimalsRoundTiesToEvenOnTheBinaryValue) {
  const std::pair<double, const char*> cases[] = {
      {0.125, "0.12"}, {0.375, "0.38"}, {0.625, "0.62"}, {0.875, "0.88"}, {2.675, "2.67"},
      {1.005, "1.00"}, {-0.001, "-0.00"}, {10.0, "10.00"}, {-3.14159, "-3.14"},
      {NAN, "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}};
  for (auto [x, want] : cases) EXPECT_EQ(fixed_two_decimals(x), want) << want;
  // Oracle: glibc's printf, exact on the binary value (this program runs in
  // the "C" locale). Values are taken across magnitudes and near ties.
  std::mt19937_64 rng(3);
  for (int k = 0; k < 20000; ++k) {
    const int e = static_cast<int>(rng() % 70) - 20;
    double x = std::ldexp(static_cast<double>(rng() >> 11), e - 53);
    if (k % 4 == 0) x = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 1000.0 + 0.005;
    if (k % 2) x = -x;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    EXPECT_EQ(fixed_two_decimals(x), buf) << x;
  }
}
