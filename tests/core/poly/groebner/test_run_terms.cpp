// The queue of the reduction accumulator against a sorted set: terms come
// out largest first under every order, while new monomials arrive between
// pops, and across the point where the queue turns from ranks into a heap.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/poly/groebner/run_terms.hpp"

namespace gb = vantorel::groebner;
using vantorel::MonomialOrder;

namespace run_terms_test {

TEST(RunTermsQueue, PopsInOrderWhileMonomialsArrive) {
  for (auto order : {MonomialOrder::GrevLex, MonomialOrder::Lex, MonomialOrder::GrLex}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const gb::Ring ring(4, order);
      const std::size_t w = ring.width();
      gb::RunTerms<ulong> terms(ring);
      auto greater = [&](std::uint32_t a, std::uint32_t b) { return ring.cmp(terms.mono(a), terms.mono(b)) > 0; };
      std::set<std::uint32_t, decltype(greater)> queued(greater);
      std::mt19937_64 rng(seed);
      std::vector<std::uint32_t> m(w);
      // Up to 3000 distinct monomials: well past the ranked queue's limit.
      for (int step = 0; step < 6000; ++step) {
        if (rng() % 4 != 0) {
          m[0] = 0;
          for (std::size_t i = 1; i < w; ++i) m[0] += m[i] = static_cast<std::uint32_t>(rng() % 9);
          const std::uint32_t id = terms.number(m.data());
          if (rng() % 2) {
            terms.touch(id);
            queued.insert(id);
          }
        } else {
          std::uint32_t id;
          ASSERT_EQ(terms.pop(id), !queued.empty());
          if (queued.empty()) continue;
          ASSERT_EQ(id, *queued.begin()) << "order " << static_cast<int>(order) << " step " << step;
          queued.erase(queued.begin());
        }
      }
      std::set<std::uint32_t> seen;
      terms.for_each_queued([&](std::uint32_t id) { seen.insert(id); });
      EXPECT_EQ(seen, std::set<std::uint32_t>(queued.begin(), queued.end()));
      terms.abandon();
      std::uint32_t id;
      EXPECT_FALSE(terms.pop(id));
    }
  }
}

}  // namespace run_terms_test
