// RatUniPoly: the tables of its operations, and on random polynomials the
// gcds against FLINT's fmpq_poly_gcd and the identities of divrem and xgcd.
#include <gtest/gtest.h>

#include <flint/fmpq_poly.h>

#include <random>

#include "core/common/panic.hpp"
#include "core/matrix/normal_form.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::q;
// Checks polynomials over the rationals, stored as coefficient lists with the constant term first.
// Equality is by coefficient list, so results have to come back without trailing zeros, and the
// zero polynomial is the empty list. Fixed tables pin the edge cases, and random inputs are then
// converted to FLINT and back to compare gcds and test the division and Bézout identities. The
// helper here keeps its coefficients as given, which lets a test pass an untrimmed zero on
// purpose.
RatUniPoly poly(std::initializer_list<BigRat> c) { return RatUniPoly{std::vector<BigRat>(c)}; }

TEST(RatUniPoly, Tables) {
  EXPECT_EQ(RatUniPoly::x(), poly({q(0), q(1)}));
  EXPECT_TRUE(RatUniPoly::constant(q(0)).is_zero());
  EXPECT_EQ(RatUniPoly::constant(q(3, 4)), poly({q(3, 4)}));
  // The x terms cancel, and the sum must shrink to one coefficient rather than keep a zero on top.
  EXPECT_EQ(RatUniPoly::add(poly({q(1), q(1)}), poly({q(0), q(-1)})), poly({q(1)}));
  EXPECT_TRUE(RatUniPoly::sub(poly({q(2), q(5)}), poly({q(2), q(5)})).is_zero());
  EXPECT_EQ(RatUniPoly::add(poly({q(1)}), poly({q(0), q(0), q(3)})), poly({q(1), q(0), q(3)}));
  EXPECT_TRUE(RatUniPoly::mul({}, poly({q(1), q(2)})).is_zero());
  EXPECT_TRUE(RatUniPoly::mul(poly({q(1), q(2)}), {}).is_zero());
  // (x − 1/2)(2x + 1) = 2x² − 1/2: a zero in the middle stays, since only zeros at the top are
  // dropped.
  EXPECT_EQ(RatUniPoly::mul(poly({q(-1, 2), q(1)}), poly({q(1), q(2)})), poly({q(-1, 2), q(0), q(2)}));
  auto [q1, r1] = RatUniPoly::divrem(poly({q(-1), q(0), q(1)}), poly({q(-1), q(1)}));
  EXPECT_EQ(q1, poly({q(1), q(1)}));
  EXPECT_TRUE(r1.is_zero());
  auto [q2, r2] = RatUniPoly::divrem(poly({q(1)}), RatUniPoly::x());
  EXPECT_TRUE(q2.is_zero());
  EXPECT_EQ(r2, poly({q(1)}));
  auto [q3, r3] = RatUniPoly::divrem({}, RatUniPoly::x());
  EXPECT_TRUE(q3.is_zero() && r3.is_zero());
  EXPECT_TRUE(RatUniPoly::gcd({}, {}).is_zero());
  // A gcd is made monic even when the other operand is zero: 4x + 2 becomes x + 1/2.
  EXPECT_EQ(RatUniPoly::gcd(poly({q(2), q(4)}), {}), poly({q(1, 2), q(1)}));
  // For two zeros the cofactors are fixed as s = 0 and t = 1, and s·0 + t·0 = 0 still holds.
  auto [s, t, g] = RatUniPoly::xgcd({}, {});
  EXPECT_TRUE(s.is_zero() && g.is_zero());
  EXPECT_EQ(t, poly({q(1)}));
}

TEST(RatUniPoly, Panics) {
  EXPECT_THROW(RatUniPoly::divrem(RatUniPoly::x(), {}), Panic);
  // x² + 1 leaves remainder 2 on division by x + 1. exquo panics on a remainder, where exact_div
  // returns no value.
  EXPECT_THROW(RatUniPoly::exquo(poly({q(1), q(0), q(1)}), poly({q(1), q(1)})), Panic);
}

