// Newton–Puiseux branches: the tables of small curves, and curves built as
// products of y − s(x) whose branches must come back as the s truncated at
// the order; the rational-root search, the factors and trial division.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "core/poly/puiseux.hpp"
#include "test_values.hpp"

using namespace vantorel;

namespace {

using vantorel::testing::q;
using Terms = std::vector<std::pair<BigRat, BigRat>>;
using Curve = std::map<std::pair<std::uint32_t, std::uint32_t>, BigRat>;

// The keys are (exponent of x, exponent of y), so {(0, 1): 1, (2, 0): −1} becomes the two terms of
// y − x².
std::vector<BiTerm> to_terms(const Curve& c) {
  std::vector<BiTerm> out;
  for (const auto& [k, v] : c) out.push_back({k.first, k.second, v});
  return out;
}

// Schoolbook product: each pair of terms adds its coefficient product into the slot of the summed
// exponents, which starts at zero when first touched.
Curve mul(const Curve& a, const Curve& b) {
  Curve out;
  for (const auto& [ka, va] : a)
    for (const auto& [kb, vb] : b) {
      BigRat p;
      mpq_mul(p.get(), va.get(), vb.get());
      auto& slot = out[{ka.first + kb.first, ka.second + kb.second}];
      mpq_add(slot.get(), slot.get(), p.get());
    }
  // Cancelled terms must go, since a stored zero would look like a term of the curve: (y − x)(y +
  // x) leaves xy with coefficient 0.
  std::erase_if(out, [](const auto& kv) { return kv.second.sign() == 0; });
  return out;
}

TEST(Puiseux, TableOfSmallCurves) {
  struct Case {
    std::vector<BiTerm> curve;
    // Branches are written in powers of x − at: y = x at 1 reads 1 + t, hence terms at exponents 0
    // and 1.
    BigRat at;
    std::uint32_t order;
    // The optional is empty when the branch ends below the order and otherwise holds where it was
    // cut: y = x + x² at order 2 keeps x and reports 2, at order 3 it is complete. A curve with
    // irrational branches only, y² = 2x², lists none.
    std::vector<std::pair<Terms, std::optional<BigRat>>> branches;
  } cases[] = {
      {{{0, 1, q(1)}, {2, 0, q(-1)}}, q(0), 5, {{{{q(2), q(1)}}, std::nullopt}}},
      {{{0, 2, q(1)}, {3, 0, q(-1)}}, q(0), 3, {{{{q(3, 2), q(1)}}, std::nullopt}, {{{q(3, 2), q(-1)}}, std::nullopt}}},
      {{{0, 1, q(1)}, {1, 0, q(-1)}, {2, 0, q(-1)}}, q(0), 2, {{{{q(1), q(1)}}, q(2)}}},
      {{{0, 1, q(1)}, {1, 0, q(-1)}, {2, 0, q(-1)}}, q(0), 3, {{{{q(1), q(1)}, {q(2), q(1)}}, std::nullopt}}},
      {{{0, 2, q(1)}, {2, 0, q(-2)}}, q(0), 4, {}},
      {{{0, 2, q(1)}, {0, 0, q(-1)}}, q(0), 7, {{{{q(0), q(1)}}, std::nullopt}, {{{q(0), q(-1)}}, std::nullopt}}},
      {{{0, 1, q(1)}, {1, 0, q(-1)}}, q(1), 2, {{{{q(0), q(1)}, {q(1), q(1)}}, std::nullopt}}},
      {{{0, 1, q(1)}, {1, 0, q(-1)}}, q(1), 1, {{{{q(0), q(1)}}, q(1)}}},
      {{}, q(0), 3, {}},
  };
  // Branches are compared by index, so the table also fixes their order, +x^(3/2) before −x^(3/2).
  for (const Case& c : cases) {
    auto got = puiseux::expansions_at(c.curve, c.at, c.order);
    ASSERT_EQ(got.size(), c.branches.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].terms, c.branches[i].first);
      EXPECT_EQ(got[i].order, c.branches[i].second);
    }
  }
  // The exponent 3/2 has denominator 2, which is the ramification expected.
  EXPECT_EQ(puiseux::newton_puiseux({{0, 2, q(1)}, {3, 0, q(-1)}}, 3)[0].ramification, 2u);
}

