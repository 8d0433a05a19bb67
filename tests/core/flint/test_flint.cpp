// The FLINT layer: integer crossings, the decimal parser, FmpzPoly,
// multivariate contexts and polynomials, and factorisation modulo a prime.
#include <gtest/gtest.h>

#include <flint/fmpz_mpoly.h>

#include <random>
#include <string>

#include "core/common/panic.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/mpoly.hpp"
#include "core/flint/nmod.hpp"
#include "core/flint/poly.hpp"

using namespace vantorel;

namespace {

FmpzPoly poly_of(std::initializer_list<long> coeffs) {
  std::vector<BigInt> c;
  for (long v : coeffs) c.emplace_back(v);
  return FmpzPoly::from_integers(c);
}

}  // namespace

TEST(FlintInteger, RoundTrips) {
  const std::string big = "-" + std::string(200, '7');
  for (const std::string& text : {std::string("0"), std::string("-1"), big, std::string("18446744073709551616")}) {
    BigInt v = *BigInt::parse(text);
    flint::Fmpz f = flint::fmpz_from_integer(v);
    EXPECT_EQ(flint::fmpz_decimal(f), text);
    EXPECT_EQ(flint::integer_from_fmpz(f), v);
  }
}

TEST(FlintInteger, ParseDecimal) {
  struct Case {
    const char* text;
    const char* value;  // nullptr: refused
  };
  const Case cases[] = {
      {" -12 345 ", "-12345"}, {"1_000", "1000"}, {"+7", "7"}, {"\t\n 42\r", "42"},
      {"\u00a0\u3000-5\u2003", "-5"},  // Unicode spaces at both ends are trimmed
      {"- 3", "-3"},                    // ASCII space between sign and digit
      {"1\v2", "12"},
      {"_1", nullptr}, {"+-1", nullptr}, {"1-", nullptr}, {"12a", nullptr}, {"", nullptr}, {"   ", nullptr},
      {"-", nullptr},  {"1\u00a02", nullptr},  // a Unicode space inside is not skipped
  };
  for (const Case& c : cases) {
    auto r = flint::parse_decimal_integer(c.text);
    if (c.value == nullptr) {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message(), "invalid decimal integer string");
    } else {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(r->to_string(), c.value) << c.text;
    }
  }
}

// The inline word-sized arithmetic against FLINT's own functions, on values
// at and around the limit of FLINT's small integers (where the inline path
// must hand over) and beyond it, every operand pairing and the aliased form
// the reductions use. A result that fits a word must be stored as one.
TEST(FlintInteger, InlineArithmeticAgreesWithFlintAtTheWordLimit) {
  const slong m = COEFF_MAX;
  const std::vector<std::string> texts = {"0", "1", "-1", "2", "-3", "2147483647", "-2147483648", "4294967296",
                                          std::to_string(m), std::to_string(-m), std::to_string(m - 1),
                                          std::to_string(m / 2 + 1), std::to_string(-(m / 3)),
                                          std::to_string(m) + "1", "4611686018427387904", "-4611686018427387904",
                                          "9223372036854775807", "-9223372036854775809", "18446744073709551621"};
  std::vector<flint::Fmpz> values;
  for (const std::string& t : texts) {
    flint::Fmpz v;
    ASSERT_EQ(fmpz_set_str(v.get(), t.c_str(), 10), 0) << t;
    values.push_back(std::move(v));
  }
  auto canonical = [](const flint::Fmpz& v) {
    const bool fits = fmpz_cmpabs(v.get(), flint::Fmpz(COEFF_MAX).get()) <= 0;
    return fits == !COEFF_IS_MPZ(*v.get());
  };
  for (const flint::Fmpz& a : values)
    for (const flint::Fmpz& b : values) {
      flint::Fmpz want, got;
      fmpz_gcd(want.get(), a.get(), b.get());
      flint::gcd(got.get(), a.get(), b.get());
      EXPECT_TRUE(fmpz_equal(want.get(), got.get()) && canonical(got));
      fmpz_mul(want.get(), a.get(), b.get());
      got = a;
      flint::mul_in_place(got.get(), b.get());
      EXPECT_TRUE(fmpz_equal(want.get(), got.get()) && canonical(got));
      if (!fmpz_is_zero(b.get())) {
        flint::Fmpz q;
        flint::divexact(q.get(), want.get(), b.get());
        EXPECT_TRUE(fmpz_equal(q.get(), a.get()) && canonical(q));
      }
      for (const flint::Fmpz& d : values) {
        flint::Fmpz w1 = d, g1 = d, w2 = d, g2 = d;
        fmpz_addmul(w1.get(), a.get(), b.get());
        flint::addmul(g1.get(), a.get(), b.get());
        fmpz_submul(w2.get(), a.get(), b.get());
        flint::submul(g2.get(), a.get(), b.get());
        EXPECT_TRUE(fmpz_equal(w1.get(), g1.get()) && canonical(g1));
        EXPECT_TRUE(fmpz_equal(w2.get(), g2.get()) && canonical(g2));
      }
      // d aliasing an operand: d −= d·b.
      flint::Fmpz w = a, g = a;
      fmpz_submul(w.get(), a.get(), b.get());
      flint::submul(g.get(), g.get(), b.get());
      EXPECT_TRUE(fmpz_equal(w.get(), g.get()) && canonical(g));
    }
}

