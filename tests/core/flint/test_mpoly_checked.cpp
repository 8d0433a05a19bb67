// The checked multivariate product against FLINT's single call on random
// sparse polynomials, with the piece size and the length ratio lowered so
// that most inputs are cut into many pieces; and every stop point honoured.
#include <gtest/gtest.h>

#include <random>

#include "core/flint/mpoly.hpp"
#include "core/flint/mpoly_mul_checked.hpp"

namespace vantorel::flint {
namespace {

// terms random terms in nvars variables, exponents below deg, coefficients of
// up to bits bits of either sign.
void random_mpoly(fmpz_mpoly_t p, std::mt19937_64& rng, slong terms, slong nvars, ulong deg, flint_bitcnt_t bits,
                  const fmpz_mpoly_ctx_t ctx) {
  std::vector<ulong> e(static_cast<std::size_t>(nvars));
  Fmpz c;
  fmpz_mpoly_zero(p, ctx);
  for (slong t = 0; t < terms; ++t) {
    for (auto& x : e) x = rng() % deg;
    fmpz_zero(c.get());
    for (flint_bitcnt_t b = 0; b < bits; b += 60) {
      fmpz_mul_2exp(c.get(), c.get(), 60);
      fmpz_add_ui(c.get(), c.get(), rng() >> 4);
    }
    if (rng() & 1) fmpz_neg(c.get(), c.get());
    fmpz_mpoly_push_term_fmpz_ui(p, c.get(), e.data(), ctx);
  }
  fmpz_mpoly_sort_terms(p, ctx);
  fmpz_mpoly_combine_like_terms(p, ctx);
}

TEST(MPolyChecked, EqualsFlintOnARandomFamily) {
  std::mt19937_64 rng(41);
  struct Shape {
    slong la, lb, nvars;
    ulong deg;
    flint_bitcnt_t bits;
    std::uint64_t split;
  };
  // Long by short (the shape of a sum of fractions), balanced, wide
  // coefficients, many variables, high exponents (multi-word exponent
  // fields), one-term operands, and a split that makes every term a piece.
  const Shape shapes[] = {{400, 3, 2, 30, 60, 64},   {150, 120, 3, 12, 60, 500}, {80, 60, 2, 20, 600, 1000},
                          {200, 50, 6, 4, 60, 300},  {120, 40, 2, ulong{1} << 40, 120, 200},
                          {1, 300, 3, 10, 60, 10},   {90, 90, 2, 15, 60, 1}, {30, 20, 2, 5, 60, 1u << 30}};
  for (const Shape& s : shapes) {
    fmpz_mpoly_ctx_t ctx;
    fmpz_mpoly_ctx_init(ctx, s.nvars, ORD_LEX);
    for (int trial = 0; trial < 4; ++trial) {
      fmpz_mpoly_t a, b, want, got;
      fmpz_mpoly_init(a, ctx);
      fmpz_mpoly_init(b, ctx);
      fmpz_mpoly_init(want, ctx);
      fmpz_mpoly_init(got, ctx);
      random_mpoly(a, rng, s.la, s.nvars, s.deg, s.bits, ctx);
      random_mpoly(b, rng, s.lb, s.nvars, s.deg, s.bits, ctx);
      if (trial == 3) fmpz_mpoly_neg(b, a, ctx);  // a·(-a): many equal monomials meet
      fmpz_mpoly_mul(want, a, b, ctx);
      ASSERT_TRUE(mpoly_mul_checked(got, a, b, ctx, nullptr, s.split, 1));
      EXPECT_TRUE(fmpz_mpoly_equal(got, want, ctx)) << "shape la=" << s.la << " lb=" << s.lb << " trial " << trial;
      EXPECT_TRUE(fmpz_mpoly_is_canonical(got, ctx));
      fmpz_mpoly_clear(a, ctx);
      fmpz_mpoly_clear(b, ctx);
      fmpz_mpoly_clear(want, ctx);
      fmpz_mpoly_clear(got, ctx);
    }
    fmpz_mpoly_ctx_clear(ctx);
  }
}

// Counts questions; says no at the stop_at-th (never when it is 0).
int asked = 0, stop_at = 0;
bool counting() { return ++asked != stop_at; }

TEST(MPolyChecked, ACallerThatSaysStopEndsTheProductAtEveryQuestion) {
  std::mt19937_64 rng(7);
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 2, ORD_LEX);
  fmpz_mpoly_t a, b, r;
  fmpz_mpoly_init(a, ctx);
  fmpz_mpoly_init(b, ctx);
  fmpz_mpoly_init(r, ctx);
  random_mpoly(a, rng, 300, 2, 40, 60, ctx);
  random_mpoly(b, rng, 3, 2, 40, 60, ctx);
  asked = 0;
  stop_at = 0;
  ASSERT_TRUE(mpoly_mul_checked(r, a, b, ctx, counting, 90));
  const int questions = asked;
  // The long operand is cut into about 300·3/90 pieces, each asked for.
  ASSERT_GE(questions, 10);
  for (stop_at = 1; stop_at <= questions; ++stop_at) {
    asked = 0;
    EXPECT_FALSE(mpoly_mul_checked(r, a, b, ctx, counting, 90)) << "stop at question " << stop_at;
    EXPECT_EQ(asked, stop_at);
  }
  // Below the size: one question, then the single call.
  asked = 0;
  stop_at = 0;
  ASSERT_TRUE(mpoly_mul_checked(r, a, b, ctx, counting));
  EXPECT_EQ(asked, 1);
  fmpz_mpoly_clear(a, ctx);
  fmpz_mpoly_clear(b, ctx);
  fmpz_mpoly_clear(r, ctx);
  fmpz_mpoly_ctx_clear(ctx);
}

}  // namespace
}  // namespace vantorel::flint
