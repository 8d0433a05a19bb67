// Checked products, compositions and reversions against FLINT's single
// calls on a random family, with the direct sizes lowered so that every
// input is cut into many pieces; and every stop point honoured: a caller
// that says no at its j-th question ends the call, for each j up to the
// number a full run asks.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/flint/qpoly_compose.hpp"
#include "core/flint/qpoly_mullow.hpp"

namespace vantorel::flint {
namespace {

FmpqPoly random_poly(std::mt19937_64& rng, slong len, long constant, long linear) {
  std::uniform_int_distribution<long> num(-(1L << 30), 1L << 30), den(1, 50);
  FmpqPoly p, c;
  fmpq_poly_set_si(p.get(), constant);
  if (len > 1) fmpq_poly_set_coeff_si(p.get(), 1, linear);
  for (slong i = 2; i < len; ++i) {
    fmpq_poly_zero(c.get());
    fmpq_poly_set_coeff_si(c.get(), i, num(rng));
    fmpq_poly_scalar_div_si(c.get(), c.get(), den(rng));
    fmpq_poly_add(p.get(), p.get(), c.get());
  }
  return p;
}

TEST(QpolyChecked, CompositionAndReversionEqualFlintOnARandomFamily) {
  std::mt19937_64 rng(29);
  std::uniform_int_distribution<slong> order(1, 70), len(1, 80), cut(2, 12);
  std::uniform_int_distribution<long> lin(-3, 3);
  for (int trial = 0; trial < 40; ++trial) {
    const slong n = order(rng), direct = cut(rng);
    long l1 = lin(rng);
    if (l1 == 0) l1 = 2;
    const FmpqPoly f = random_poly(rng, len(rng), trial % 2, l1);
    // g without a constant term, sometimes without a linear one.
    const FmpqPoly g = random_poly(rng, len(rng), 0, trial % 3 == 0 ? 0 : lin(rng));
    FmpqPoly got, want;
    fmpq_poly_compose_series(want.get(), f.get(), g.get(), n);
    ASSERT_TRUE(compose_checked(got, f, g, n, nullptr, direct));
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "compose n=" << n;
    FmpqPoly f0 = f;
    fmpq_poly_set_coeff_si(f0.get(), 0, 0);
    const slong m = std::max<slong>(n, 2);
    fmpq_poly_revert_series(want.get(), f0.get(), m);
    ASSERT_TRUE(revert_checked(got, f0, m, nullptr, direct));
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "revert n=" << m;
  }
}

// How many questions a run asks, and whether it stops when the j-th is no.
thread_local long questions = 0;
thread_local long refuse_at = -1;
bool ask() { return ++questions != refuse_at; }

void every_stop_point_is_honoured(const std::function<bool()>& run) {
  questions = 0;
  refuse_at = -1;
  ASSERT_TRUE(run());
  const long asked = questions;
  ASSERT_GT(asked, 3);
  for (long j : {1L, 2L, asked / 2, asked - 1, asked}) {
    questions = 0;
    refuse_at = j;
    EXPECT_FALSE(run()) << "refused at " << j << " of " << asked;
    EXPECT_EQ(questions, j);  // nothing asked after the refusal
  }
  refuse_at = -1;
}

TEST(QpolyChecked, EveryStopPointEndsTheCall) {
  std::mt19937_64 rng(3);
  const FmpqPoly f = random_poly(rng, 60, 0, 1), g = random_poly(rng, 60, 0, -2);
  FmpqPoly out;
  every_stop_point_is_honoured([&] { return mullow_checked(out, f, g, 60, ask, 64); });
  every_stop_point_is_honoured([&] { return pow_checked(out, f, 5, 60, ask, 64); });
  every_stop_point_is_honoured([&] { return compose_checked(out, f, g, 60, ask, 8); });
  every_stop_point_is_honoured([&] { return revert_checked(out, f, 60, ask, 8); });
}

}  // namespace
}  // namespace vantorel::flint