TEST(Puiseux, ProductsOfPolynomialBranches) {
  // A fixed seed repeats the same curves on each run with the same standard library.
  std::mt19937 rng(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 30; ++round) {
    const int k = pick(1, 3);
    std::vector<Terms> expected;
    Curve curve{{{0, 0}, q(1)}};
    for (int b = 0; b < k; ++b) {
      Terms s;
      Curve factor{{{0, 1}, q(1)}};
      for (std::uint32_t e = 0; e < 4; ++e) {
        // The constant term is replaced by one from a range of its own per branch: −4 … −2 for b =
        // 0, −1 … 1 for b = 1, 2 … 4 for b = 2.
        BigRat c = q(pick(-6, 6), pick(1, 3));
        // distinct constant terms keep the branches apart at x = 0
        if (e == 0) c = q(3 * b + pick(0, 2) - 4);
        // Zero coefficients are left out because the expected list is compared term by term with
        // the branch returned.
        if (c.sign() == 0) continue;
        s.emplace_back(q(e), c);
        BigRat neg;
        mpq_neg(neg.get(), c.get());
        factor[{e, 0}] = neg;
      }
      expected.push_back(s);
      curve = mul(curve, factor);
    }
    const std::uint32_t order = static_cast<std::uint32_t>(pick(1, 6));
    auto got = puiseux::newton_puiseux(to_terms(curve), order);
    ASSERT_EQ(got.size(), expected.size());
    for (Terms& s : expected) {
      // Exponents were appended in ascending order, so back() is the highest. For s = 1 + 2x³,
      // order 4 keeps everything and is exact, while order 3 leaves 1 and a cut. An empty s is the
      // exact branch y = 0 and must be tested before back().
      const bool exact = s.empty() || s.back().first < q(order);
      if (!exact) std::erase_if(s, [&](const auto& t) { return t.first >= q(order); });
      // The search ignores the order of the branches. It cannot confuse two of them, as the order
      // is at least 1 and the differing constant terms survive the cut.
      auto it = std::find_if(got.begin(), got.end(), [&](const PuiseuxBranch& b) { return b.terms == s; });
      ASSERT_NE(it, got.end());
      EXPECT_EQ(it->order.has_value(), !exact);
    }
  }
}

TEST(Puiseux, RationalRootsFactorsAndDivisors) {
  // Coefficients ascend: 1 − 5z + 6z² = (1 − 2z)(1 − 3z). The double root of z² on the next check
  // is listed once.
  EXPECT_EQ(puiseux::rational_roots({q(1), q(-5), q(6)}), (std::vector<BigRat>{q(1, 2), q(1, 3)}));
  EXPECT_EQ(puiseux::rational_roots({q(0), q(0), q(1)}), (std::vector<BigRat>{q(0)}));
  EXPECT_EQ(puiseux::rational_roots({q(0), q(-1), q(0), q(1)}), (std::vector<BigRat>{q(0), q(1), q(-1)}));
  // Large end coefficients take the roots from the factorisation.
  const BigRat big(BigInt::parse("1000000000000000000000007").value(), BigInt(1));
  BigRat negbig;
  mpq_neg(negbig.get(), big.get());
  EXPECT_EQ(puiseux::rational_roots({negbig, q(1)}), (std::vector<BigRat>{big}));
  auto f = puiseux::edge_factors({q(0), q(-1), q(0), q(1)});
  // z³ − z has three linear factors over ℚ, but only two entries are expected, each linear with
  // two coefficients.
  ASSERT_EQ(f.size(), 2u);
  for (const QPoly& p : f) EXPECT_EQ(p.size(), 2u);
  EXPECT_TRUE(puiseux::edge_factors({q(5)}).empty());
  EXPECT_TRUE(puiseux::edge_factors({}).empty());
  EXPECT_EQ(puiseux::binomial(5, 2), BigInt(10));
  EXPECT_EQ(puiseux::binomial(2, 5), BigInt(0));
  EXPECT_EQ(puiseux::binomial(0, 0), BigInt(1));
  // Divisors come in cofactor pairs, 1·12, 2·6, 3·4, not sorted, and the sign of −12 is dropped.
  std::vector<BigInt> twelve{1, 12, 2, 6, 3, 4};
  EXPECT_EQ(residues::trial_factor(BigInt(-12)), twelve);
  EXPECT_EQ(residues::trial_factor(BigInt(0)), std::vector<BigInt>{BigInt(1)});
}

}  // namespace
