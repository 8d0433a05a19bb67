// The checked series routes against FLINT's single calls: exactly equal on a
// random family, with the direct thresholds lowered so that each input runs
// through many doubling steps and split products (odd and even orders,
// arguments longer and shorter than the order, large coefficients, zeros at
// either end of a factor), and at the default thresholds on both sides of
// the direct order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/calculus/series/newton_series.hpp"

namespace vantorel::series {
namespace {

FmpqPoly random_series(std::mt19937_64& rng, slong len, long constant, long span = 1L << 40, long max_den = 1000) {
  FmpqPoly p;
  std::uniform_int_distribution<long> num(-span, span), den(1, max_den);
  fmpq_poly_set_si(p.get(), constant);
  for (slong i = 1; i < len; ++i) {
    FmpqPoly c;
    fmpq_poly_set_coeff_si(c.get(), i, num(rng));
    fmpq_poly_scalar_div_si(c.get(), c.get(), den(rng));
    fmpq_poly_add(p.get(), p.get(), c.get());
  }
  return p;
}

using Checked = bool (*)(FmpqPoly&, const FmpqPoly&, slong, DirectCall);
using Single = void (*)(fmpq_poly_t, const fmpq_poly_t, slong);

struct Head {
  const char* name;
  Checked checked;
  Single single;
  long constant;  // of the argument
};

const Head kHeads[] = {
    {"exp", exp_series_checked, fmpq_poly_exp_series, 0},
    {"log", log_series_checked, fmpq_poly_log_series, 1},
    {"inv", inv_series_checked, fmpq_poly_inv_series, -7},
    {"invsqrt", invsqrt_series_checked, fmpq_poly_invsqrt_series, 1},
    {"tan", tan_series_checked, fmpq_poly_tan_series, 0},
    {"atan", atan_series_checked, fmpq_poly_atan_series, 0},
    {"asin", asin_series_checked, fmpq_poly_asin_series, 0},
    {"sin", sin_series_checked, fmpq_poly_sin_series, 0},
    {"cos", cos_series_checked, fmpq_poly_cos_series, 0},
    {"sinh", sinh_series_checked, fmpq_poly_sinh_series, 0},
    {"cosh", cosh_series_checked, fmpq_poly_cosh_series, 0},
};

void expect_head(const Head& h, const FmpqPoly& arg, slong n, DirectCall direct) {
  FmpqPoly got, want;
  h.single(want.get(), arg.get(), n);
  ASSERT_TRUE(h.checked(got, arg, n, direct));
  EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << h.name << " n=" << n;
  // In place, as the expression map calls it.
  got = arg;
  ASSERT_TRUE(h.checked(got, got, n, direct));
  EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << h.name << " in place n=" << n;
}

TEST(NewtonSeries, EveryHeadEqualsTheSingleCallOnARandomFamily) {
  std::mt19937_64 rng(103);
  std::uniform_int_distribution<slong> order(1, 90), len(1, 120), cut(2, 9), short_len(0, 4), split(4, 14);
  for (int trial = 0; trial < 30; ++trial) {
    const slong n = order(rng);
    const DirectCall direct{cut(rng), 0, short_len(rng), std::uint64_t{1} << split(rng)};
    const slong l = len(rng);
    for (const Head& h : kHeads) expect_head(h, random_series(rng, l, h.constant), n, direct);
  }
}

TEST(NewtonSeries, ProductsAndPowersEqualFlintOnARandomFamily) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<slong> order(1, 120), len(1, 140), shift(0, 30), split(3, 12);
  std::uniform_int_distribution<unsigned long> power(0, 11);
  for (int trial = 0; trial < 120; ++trial) {
    const slong n = order(rng);
    const DirectCall direct{2, 0, 0, std::uint64_t{1} << split(rng)};
    // Zeros at the bottom (a Newton correction) and at the top of a factor.
    FmpqPoly a = random_series(rng, len(rng), trial % 3), b = random_series(rng, len(rng), 1, 1L << 8);
    fmpq_poly_shift_left(a.get(), a.get(), shift(rng));
    if (trial % 4 == 0) fmpq_poly_zero(b.get());
    FmpqPoly got, want;
    fmpq_poly_mullow(want.get(), a.get(), b.get(), n);
    ASSERT_TRUE(mullow_series_checked(got, a, b, n, direct));
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "product n=" << n;
    fmpq_poly_mullow(want.get(), a.get(), a.get(), n);
    got = a;
    ASSERT_TRUE(mullow_series_checked(got, got, got, n, direct));  // a square, in place
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "square n=" << n;
    const unsigned long e = power(rng);
    fmpq_poly_pow_trunc(want.get(), b.get(), e, n);
    ASSERT_TRUE(pow_series_checked(got, b, e, n, direct));
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << "power " << e << " n=" << n;
  }
}

TEST(NewtonSeries, DefaultThresholdsOnBothSidesOfTheDirectOrder) {
  // A dense argument with large coefficients: above the direct order every
  // head iterates (exp too: the argument is long).
  std::mt19937_64 rng(11);
  const DirectCall defaults;
  for (slong n : {defaults.below_order - 7, defaults.below_order + 45}) {
    for (const Head& h : kHeads) expect_head(h, random_series(rng, n, h.constant, 1L << 8, 4), n, defaults);
  }
  // A product past the split size of the default: 700 coefficients of
  // 20000 bits each side.
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 5);
  std::vector<BigRat> ca(700), cb(700);
  for (std::size_t i = 0; i < 700; ++i) {
    mpz_urandomb(mpq_numref(ca[i].get()), state, 20000);
    mpz_urandomb(mpq_numref(cb[i].get()), state, 20000 - i);
    mpz_set_ui(mpq_denref(cb[i].get()), 3 + i);
    mpq_canonicalize(cb[i].get());
  }
  // And 1000 of them against small ones (split by the numerators' bits).
  std::vector<BigRat> cw(1000), cn(1000);
  for (std::size_t i = 0; i < 1000; ++i) {
    mpz_urandomb(mpq_numref(cw[i].get()), state, 20000);
    if (i % 2 == 0) mpz_neg(mpq_numref(cw[i].get()), mpq_numref(cw[i].get()));
    mpz_set_si(mpq_numref(cn[i].get()), static_cast<long>(i % 7) - 3);
  }
  gmp_randclear(state);
  const FmpqPoly a(ca), b(cb), wide(cw), narrow(cn);
  ASSERT_GT(series_bits(a) + series_bits(b), defaults.split_bits);
  ASSERT_GT(series_bits(wide), defaults.split_bits);
  FmpqPoly got, want;
  for (slong n : {700, 1399}) {
    fmpq_poly_mullow(want.get(), a.get(), b.get(), n);
    ASSERT_TRUE(mullow_series_checked(got, a, b, n));
    EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get())) << n;
  }
  fmpq_poly_mullow(want.get(), wide.get(), narrow.get(), 1000);
  ASSERT_TRUE(mullow_series_checked(got, narrow, wide, 1000));
  EXPECT_TRUE(fmpq_poly_equal(got.get(), want.get()));
}

