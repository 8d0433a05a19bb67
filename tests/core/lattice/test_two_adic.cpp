// The arithmetic modulo 2^(64·w) of the integral LLL against GMP on the same
// numbers: products, differences, shifts, inverses of odd numbers, the
// passage to and from GMP in two's complement and the test 2|a| > b, at
// every width.
#include <gtest/gtest.h>

#include <random>

#include "core/common/bignum.hpp"
#include "core/lattice/two_adic.hpp"

namespace vantorel::lll::two_adic {
namespace {

// The residue of limbs a (w of them) as an integer in [0, 2^(64·w)).
BigInt residue(const Limb* a, int w) {
  BigInt out;
  mpz_import(out.get(), static_cast<std::size_t>(w), -1, sizeof(Limb), 0, 0, a);
  return out;
}

BigInt mod_width(const BigInt& x, int w) {
  BigInt out;
  mpz_fdiv_r_2exp(out.get(), x.get(), static_cast<mp_bitcnt_t>(64 * w));
  return out;
}

TEST(TwoAdic, RingStepsAndConversionsAgreeWithGmp) {
  std::mt19937_64 rng(64);
  auto fill = [&](Limb* a, int w) {
    for (int i = 0; i < w; ++i) a[i] = rng() % 5 == 0 ? (rng() & 1 ? ~Limb{0} : 0) : rng();
  };
  for (int trial = 0; trial < 4000; ++trial) {
    const int w = 1 + trial % kMaxLimbs;
    Limb a[kMaxLimbs], b[kMaxLimbs], c[kMaxLimbs];
    fill(a, w);
    fill(b, w);
    const BigInt x = residue(a, w), y = residue(b, w);
    BigInt want;
    mul_low(a, b, c, w);
    mpz_mul(want.get(), x.get(), y.get());
    ASSERT_EQ(residue(c, w), mod_width(want, w)) << trial;
    sub(a, b, c, w);
    mpz_sub(want.get(), x.get(), y.get());
    ASSERT_EQ(residue(c, w), mod_width(want, w)) << trial;
    const int bits = static_cast<int>(rng() % static_cast<unsigned>(64 * w));
    for (int i = 0; i < w; ++i) c[i] = a[i];
    shift_right(c, bits, w);
    mpz_fdiv_q_2exp(want.get(), x.get(), static_cast<mp_bitcnt_t>(bits));
    ASSERT_EQ(residue(c, w), want) << trial;
    a[0] |= 1;
    odd_inverse(a, c, w);
    mul_low(a, c, b, w);
    ASSERT_EQ(residue(b, w), BigInt(1)) << trial;
    // The residue modulo 2^p read as signed, written over w limbs, and back.
    const int p = 1 + static_cast<int>(rng() % static_cast<unsigned>(64 * w));
    fill(a, w);
    BigInt low;
    mpz_fdiv_r_2exp(low.get(), residue(a, w).get(), static_cast<mp_bitcnt_t>(p));
    if (mpz_tstbit(low.get(), static_cast<mp_bitcnt_t>(p - 1))) {
      BigInt top;
      mpz_ui_pow_ui(top.get(), 2, static_cast<unsigned long>(p));
      mpz_sub(low.get(), low.get(), top.get());
    }
    sign_extend(a, p, w);
    BigInt back;
    to_mpz(back.get(), a, w);
    ASSERT_EQ(back, low) << trial;
    ASSERT_TRUE(from_mpz(back.get(), b, w));
    for (int i = 0; i < w; ++i) ASSERT_EQ(a[i], b[i]) << trial;
    // 2|a| > b for a nonnegative b near 2|a|, and at it.
    BigInt twice;
    mpz_abs(twice.get(), back.get());
    mpz_mul_2exp(twice.get(), twice.get(), 1);
    BigInt near;
    mpz_add_ui(near.get(), twice.get(), rng() % 3);
    mpz_sub_ui(near.get(), near.get(), 1);
    if (near.sign() >= 0 && from_mpz(near.get(), c, w)) {
      ASSERT_EQ(twice_exceeds(a, c, w), mpz_cmp(twice.get(), near.get()) > 0) << trial;
    }
  }
  // 2^(64·w − 1) in magnitude does not fit w limbs as a signed number.
  BigInt edge;
  mpz_ui_pow_ui(edge.get(), 2, 127);
  Limb out[2];
  EXPECT_FALSE(from_mpz(edge.get(), out, 2));
  mpz_sub_ui(edge.get(), edge.get(), 1);
  EXPECT_TRUE(from_mpz(edge.get(), out, 2));
  mpz_neg(edge.get(), edge.get());
  EXPECT_TRUE(from_mpz(edge.get(), out, 2));
  EXPECT_EQ(out[0], Limb{1});
  EXPECT_EQ(out[1], Limb{1} << 63);
}

}  // namespace
}  // namespace vantorel::lll::two_adic
