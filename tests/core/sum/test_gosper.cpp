// Gosper's algorithm on the term ratios of the classic cases: the normal
// form (a, b, c), the degree candidates and the certificate R, and the
// terms that have no hypergeometric antidifference.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/sum/gosper/gosper.hpp"

namespace vantorel::gosper {
namespace {

BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }
RatUniPoly P(const std::vector<long>& c) {
  RatUniPoly p;
  for (long v : c) p.push_back(q(v));
  return RatUniPoly::trim(std::move(p));
}
UniRatFn F(const std::vector<long>& num, const std::vector<long>& den) { return UniRatFn::reduce(P(num), P(den)); }

struct Case {
  const char* term;
  UniRatFn ratio;
  RatUniPoly a, b, c;
  std::vector<std::int64_t> candidates;
  std::optional<UniRatFn> certificate;
};

TEST(Gosper, ClassicTermsGiveTheirNormalFormAndCertificate) {
  const std::vector<Case> cases = {
      // t = k: x = (k² − k)/2 at degree 2, R = (k − 1)/2.
      {"k", F({1, 1}, {0, 1}), P({1}), P({1}), P({0, 1}), {2, 0}, F({-1, 1}, {2})},
      {"2^k", F({2}, {1}), P({2}), P({1}), P({1}), {0}, F({1}, {1})},
      // 1/(k(k+1)): ratio k/(k+2); the candidates are 0 and ρ = 1.
      {"1/(k(k+1))", F({0, 1}, {2, 1}), P({0, 1}), P({2, 1}), P({1}), {0, 1}, F({-1, -1}, {1})},
      // k·Γ(k+1): ratio (k+1)²/k.
      {"k·Γ(k+1)", F({1, 2, 1}, {0, 1}), P({1, 1}), P({1}), P({0, 1}), {0}, F({1}, {0, 1})},
      // 1/k: deg c − m + 1 = 0 and ρ = 0.
      {"1/k", F({0, 1}, {1, 1}), P({0, 1}), P({1, 1}), P({1}), {0, 0}, std::nullopt},
      // Γ(k+1): the only candidate, −1, is dropped.
      {"Γ(k+1)", F({1, 1}, {1}), P({1, 1}), P({1}), P({1}), {}, std::nullopt},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.term);
    auto nf = normal_form(t.ratio.num, t.ratio.den);
    ASSERT_TRUE(nf);
    EXPECT_EQ(nf->a, t.a);
    EXPECT_EQ(nf->b, t.b);
    EXPECT_EQ(nf->c, t.c);
    EXPECT_EQ(degree_candidates(*nf), t.candidates);
    auto r = gosper(t.ratio);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, t.certificate);
  }
}

TEST(Gosper, ZeroRatioHasTheZeroCertificate) {
  auto r = gosper(UniRatFn::zero());
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE((*r)->is_zero());
}

TEST(Gosper, CertificateSolvesTheTelescopingEquation) {
  // R(k+1)·r(k) − R(k) = 1 is the telescoping equation S(k+1) − S(k) = t(k)
  // divided by t(k); checked for ratios with shifts the normal form removes.
  const std::vector<UniRatFn> ratios = {
      F({3, 1}, {0, 1}),              // (k+3)/k: t = (k)(k+1)(k+2)
      F({0, 1}, {40, 1}),             // k/(k+40): ρ = 39
      F({2, 7, 3}, {4, 4}),           // (3k+1)(k+2)/(2(k+1)²)·…
      F({-6, 1, 1}, {0, 2}),
  };
  for (const UniRatFn& ratio : ratios) {
    auto r = gosper(ratio);
    ASSERT_TRUE(r);
    if (!*r) continue;
    const UniRatFn lhs = UniRatFn::sub(UniRatFn::mul(UniRatFn::shift(**r, 1), ratio), **r);
    EXPECT_TRUE(lhs.is_one());
  }
}

}  // namespace
}  // namespace vantorel::gosper
