// Formal power series: the memo, the failure state of expression-backed
// series and the exact coefficient reader.
#include <gtest/gtest.h>

#include "core/calculus/series/fps.hpp"
#include "core/flint/qpoly.hpp"

namespace vantorel::fps {
namespace {

BigRat r(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

TEST(Fps, MemoIsSharedByCopiesAndFilledInOrder) {
  int calls = 0;
  Fps f = Fps::from_generator([&](std::uint64_t n, std::span<const BigRat> known) -> Coeff {
    ++calls;
    EXPECT_EQ(known.size(), n);
    return BigRat(BigInt::from_u64(n), BigInt(1));
  });
  Fps copy = f;
  ASSERT_EQ(f.coeff(5), r(5));
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(copy.memo_length(), 6u);
  EXPECT_EQ(copy.coeff(3), r(3));
  EXPECT_EQ(calls, 6);
  // A derived series has its own memo and reads the operand's.
  Fps twice = f.add(copy);
  EXPECT_EQ(twice.coeff(7), r(14));
  EXPECT_EQ(calls, 8);
}

TEST(Fps, ExpressionSeriesExpandsAtDoublingOrdersAndFailsForGood) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), a = pool.symbol("a");
  auto e = Fps::from_expr(pool, pool.func("exp", {x}), x);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->coeff(10));
  EXPECT_EQ(*e->coeff(10), BigRat(BigInt(1), BigInt(3628800)));
  // exp(a·x) passes the probe at order 1; its next coefficient is a.
  auto bad = Fps::from_expr(pool, pool.func("exp", {pool.mul({a, x})}), x);
  ASSERT_TRUE(bad);
  Fps product = bad->mul(Fps::exp_series());
  for (int round = 0; round < 2; ++round) {
    auto c = bad->coeff(1);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind(), FpsError::Kind::NonRationalCoefficient);
    EXPECT_FALSE(product.coeff(2));
    EXPECT_FALSE(bad->coeffs(3));
  }
  EXPECT_FALSE(Fps::from_expr(pool, pool.pow(x, pool.integer(-1)), x));
}

TEST(Fps, ABudgetStopEndsTheRequestNotTheSeries) {
  // A stop met in an operand's memo or inside a batched composition fails
  // that read only: afterwards the series reads on past where it stopped.
  auto fib = Fps::from_rational({r(1)}, {r(1), r(-1), r(-1)});
  ASSERT_TRUE(fib);
  // Steps are counted by every memo: the few budgets stop in each of them.
  for (std::uint64_t steps = 100; steps < 104; ++steps) {
    auto composed = Fps::exp_series().compose(Fps::atan_series());
    ASSERT_TRUE(composed);
    const Fps product = Fps::exp_series().mul(*fib);
    for (const Fps& s : {product, *composed}) {
      {
        budget::Scope b(Budget{.max_steps = steps});
        auto c = s.coeffs(1500);
        ASSERT_FALSE(c);
        ASSERT_TRUE(c.error().budget_stop());
      }
      ASSERT_LT(s.memo_length(), 150u);
      EXPECT_TRUE(s.coeffs(150)) << steps;
    }
  }
  auto composed = Fps::exp_series().compose(Fps::atan_series());
  // The composition read on is FLINT's, exactly.
  FmpqPoly e, a, want;
  fmpq_poly_exp_series(e.get(), FmpqPoly({r(0), r(1)}).get(), 300);
  fmpq_poly_atan_series(a.get(), FmpqPoly({r(0), r(1)}).get(), 300);
  fmpq_poly_compose_series(want.get(), e.get(), a.get(), 300);
  EXPECT_EQ(*composed->coeffs(300), want.coefficients(300));
}

TEST(Fps, RationalCoefficientReader) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  auto f = [&](const char* name, ExprId arg) { return pool.func(name, {arg}); };
  const ExprId zero = pool.integer(0), one = pool.integer(1);
  const std::pair<ExprId, std::optional<BigRat>> cases[] = {
      {f("cos", zero), r(1)},  {f("exp", zero), r(1)},   {f("cosh", zero), r(1)},
      {f("sin", zero), r(0)},  {f("atan", zero), r(0)},  {f("asinh", zero), r(0)},
      {f("log", one), r(0)},   {f("ln", one), r(0)},
      {pool.pow(pool.integer(2), pool.integer(-3)), r(1, 8)},
      {pool.pow(zero, zero), r(1)},
      {pool.add({pool.rational(1, 2), pool.mul({pool.integer(3), pool.rational(1, 6)})}), r(1)},
      {pool.pow(zero, pool.integer(-1)), std::nullopt},
      {x, std::nullopt},       {pool.pi(), std::nullopt}, {f("cos", one), std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(rational_coeff(id, pool), want) << id.raw;
}

TEST(Fps, BuiltInsAndEulerWeights) {
  EXPECT_EQ(*Fps::cos_series().coeffs(5), (std::vector<BigRat>{r(1), r(0), r(-1, 2), r(0), r(1, 24)}));
  EXPECT_EQ(*Fps::log1p_series().coeffs(5), (std::vector<BigRat>{r(0), r(1), r(-1, 2), r(1, 3), r(-1, 4)}));
  const std::vector<BigRat> c{r(1), r(2), r(3)};
  EXPECT_EQ(*Fps::euler_theta(c, r(1, 2)).coeffs(4), (std::vector<BigRat>{r(1, 2), r(3), r(15, 2), r(0)}));
  EXPECT_EQ(*Fps::euler_theta2(c, r(1)).coeffs(3), (std::vector<BigRat>{r(0), r(4), r(18)}));
  EXPECT_EQ(*Fps::euler_theta2_dr(c, r(0)).coeffs(3), (std::vector<BigRat>{r(-1), r(2), r(9)}));
  EXPECT_EQ(*Fps::from_coeffs(c).shifted(2).coeffs(6), (std::vector<BigRat>{r(0), r(0), r(1), r(2), r(3), r(0)}));
}

}  // namespace
}  // namespace vantorel::fps
