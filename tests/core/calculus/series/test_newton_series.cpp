// The checked Newton routes against FLINT's single series calls: exactly
// equal on a random family, with the direct threshold lowered so that each
// input runs through many doubling steps (odd and even orders, arguments
// longer and shorter than the order, large coefficients).
#include <gtest/gtest.h>

#include <random>

#include "core/calculus/series/newton_series.hpp"

namespace vantorel::series {
namespace {

FmpqPoly random_series(std::mt19937_64& rng, slong len, long constant) {
  FmpqPoly p;
  std::uniform_int_distribution<long> num(-(1L << 40), 1L << 40), den(1, 1000);
  fmpq_poly_set_si(p.get(), constant);
  for (slong i = 1; i < len; ++i) {
    FmpqPoly c;
    fmpq_poly_set_coeff_si(c.get(), i, num(rng));
    fmpq_poly_scalar_div_si(c.get(), c.get(), den(rng));
    fmpq_poly_add(p.get(), p.get(), c.get());
  }
  return p;
}

TEST(NewtonSeries, EqualsTheSingleCallOnARandomFamily) {
  std::mt19937_64 rng(103);
  std::uniform_int_distribution<slong> order(1, 90), len(1, 120), cut(2, 9);
  for (int trial = 0; trial < 60; ++trial) {
    const slong n = order(rng);
    const DirectCall below{cut(rng), 0};
    const FmpqPoly f = random_series(rng, len(rng), 0), g = random_series(rng, len(rng), 1);
    FmpqPoly got, want;
    ASSERT_TRUE(exp_series_checked(got, f, n, below));
    fmpq_poly_exp_series(want.get(), f.get(), n);
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "exp n=" << n;
    ASSERT_TRUE(log_series_checked(got, g, n, below));
    fmpq_poly_log_series(want.get(), g.get(), n);
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "log n=" << n;
    FmpqPoly h = g;
    fmpq_poly_scalar_mul_si(h.get(), h.get(), -7);  // another constant term
    ASSERT_TRUE(inv_series_checked(got, h, n, below));
    fmpq_poly_inv_series(want.get(), h.get(), n);
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "inv n=" << n;
    // In place, as the expression map calls it.
    got = f;
    ASSERT_TRUE(exp_series_checked(got, got, n, below));
    fmpq_poly_exp_series(want.get(), f.get(), n);
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "exp in place n=" << n;
  }
}

TEST(NewtonSeries, DefaultThresholdAtAHighOrder) {
  // exp(sin x) to 1500 terms: its argument is past both cuts of the direct
  // call, so the defaults run the iteration.
  FmpqPoly x, s, got, want;
  fmpq_poly_set_coeff_si(x.get(), 1, 1);
  fmpq_poly_sin_series(s.get(), x.get(), 1500);
  ASSERT_TRUE(exp_series_checked(got, s, 1500));
  fmpq_poly_exp_series(want.get(), s.get(), 1500);
  EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get()));
}

}  // namespace
}  // namespace vantorel::series