// atan and asin of arguments whose coefficients pass a few hundred bits,
// where FLINT's own atan and asin series write past a buffer: checked by the
// identities their derivatives satisfy, (1 + h²)·(atan h)' = h' and
// (1 − h²)·((asin h)')² = h'² mod x^(n−1), with a zero constant term.
TEST(NewtonSeries, AtanAndAsinOfWideArgumentsSatisfyTheirDerivativeIdentities) {
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 29);
  for (slong bits : {64, 380, 1200, 4000}) {
    for (slong len : {2, 4, 7}) {
      for (slong n : {1, 2, 12, 15, 40, 81}) {
        std::vector<BigRat> c(static_cast<std::size_t>(len));
        mpz_set_si(mpq_numref(c[1].get()), 1);
        for (slong i = 2; i < len; ++i) {
          mpz_urandomb(mpq_numref(c[static_cast<std::size_t>(i)].get()), state, static_cast<mp_bitcnt_t>(bits));
          if (i % 2 == 1) mpz_neg(mpq_numref(c[static_cast<std::size_t>(i)].get()), mpq_numref(c[static_cast<std::size_t>(i)].get()));
        }
        const FmpqPoly h(c);
        FmpqPoly hd, h2, at, as, lhs, rhs;
        fmpq_poly_derivative(hd.get(), h.get());
        fmpq_poly_mullow(h2.get(), h.get(), h.get(), std::max<slong>(n - 1, 0));
        ASSERT_TRUE(atan_series_checked(at, h, n));
        ASSERT_TRUE(asin_series_checked(as, h, n));
        for (const FmpqPoly* f : {&at, &as}) {
          EXPECT_LE(fmpq_poly_length(f->get()), n);
          fmpq_t c0;
          fmpq_init(c0);
          fmpq_poly_get_coeff_fmpq(c0, f->get(), 0);
          EXPECT_TRUE(fmpq_is_zero(c0));
          fmpq_clear(c0);
        }
        if (n < 2) continue;
        const slong m = n - 1;
        // atan: (1 + h²)·f' = h'.
        FmpqPoly u, fd;
        fmpq_poly_add_si(u.get(), h2.get(), 1);
        fmpq_poly_derivative(fd.get(), at.get());
        fmpq_poly_mullow(lhs.get(), u.get(), fd.get(), m);
        fmpq_poly_set(rhs.get(), hd.get());
        fmpq_poly_truncate(rhs.get(), m);
        EXPECT_TRUE(fmpq_poly_equal(lhs.get(), rhs.get())) << "atan bits=" << bits << " len=" << len << " n=" << n;
        // asin: (1 − h²)·f'² = h'².
        fmpq_poly_neg(u.get(), h2.get());
        fmpq_poly_add_si(u.get(), u.get(), 1);
        fmpq_poly_derivative(fd.get(), as.get());
        fmpq_poly_mullow(fd.get(), fd.get(), fd.get(), m);
        fmpq_poly_mullow(lhs.get(), u.get(), fd.get(), m);
        fmpq_poly_mullow(rhs.get(), hd.get(), hd.get(), m);
        EXPECT_TRUE(fmpq_poly_equal(lhs.get(), rhs.get())) << "asin bits=" << bits << " len=" << len << " n=" << n;
      }
    }
  }
  gmp_randclear(state);
}

}  // namespace
}  // namespace vantorel::series
