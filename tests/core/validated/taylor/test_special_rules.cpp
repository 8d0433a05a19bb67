// The rules of the special functions: exact coefficients at points where
// they are known in closed form, the Hurwitz zeta function and the tables
// behind the rules, and the domain refusals with their texts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ball/float_ops.hpp"
#include "core/validated/taylor/taylor.hpp"
#include "test_simplify_sexpr.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

constexpr double kPi = 3.141592653589793238;

using testing::inside;

// Each test turns an expression string into a Taylor model on a one-variable box, then compares
// single coefficients, ranges or error texts with known values. The tables and series behind the
// rules are also called directly, without a model.
class SpecialRules : public ::testing::Test {
 protected:
  // A box that setup_box refuses comes back through the same error channel as a rule's refusal.
  // The 64-bit endpoints hold any finite double exactly, so the box is the one the test wrote.
  Validated<TaylorModel> model(const char* e, double a, double b, std::size_t order = 6, std::uint32_t prec = 128) {
    std::vector<taylor::BoxEntry> box{{x, ball::float_from_d(a, 64), ball::float_from_d(b, 64)}};
    auto ctx = taylor::setup_box(pool, box, order, prec);
    if (!ctx) return std::unexpected(ctx.error());
    return taylor::from_expr(*ctx, s(e));
  }
  // The coefficient of t^k of a one-variable model.
  static ArbBall coefficient(const TaylorModel& m, std::uint32_t k) { return m.coeffs.at(Exponents{k}); }
  // Members are initialised in declaration order: s needs pool, and x is parsed through s, so
  // these three lines must keep their order.
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

TEST_F(SpecialRules, BernoulliTableAndHurwitzZeta) {
  const auto& B = taylor::bernoulli_table();
  // This has to stop the test on failure, because the loop below indexes up to B[96].
  ASSERT_EQ(B.size(), 97u);
  EXPECT_EQ(B[1], BigRat(BigInt(-1L), BigInt(2L)));
  EXPECT_EQ(B[12], BigRat(BigInt(-691L), BigInt(2730L)));
  // Odd Bernoulli numbers vanish from index 3 on; B[1] = −1/2 is the one exception, so the loop
  // starts after it.
  for (std::size_t k = 3; k < 97; k += 2) EXPECT_EQ(mpq_sgn(B[k].get()), 0) << k;

  auto z = taylor::hurwitz_zeta(ArbBall::exact_si(1, 128), 3, 128);
  ASSERT_TRUE(z);
  // Entry i belongs to the exponent s = i + 2, so a largest exponent of 3 gives ζ(2) = π²/6 and
  // ζ(3), and a largest exponent of 1 gives an empty list.
  ASSERT_EQ(z->size(), 2u);
  EXPECT_TRUE(inside((*z)[0], kPi * kPi / 6));
  EXPECT_TRUE(inside((*z)[1], 1.2020569031595942));
  // Containment alone would also pass for a very wide ball, so the radius is bounded too. Rounding
  // up keeps the converted radius from looking smaller than it is.
  for (const ArbBall& b : *z) EXPECT_LT(mpfr_get_d(b.rad().get(), MPFR_RNDU), 1e-30);
  EXPECT_TRUE(taylor::hurwitz_zeta(ArbBall::exact_si(1, 128), 1, 128)->empty());
  // The ball 0 ± 0.5 covers zero and negative numbers, so it is refused even though part of it is
  // positive.
  EXPECT_EQ(taylor::hurwitz_zeta(ArbBall::new_(0, 0.5, 128), 3, 128).error().text(),
            "Hurwitz zeta needs a strictly positive second argument");
  // ζ(s, a + 1) = ζ(s, a) − a^(−s) on a non-integer a.
  auto za = taylor::hurwitz_zeta(ArbBall::from_f64(0.3, 128), 6, 128);
  auto zb = taylor::hurwitz_zeta(ArbBall::from_f64(1.3, 128), 6, 128);
  // For i = 0 the exponent is 2, and the difference must hold 0.3^(−2) ≈ 11.11.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(inside(ArbBall::sub((*za)[i], (*zb)[i]), std::pow(0.3, -static_cast<double>(i + 2)))) << i;
}

TEST_F(SpecialRules, LambertPolynomials) {
  const auto p = taylor::lambert_w_polynomials(6);
  const long at_zero[] = {1, -2, 9, -64, 625, -7776};
  // p[k] belongs to the derivative of order n = k + 1, and its constant term is W's n-th
  // derivative at 0, (−n)^(n−1). For n = 4 that is (−4)³ = −64.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(mpz_get_si(p[k][0].get()), at_zero[k]) << k + 1;
  std::vector<long> p4;
  for (const BigInt& c : p[3]) p4.push_back(mpz_get_si(c.get()));
  // Coefficients run from the constant term upwards: −64 − 79w − 36w² − 6w³. Comparing whole
  // vectors also fixes the length, so an extra trailing zero would fail.
  EXPECT_EQ(p4, (std::vector<long>{-64, -79, -36, -6}));
}

TEST_F(SpecialRules, CoefficientsAtZero) {
  // Over [−1, 1] the normalised variable is x itself, so the model's
  // coefficients are the Taylor coefficients at 0.
  auto j0 = model("(bessel_j0 x)", -1, 1, 8);
  ASSERT_TRUE(j0);
  // The helper reads with at(), which throws for an absent exponent, so a missing term fails the
  // test instead of passing as zero.
  EXPECT_TRUE(inside(coefficient(*j0, 0), 1));
  EXPECT_TRUE(inside(coefficient(*j0, 2), -0.25));
  EXPECT_TRUE(inside(coefficient(*j0, 4), 1.0 / 64));
  auto j1 = model("(bessel_j1 x)", -1, 1, 8);
  EXPECT_TRUE(inside(coefficient(*j1, 1), 0.5));
  EXPECT_TRUE(inside(coefficient(*j1, 3), -1.0 / 16));
  auto fc = model("(fresnelc x)", -1, 1, 8);
  ASSERT_TRUE(fc);
  EXPECT_TRUE(inside(coefficient(*fc, 1), 1));
  // C(x) integrates cos(πt²/2). The second cosine term, −π²t⁴/8, integrates to −π²x⁵/40.
  EXPECT_TRUE(inside(coefficient(*fc, 5), -kPi * kPi / 40));
  auto fs = model("(fresnels x)", -1, 1, 8);
  // S(x) integrates sin(πt²/2), whose first term πt²/2 gives πx³/6.
  EXPECT_TRUE(inside(coefficient(*fs, 3), kPi / 6));
  auto si = model("(Si x)", -1, 1, 8);
  ASSERT_TRUE(si);
  // Si integrates sin(t)/t, so its cubic term is −x³/(3·3!) = −x³/18.
  EXPECT_TRUE(inside(coefficient(*si, 3), -1.0 / 18));
  EXPECT_TRUE(inside(si->range(), 0.9460830703671830));
  // dilog: g_i = 1/(i+1) at 0 from the backward recurrence, so a_k = 1/k².
  auto g = taylor::dilog_derivative_coeffs(ArbBall::exact_si(0, 128), 6, 128);
  ASSERT_TRUE(g);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(inside((*g)[i], 1.0 / static_cast<double>(i + 1))) << i;
  // Lambert W over [−1/4, 1/4]: a_k·(1/4)^k with a = 0, 1, −1, 3/2, −8/3.
  auto w = model("(lambert_w x)", -0.25, 0.25, 6);
  ASSERT_TRUE(w);
  const double a[] = {0, 1, -1, 1.5, -8.0 / 3};
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(inside(coefficient(*w, k), a[k] * std::pow(0.25, k))) << k;
  // ψ and ψ′ about 1 over [1/2, 3/2].
  auto psi = model("(digamma x)", 0.5, 1.5, 6);
  ASSERT_TRUE(psi);
  EXPECT_TRUE(inside(coefficient(*psi, 0), -0.5772156649015329));
  // Here x = 1 + t/2, so each power of t brings a factor 1/2: ψ′(1)/2 = (π²/6)/2 = π²/12.
  EXPECT_TRUE(inside(coefficient(*psi, 1), kPi * kPi / 12));
  auto tri = model("(trigamma x)", 0.5, 1.5, 6);
  EXPECT_TRUE(inside(coefficient(*tri, 0), kPi * kPi / 6));
  // The same scaling applied to ψ″(1) = −2ζ(3) leaves −ζ(3).
  EXPECT_TRUE(inside(coefficient(*tri, 1), -1.2020569031595942));
}

TEST_F(SpecialRules, TheTwoDilogRecurrencesAgree) {
  auto lo = taylor::dilog_derivative_coeffs(ArbBall::from_f64(0.39, 128), 8, 128);
  auto hi = taylor::dilog_derivative_coeffs(ArbBall::from_f64(0.41, 128), 8, 128);
  ASSERT_TRUE(lo && hi);
  // Backward (0.39) and forward (0.41) recurrences: tight balls around
  // g = −log(1 − x)/x and g′ = 1/(x(1 − x)) + log(1 − x)/x².
  for (const auto& [g, x0] : {std::pair{&*lo, 0.39}, std::pair{&*hi, 0.41}}) {
    // A recurrence run in an unstable direction would inflate the radius from step to step, so all
    // eight entries are bounded, not just the two with a closed form below.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_LT(mpfr_get_d((*g)[i].rad().get(), MPFR_RNDU), 1e-25) << x0 << i;
    EXPECT_NEAR((*g)[0].mid_f64(), -std::log1p(-x0) / x0, 1e-14);
    EXPECT_NEAR((*g)[1].mid_f64(), 1 / (x0 * (1 - x0)) + std::log1p(-x0) / (x0 * x0), 1e-13);
  }
  auto bound = taylor::dilog_derivative_bound(ball::float_from_d(0, 64), ball::float_from_d(0, 64),
                                              ball::float_from_d(0.25, 64), 128);
  ASSERT_TRUE(bound);
  EXPECT_TRUE(inside(*bound, 2 * (std::log(4.0 / 3) + kPi)));
  // 0.8 + 0.25 = 1.05 goes past the branch point at 1, so no bound exists. In the call above the
  // reach is only 0.25, which gives the log(4/3) term.
  EXPECT_FALSE(taylor::dilog_derivative_bound(ball::float_from_d(0.5, 64), ball::float_from_d(0.8, 64),
                                              ball::float_from_d(0.25, 64), 128));
}

TEST_F(SpecialRules, DomainRefusalsAndTheirTexts) {
  struct Case {
    const char* e;
    double a, b;
    const char* text;
  };
  // Several boxes only touch the edge of the domain, such as acosh on [1, 2] or atanh on [0, 1],
  // because touching is enough for a refusal. Others hold the singular point inside: tan on [1, 2]
  // contains π/2 ≈ 1.571.
  const Case cases[] = {
      {"(tan x)", 1, 2, "tan: cos enclosure contains zero (pole in the box)"},
      {"(acosh x)", 1, 2,
       "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is "
       "unbounded at 1)"},
      {"(atanh x)", 0, 1, "atanh of an argument whose enclosure leaves or touches (-1, 1)"},
      {"(asin x)", 0.5, 1, "asin: the enclosure of 1-x² reaches 0 or below (|x| ≥ 1)"},
      {"(gamma x)", -0.5, 0.5,
       "gamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)"},
      {"(trigamma x)", 0, 1,
       "trigamma of an argument whose enclosure reaches 0 or below (double poles sit at every non-positive "
       "integer)"},
      {"(dilog x)", 0.5, 1,
       "dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, ∞))"},
      {"(lambert_w x)", -0.5, 0,
       "lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has a branch point "
       "there, where every derivative is unbounded)"},
      {"(li x)", 0.5, 1.5, "li has a logarithmic singularity at x = 1 that the box straddles"},
      {"(li x)", 0, 0.5, "li(x) is complex for x < 0"},
      {"(Ei x)", -1, 1, "Ei has a logarithmic singularity the box straddles"},
      {"(Chi x)", -1, 1, "Chi(x) is complex for x ≤ 0"},
      {"(Ei x)", 500, 1000,
       "exponential-integral series over an argument enclosure of magnitude 1000: the origin-centred expansion "
       "would need more than 256 terms, and subdividing the box does not reduce |x|"},
      {"(bessel_j0 x)", 1e10, 1e10 + 1,
       "bessel expansion point beyond |x| = 1024 (neighbouring orders are not evaluated that far out)"},
      {"(Si x)", 500, 1000,
       "exponential-integral series over an argument enclosure of magnitude 1000: the origin-centred expansion "
       "would need more than 256 terms, and subdividing the box does not reduce |x|"},
  };
  for (const Case& c : cases) {
    auto m = model(c.e, c.a, c.b);
    // error() may be read only when no model came back, so the loop must stop here otherwise.
    ASSERT_FALSE(m) << c.e;
    // text() is the bare sentence, while message() puts a prefix such as "domain violation on the
    // box: " in front of it.
    EXPECT_EQ(m.error().text(), c.text) << c.e;
  }
  // The counterpart to the refusals: −0.3 lies above −1/e ≈ −0.368, and 0.985 below lies short of
  // dilog's branch point. These lines check only that a model is produced, not its values.
  EXPECT_TRUE(model("(lambert_w x)", -0.3, 0));
  EXPECT_TRUE(model("(gamma x)", 10, 10.001));
  EXPECT_TRUE(model("(dilog x)", 0.98, 0.985));
  EXPECT_TRUE(model("(fresnels x)", 10, 10.01, 8));
}

}  // namespace
}  // namespace vantorel