TEST(FmpzPoly, TextDerivativeAndCoefficients) {
  EXPECT_EQ(FmpzPoly().to_pretty_string(), "0");
  EXPECT_EQ(poly_of({-1, 0, 1}).to_pretty_string(), "x^2-1");
  EXPECT_TRUE(FmpzPoly().derivative().is_zero());
  EXPECT_TRUE(poly_of({9}).derivative().is_zero());
  EXPECT_EQ(poly_of({5, 0, 3}).derivative(), poly_of({0, 6}));
  // Trailing zeros vanish; coefficients beyond the length read 0.
  FmpzPoly p = poly_of({1, 2, 0, 0});
  EXPECT_EQ(p.degree(), 1);
  EXPECT_EQ(flint::fmpz_decimal(p.coeff(1)), "2");
  EXPECT_EQ(flint::fmpz_decimal(p.coeff(100)), "0");
}

TEST(FmpzPoly, FactorMultipliesBack) {
  EXPECT_FALSE(FmpzPoly().factor().has_value());
  // -12 (x - 1)^2 (x^2 + 1)
  FmpzPoly p = poly_of({-12, 24, -24, 24, -12});
  auto f = p.factor();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(flint::fmpz_decimal(f->constant), "-12");
  FmpzPoly product;
  fmpz_poly_set_fmpz(product.get(), f->constant.get());
  for (const auto& [g, e] : f->factors) {
    FmpzPoly power;
    fmpz_poly_pow(power.get(), g.get(), e);
    fmpz_poly_mul(product.get(), product.get(), power.get());
  }
  EXPECT_EQ(product, p);
  EXPECT_EQ(f->factors.size(), 2u);
}

TEST(FmpzPoly, GcdAndDivisionGuardZeroDivisor) {
  EXPECT_EQ(FmpzPoly::gcd(poly_of({-1, 0, 1}), poly_of({1, 1})), poly_of({1, 1}));
  EXPECT_EQ(FmpzPoly::div(poly_of({-1, 0, 1}), poly_of({-1, 1})), poly_of({1, 1}));
  // FLINT would abort the process; the wrapper stops the call instead.
  try {
    (void)FmpzPoly::div(poly_of({1, 1}), FmpzPoly());
    FAIL() << "expected a panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "division by zero");
  }
}

TEST(FmpzMPoly, TermsRoundTripInCanonicalOrder) {
  auto ctx = FmpzMPolyCtx::make(2);
  TermMap terms;
  terms.emplace(Exponents{}, BigInt(1));
  terms.emplace(Exponents{0, 2}, BigInt(-3));
  terms.emplace(Exponents{2}, *BigInt::parse("123456789012345678901234567890"));
  terms.emplace(Exponents{1, 1}, BigInt(5));
  FmpzMPoly p = FmpzMPoly::from_terms(terms, ctx);
  EXPECT_EQ(p.length(), 4);
  auto back = p.to_terms();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, terms);
  // A context never has zero variables.
  EXPECT_EQ(FmpzMPolyCtx::make(0)->nvars(), 1u);
}

TEST(FmpzMPoly, ExponentsBeyond32BitsAreRefusedNotWrapped) {
  auto ctx = FmpzMPolyCtx::make(2);
  FmpzMPoly p(ctx);
  ulong exps[2] = {ulong{1} << 33, 1};
  fmpz_mpoly_set_coeff_si_ui(p.get(), 7, exps, p.ctx());
  EXPECT_FALSE(p.to_terms().has_value());
}

