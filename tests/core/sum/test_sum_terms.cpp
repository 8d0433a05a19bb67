// The two term readers: the ratio t(k+1)/t(k) of a summand and the value
// q(k) of a product term, on the shapes each accepts.
#include <gtest/gtest.h>

#include <vector>

#include "core/sum/gosper/terms.hpp"
#include "core/sum/product/product.hpp"

namespace vantorel {
namespace {

BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }
// Coefficients run from the constant term upwards, so {q(0), q(1)} is k and {q(1), q(2), q(1)} is
// (k + 1)².
RatUniPoly P(std::vector<BigRat> c) { return RatUniPoly::trim(RatUniPoly{std::move(c)}); }
UniRatFn F(std::vector<BigRat> num, std::vector<BigRat> den) { return UniRatFn::reduce(P(std::move(num)), P(std::move(den))); }

struct Readers : ::testing::Test {
  ExprPool pool;
  // These initializers call into pool, so pool has to stay declared above them: members are
  // initialized in declaration order.
  ExprId k = pool.symbol("k"), x = pool.symbol("x");
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  // Builds a·k + b; b is an expression, so a constant has to be wrapped with i() first.
  ExprId lin(long a, ExprId b) { return pool.add({pool.mul({i(a), k}), b}); }
  ExprId gamma(ExprId a) { return pool.func(fn::gamma, {a}); }
};

TEST_F(Readers, SummandRatios) {
  // Each row pairs t(k) with t(k+1)/t(k), and a term without k gives 1. For Γ(2k+1) the argument
  // grows by 2, so the ratio is (2k+1)(2k+2) = 2 + 6k + 4k². For (1/3)^(2k+5) the offset 5 cancels
  // and (1/3)² = 1/9 remains.
  const std::vector<std::pair<ExprId, UniRatFn>> cases = {
      {k, F({q(1), q(1)}, {q(0), q(1)})},
      {i(5), UniRatFn::one()},
      {x, UniRatFn::one()},
      {pw(k, i(2)), F({q(1), q(2), q(1)}, {q(0), q(0), q(1)})},
      {pw(k, i(-1)), F({q(0), q(1)}, {q(1), q(1)})},
      {pw(i(3), i(-1)), UniRatFn::one()},
      {pw(i(0), i(-1)), UniRatFn::one()},
      {pw(i(2), k), UniRatFn::from_rational(q(2))},
      {pw(pool.rational(1, 3), lin(2, i(5))), UniRatFn::from_rational(q(1, 9))},
      {pw(i(2), pool.mul({i(-1), k})), UniRatFn::from_rational(q(1, 2))},
      {gamma(lin(1, i(1))), F({q(1), q(1)}, {q(1)})},
      {gamma(lin(2, i(1))), F({q(2), q(6), q(4)}, {q(1)})},
      {gamma(i(3)), UniRatFn::one()},
      {pool.mul({k, gamma(lin(1, i(1)))}), F({q(1), q(2), q(1)}, {q(0), q(1)})},
  };
  for (const auto& [term, ratio] : cases) {
    auto r = gosper::analyze_term(pool, term, k);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, ratio);
  }
  EXPECT_FALSE(gosper::is_free_of(pool, k, k));
  // A Piecewise that mentions k is no constant factor of a summand.
  EXPECT_FALSE(gosper::is_free_of(pool, pool.piecewise({{pool.gt(k, i(0)), k}}, i(0)), k));
  EXPECT_TRUE(gosper::is_free_of(pool, pool.piecewise({{pool.gt(x, i(0)), x}}, i(0)), k));
}

TEST_F(Readers, ProductTermValues) {
  // Here the expected function is the term itself, not a ratio of neighbours: (k+1)^−2 reads as
  // 1/(1 + 2k + k²).
  const std::vector<std::pair<ExprId, UniRatFn>> cases = {
      {pool.mul({k, pw(lin(1, i(1)), i(-1))}), F({q(0), q(1)}, {q(1), q(1)})},
      {pool.add({k, pool.rational(1, 2)}), F({q(1, 2), q(1)}, {q(1)})},
      {pw(lin(1, i(1)), i(-2)), F({q(1)}, {q(1), q(2), q(1)})},
  };
  for (const auto& [term, value] : cases) {
    auto r = product::analyze_term(pool, term, k);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, value);
  }
  // The summand reader accepts this same 0^−1 with ratio 1, as a factor free of k; this reader
  // needs its value, so it must report an error.
  auto zero = product::analyze_term(pool, pw(i(0), i(-1)), k);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "product: unsupported term shape: invert zero");
}

}  // namespace
}  // namespace vantorel