// The summation helpers: composition, shifted gcd, scaling, exact division
// and coefficient access never panic.
TEST(RatUniPoly, SummationHelpers) {
  const RatUniPoly x2 = poly({q(0), q(0), q(1)}), x2m1 = poly({q(-1), q(0), q(1)});
  EXPECT_EQ(RatUniPoly::compose_affine(x2, q(1), q(1)), poly({q(1), q(2), q(1)}));
  // The arguments are the slope and then the offset of the inner line; slope 0 leaves the value at
  // 2, which is 1 + 4 + 12 = 17.
  EXPECT_EQ(RatUniPoly::compose_affine(poly({q(1), q(2), q(3)}), q(0), q(2)), poly({q(17)}));
  EXPECT_EQ(RatUniPoly::compose_affine(x2, q(2), q(-1, 2)), poly({q(1, 4), q(-2), q(4)}));
  EXPECT_TRUE(RatUniPoly::compose_affine({}, q(3), q(1)).is_zero());
  // The second polynomial is shifted before the gcd: x becomes x + 1, which divides x² − 1, while
  // x + 5 in the next case shares no factor with it.
  EXPECT_EQ(RatUniPoly::gcd_shifted(x2m1, RatUniPoly::x(), 1), poly({q(1), q(1)}));
  EXPECT_EQ(RatUniPoly::gcd_shifted(x2m1, RatUniPoly::x(), 5), poly({q(1)}));
  EXPECT_EQ(RatUniPoly::scale(poly({q(1), q(3)}), q(2, 3)), poly({q(2, 3), q(2)}));
  EXPECT_TRUE(RatUniPoly::scale(poly({q(1), q(3)}), q(0)).is_zero());
  EXPECT_TRUE(RatUniPoly::scale({}, q(5)).is_zero());
  EXPECT_EQ(RatUniPoly::exact_div(x2m1, poly({q(-1), q(1)})), poly({q(1), q(1)}));
  // Zero divided exactly is a valid zero result, distinct from the empty answer that reports
  // failure.
  EXPECT_EQ(RatUniPoly::exact_div({}, poly({q(-1), q(1)})), RatUniPoly{});
  EXPECT_FALSE(RatUniPoly::exact_div(x2m1, poly({q(-2), q(1)})));
  EXPECT_FALSE(RatUniPoly::exact_div(x2m1, {}));
  EXPECT_FALSE(RatUniPoly::exact_div(x2m1, poly({q(0)})));  // untrimmed zero divisor
  EXPECT_EQ(RatUniPoly::coeff_or_zero(x2m1, 0), q(-1));
  EXPECT_EQ(RatUniPoly::coeff_or_zero(x2m1, 2), q(1));
  EXPECT_EQ(RatUniPoly::coeff_or_zero(x2m1, -1), q(0));
  EXPECT_EQ(RatUniPoly::coeff_or_zero(x2m1, 3), q(0));
}

// Owns one FLINT polynomial: both constructors initialise it and the destructor clears it.
struct FlintPoly {
  fmpq_poly_t p;
  explicit FlintPoly(const RatUniPoly& a) {
    fmpq_poly_init(p);
    fmpq_t c;
    fmpq_init(c);
    for (std::size_t i = 0; i < a.size(); ++i) {
      fmpq_set_mpq(c, a[i].get());
      fmpq_poly_set_coeff_fmpq(p, static_cast<slong>(i), c);
    }
    fmpq_clear(c);
  }
  FlintPoly() { fmpq_poly_init(p); }
  ~FlintPoly() { fmpq_poly_clear(p); }
  RatUniPoly to_rat() const {
    RatUniPoly r;
    // FLINT's length excludes leading zeros, so the copy is already trimmed and zero gives an
    // empty list.
    for (slong i = 0; i < fmpq_poly_length(p); ++i) {
      fmpq_t c;
      fmpq_init(c);
      fmpq_poly_get_coeff_fmpq(c, p, i);
      BigRat b;
      fmpq_get_mpq(b.get(), c);
      fmpq_clear(c);
      r.push_back(b);
    }
    return r;
  }
};

TEST(RatUniPoly, RandomAgainstFlint) {
  std::mt19937 rng(25);
  std::uniform_int_distribution<long> num(-9, 9), den(1, 4), deg(0, 4);
  auto random_poly = [&] {
    RatUniPoly p;
    // Numerators can be 0, even the leading one, so the result needs trimming and may be the zero
    // polynomial.
    for (long i = 0, d = deg(rng); i <= d; ++i) p.push_back(q(num(rng), den(rng)));
    return RatUniPoly::trim(p);
  };
  for (int round = 0; round < 200; ++round) {
    // A shared factor makes non-trivial gcds frequent; when it is zero, both operands are zero as
    // well.
    RatUniPoly common = random_poly();
    RatUniPoly a = RatUniPoly::mul(random_poly(), common), b = RatUniPoly::mul(random_poly(), common);
    RatUniPoly g = RatUniPoly::gcd(a, b);
    FlintPoly fa(a), fb(b), fg;
    fmpq_poly_gcd(fg.p, fa.p, fb.p);
    EXPECT_EQ(g, fg.to_rat());
    auto [s, t, g2] = RatUniPoly::xgcd(a, b);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(RatUniPoly::add(RatUniPoly::mul(s, a), RatUniPoly::mul(t, b)), g);
    if (!b.is_zero()) {
      auto [qq, r] = RatUniPoly::divrem(a, b);
      // For a non-zero constant b the remainder is zero, so this also requires the zero
      // polynomial's degree to be below 0.
      EXPECT_LT(r.degree(), b.degree());
      EXPECT_EQ(RatUniPoly::add(RatUniPoly::mul(qq, b), r), a);
      if (!g.is_zero()) EXPECT_EQ(RatUniPoly::mul(RatUniPoly::exquo(a, g), g), a);
    }
  }
}

}  // namespace
}  // namespace vantorel