TEST(FmpzMPoly, DividesRefusesZeroDivisor) {
  auto ctx = FmpzMPolyCtx::make(1);
  TermMap x2m1{{Exponents{}, BigInt(-1)}, {Exponents{2}, BigInt(1)}};
  TermMap xm1{{Exponents{}, BigInt(-1)}, {Exponents{1}, BigInt(1)}};
  FmpzMPoly a = FmpzMPoly::from_terms(x2m1, ctx), b = FmpzMPoly::from_terms(xm1, ctx);
  auto q = FmpzMPoly::divides(a, b);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(*q->to_terms(), (TermMap{{Exponents{}, BigInt(1)}, {Exponents{1}, BigInt(1)}}));
  EXPECT_FALSE(FmpzMPoly::divides(a, FmpzMPoly(ctx)).has_value());
}

// Powers of random polynomials of few terms (independent exponent
// differences or not, word-sized and multi-word coefficients) against
// repeated products, which FLINT's multiplication computes without any
// power routine. The multinomial expansion must be taken for many of them,
// in both coefficient sizes, and its result must be canonical (equal term by
// term, which needs sorted, combined terms).
TEST(FmpzMPoly, PowerByMultinomialAgreesWithRepeatedProducts) {
  std::mt19937_64 rng(1789);
  int small_taken = 0, big_taken = 0, declined = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 1 + rng() % 4;
    auto ctx = FmpzMPolyCtx::make(n);
    FmpzMPoly a(ctx);
    const int t = 2 + static_cast<int>(rng() % 5);
    const bool big = rng() % 3 == 0;
    std::vector<ulong> exps(n);
    flint::Fmpz c;
    for (int k = 0; k < t; ++k) {
      for (ulong& x : exps) x = rng() % 4;
      fmpz_set_si(c.get(), static_cast<slong>(rng() % 19) - 9);
      if (big) fmpz_mul_2exp(c.get(), c.get(), 70);
      fmpz_add_si(c.get(), c.get(), 1 + static_cast<slong>(rng() % 3));
      fmpz_mpoly_set_coeff_fmpz_ui(a.get(), c.get(), exps.data(), a.ctx());
    }
    const auto e = static_cast<std::uint32_t>(2 + rng() % 8);
    FmpzMPoly direct(ctx);
    if (multinomial_pow(direct.get(), a.get(), e, a.ctx())) {
      ++(big ? big_taken : small_taken);
    } else {
      ++declined;
    }
    FmpzMPoly want(ctx), step(ctx);
    fmpz_mpoly_set(want.get(), a.get(), a.ctx());
    for (std::uint32_t k = 1; k < e; ++k) {
      fmpz_mpoly_mul(step.get(), want.get(), a.get(), a.ctx());
      fmpz_mpoly_swap(step.get(), want.get(), a.ctx());
    }
    ASSERT_TRUE(fmpz_mpoly_equal(FmpzMPoly::pow(a, e).get(), want.get(), a.ctx())) << "round " << round;
    if (direct.length() > 0)
      ASSERT_TRUE(fmpz_mpoly_equal(direct.get(), want.get(), a.ctx())) << "round " << round;
  }
  EXPECT_GT(small_taken, 50);
  EXPECT_GT(big_taken, 20);
  EXPECT_GT(declined, 20);
  // Colliding monomials (1 + x + x^2) and a single term stay with FLINT.
  auto ctx = FmpzMPolyCtx::make(1);
  FmpzMPoly q(ctx), r(ctx);
  for (ulong d : {0ul, 1ul, 2ul}) fmpz_mpoly_set_coeff_si_ui(q.get(), 1, &d, q.ctx());
  EXPECT_FALSE(multinomial_pow(r.get(), q.get(), 5, q.ctx()));
  FmpzMPoly x(ctx);
  const ulong one = 1;
  fmpz_mpoly_set_coeff_si_ui(x.get(), 3, &one, x.ctx());
  EXPECT_FALSE(multinomial_pow(r.get(), x.get(), 5, x.ctx()));
}

TEST(Nmod, FactorModPrime) {
  EXPECT_TRUE(flint::is_prime_u64(18446744073709551557ull));  // largest 64-bit prime
  EXPECT_FALSE(flint::is_prime_u64(1));
  EXPECT_FALSE(flint::is_prime_u64(18446744073709551615ull));
  // x^2 + 1 = (x + 1)^2 mod 2
  const std::uint64_t r[] = {1, 0, 1};
  auto f = flint::factor_mod_prime(r, 2);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].coefficients, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(f[0].multiplicity, 2u);
  // Constants and zero have no factors.
  const std::uint64_t c[] = {3};
  EXPECT_TRUE(flint::factor_mod_prime(c, 5).empty());
  EXPECT_TRUE(flint::factor_mod_prime({}, 5).empty());
}
