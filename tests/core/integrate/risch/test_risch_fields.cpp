// Q(x) in normal form, the generic field_poly routines over Q and Q(x), and
// number fields with their budgeted polynomial arithmetic. Identities
// (a = q·b + r, s·a + t·b = g, a·a⁻¹ = 1, Newton's power sums for traces)
// are the oracles on random inputs.
#include <gtest/gtest.h>

#include <random>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/integrate/risch/ratfn_poly.hpp"
#include "core/poly/number_field.hpp"

#include "test_qpoly_literals.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

// With allow_zero_top the result may carry trailing zeros or be zero throughout, which exercises
// untrimmed input; otherwise the leading coefficient is nonzero and the result can be a divisor.
QPoly random_poly(std::mt19937& rng, int degree, bool allow_zero_top = false) {
  std::uniform_int_distribution<long> coef(-9, 9), den(1, 4);
  QPoly p;
  for (int i = 0; i <= degree; ++i) p.push_back(q(coef(rng), den(rng)));
  if (!allow_zero_top && p.back().sign() == 0) p.back() = q(1);
  return p;
}

TEST(RatFn, NormalForms) {
  struct Case {
    QPoly num, den, want_num, want_den;
  };
  // The normal form has coprime parts, a monic denominator and zero as {} over 1. The last row is
  // 2(x + 1)/(3(x + 1)²), which becomes (2/3)/(x + 1): the common factor goes and the leading 3
  // moves into the numerator.
  const std::vector<Case> cases = {
      {P({0, 0}), P({2, 4}), {}, P({1})},
      {P({2}), P({4}), P({q(1, 2)}), P({1})},
      {P({1}), P({0, -2}), P({q(-1, 2)}), P({0, 1})},
      {P({-1, 0, 1}), P({-1, 1}), P({1, 1}), P({1})},
      {P({1, 0}), P({3, 0, 0}), P({q(1, 3)}), P({1})},
      {P({2, 2}), P({3, 6, 3}), P({q(2, 3)}), P({1, 1})},
  };
  for (const Case& c : cases) {
    const RatFn r = RatFn::make(c.num, c.den);
    EXPECT_EQ(r.num, c.want_num);
    EXPECT_EQ(r.den, c.want_den);
  }
  // Zero is rejected both as the empty vector and as untrimmed zeros, so the test for it cannot
  // rely on emptiness alone.
  for (const QPoly& zero : {QPoly{}, P({0, 0})}) {
    try {
      RatFn::make(P({1}), zero);
      ADD_FAILURE() << "no panic";
    } catch (const Panic& p) {
      EXPECT_EQ(p.message(), "RatFn: zero denominator");
    }
  }
  // The denominator is that of the reduced quotient, so a zero numerator gives 1 even over x + 1.
  EXPECT_EQ(RatFn::denominator(P({0}), P({1, 1})), P({1}));
  EXPECT_EQ(RatFn::denominator(P({2}), P({1, 1})), P({1, 1}));
  // d/dx 1/x = −1/x².
  const RatFn d = RatFn::derivative(RatFn::make(P({1}), P({0, 1})));
  EXPECT_EQ(d.num, P({-1}));
  EXPECT_EQ(d.den, P({0, 0, 1}));
  EXPECT_TRUE(RatFn::derivative(RatFn::from_i64(5)).is_zero());

  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    // The numerator is never zero here, so the inverse below exists.
    const RatFn a = RatFn::make(random_poly(rng, 3), random_poly(rng, 2));
    const RatFn z = RatFn::add(a, RatFn::neg(a));
    EXPECT_TRUE(z.num.empty());
    EXPECT_EQ(z.den, P({1}));
    EXPECT_EQ(RatFn::mul(a, RatFn::inv(a)), RatFn::from_i64(1));
  }
}

TEST(RatFnPoly, ScaleAndColumns) {
  // The entries are coefficients from the constant term up: {a, b} stands for 1/x + 2t, with t the
  // outer variable.
  const RatFn a = RatFn::make(P({1}), P({0, 1})), b = RatFn::from_i64(2), c = RatFn::from_i64(3);
  EXPECT_TRUE(RatFnPoly::scale(RatFnPoly{a, b}, RatFn::from_i64(0)).empty());
  EXPECT_TRUE(RatFnPoly::scale(RatFnPoly{}, a).empty());
  // Coefficient 1 is taken from both polynomials; the second is the constant 3, so its entry is
  // filled with zero.
  const auto column = RatFnPoly::coefficient_column({RatFnPoly{a, b}, RatFnPoly{c}}, 1);
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(column[0], b);
  EXPECT_TRUE(column[1].is_zero());
}

TEST(FieldPoly, EdgeCasesOverQ) {
  {
    auto [qq, r] = field_poly::div_rem<QPoly>(P({-1, 0, 1}), P({-1, 1}));
    EXPECT_EQ(qq, P({1, 1}));
    EXPECT_TRUE(r.empty());
  }
  {
    auto [qq, r] = field_poly::div_rem<QPoly>(P({1, 2}), P({2}));
    EXPECT_EQ(qq, P({q(1, 2), 1}));
    EXPECT_TRUE(r.empty());
  }
  {
    // A dividend of lower degree than the divisor comes back whole as the remainder.
    auto [qq, r] = field_poly::div_rem<QPoly>(P({0, 1}), P({1, 0, 1}));
    EXPECT_TRUE(qq.empty());
    EXPECT_EQ(r, P({0, 1}));
  }
  // xgcd returns (g, s, t) with s·a + t·b = g and g monic. For two zeros it gives g = 0 with s =
  // 1. Making 2 + 4x monic divides by 4, so the cofactor is 1/4.
  EXPECT_EQ(field_poly::xgcd<QPoly>({}, {}), std::make_tuple(QPoly{}, P({1}), QPoly{}));
  EXPECT_EQ(field_poly::xgcd<QPoly>(P({2, 4}), {}), std::make_tuple(P({q(1, 2), 1}), P({q(1, 4)}), QPoly{}));
  EXPECT_EQ(field_poly::xgcd<QPoly>({}, P({2, 4})), std::make_tuple(P({q(1, 2), 1}), QPoly{}, P({q(1, 4)})));
  EXPECT_EQ(field_poly::xgcd<QPoly>(P({0, 2}), P({4})), std::make_tuple(P({1}), QPoly{}, P({q(1, 4)})));
  // −x·x + 1·(x² + 1) = 1, and the cofactor −x is also the inverse of x modulo x² + 1 in the next
  // check.
  EXPECT_EQ(field_poly::xgcd<QPoly>(P({0, 1}), P({1, 0, 1})), std::make_tuple(P({1}), P({0, -1}), P({1})));
  EXPECT_EQ(field_poly::inv_mod(P({0, 1}), P({1, 0, 1})), P({0, -1}));
  // x + 1 divides x² − 1, so it has no inverse for that modulus.
  EXPECT_EQ(field_poly::inv_mod(P({1, 1}), P({-1, 0, 1})), std::nullopt);
  EXPECT_EQ(field_poly::inv_mod(QPoly{}, P({1, 0, 1})), std::nullopt);
  EXPECT_TRUE(field_poly::mul(QPoly{}, P({1, 2})).empty());
  EXPECT_TRUE(field_poly::sub(P({1, 2}), P({1, 2})).empty());
  EXPECT_TRUE(field_poly::scale(P({1, 2}), q(0)).empty());
}

TEST(FieldPoly, IdentitiesOnRandomInputs) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> deg(0, 6);
  for (int i = 0; i < 200; ++i) {
    // Only a may be zero or untrimmed; b is the divisor and the modulus below, so its leading
    // coefficient stays nonzero.
    const QPoly a = random_poly(rng, deg(rng), true), b = random_poly(rng, deg(rng));
    auto [qq, r] = field_poly::div_rem<QPoly>(a, b);
    EXPECT_TRUE(QPoly::eq(QPoly::add(QPoly::mul(qq, b), r), a));
    // For a constant b the remainder is empty, so the degree of the zero polynomial has to compare
    // below 0.
    EXPECT_LT(QPoly::degree(r), QPoly::degree(b));
    auto [g, s, t] = field_poly::xgcd<QPoly>(a, b);
    EXPECT_TRUE(QPoly::eq(QPoly::add(QPoly::mul(s, a), QPoly::mul(t, b)), g));
    EXPECT_TRUE(QPoly::eq(g, QPoly::gcd(a, b)));  // FLINT's gcd as the oracle
    // Modulo a nonzero constant each remainder is 0 and never 1, so the identity is checked only
    // for b of positive degree.
    if (auto inv = field_poly::inv_mod(a, b); inv && QPoly::degree(b) > 0) {
      EXPECT_TRUE(QPoly::eq(QPoly::div_rem(QPoly::mul(*inv, a), b).second, P({1})));
    }
  }
  // Over Q(x): a polynomial in t with rational-function coefficients.
  for (int i = 0; i < 20; ++i) {
    // a is quadratic and b linear in t, with nonzero coefficients throughout, so b is a valid
    // divisor and the gcd is nonzero.
    RatFnPoly a, b;
    for (int k = 0; k < 3; ++k) a.push_back(RatFn::make(random_poly(rng, 2), random_poly(rng, 1)));
    for (int k = 0; k < 2; ++k) b.push_back(RatFn::make(random_poly(rng, 1), random_poly(rng, 1)));
    auto [qq, r] = field_poly::div_rem<RatFnPoly>(a, b);
    EXPECT_EQ(field_poly::add<RatFnPoly>(field_poly::mul(qq, b), r), field_poly::trim(a));
    auto [g, s, t] = field_poly::xgcd<RatFnPoly>(a, b);
    EXPECT_EQ(field_poly::add<RatFnPoly>(field_poly::mul(s, a), field_poly::mul(t, b)), g);
    // back() needs a nonempty g, which the nonzero b ensures; the leading 1 shows that g is monic
    // over Q(x) as well.
    EXPECT_EQ(g.back(), RatFn::from_i64(1));
  }
}

// Power sums p_k = Σ α_i^k of the roots of a monic m, by Newton's identities.
std::vector<BigRat> power_sums(const QPoly& m, std::size_t count) {
  const QField F;
  // m must be trimmed and monic, because its size gives the degree and its coefficients are read
  // as signed symmetric functions without dividing by the leading one.
  const std::size_t n = m.size() - 1;
  auto e = [&](std::size_t k) {  // m = Σ c_j z^j; coefficient of z^(n−k) is (−1)^k e_k
    BigRat c = m[n - k];
    if (k % 2) mpq_neg(c.get(), c.get());
    return c;
  };
  std::vector<BigRat> p(count);
  // p_k is the sum of (−1)^(i−1)·e_i·p_(k−i) for i below k, plus (−1)^(k−1)·k·e_k. For x² − 2, e_1
  // = 0 and e_2 = −2, so p_1 = 0 and p_2 = −2·(−2) = 4, which is (√2)² + (−√2)².
  for (std::size_t k = 1; k < count; ++k) {
    BigRat s;
    for (std::size_t i = 1; i < k && i <= n; ++i) {
      BigRat term = F.mul(e(i), p[k - i]);
      if ((i - 1) % 2) mpq_neg(term.get(), term.get());
      s = F.add(s, term);
    }
    // e_k vanishes for k above the degree, and reading it there would index before the start of m,
    // so later sums use the recurrence alone.
    if (k <= n) {
      BigRat term = F.mul(q(static_cast<long>(k)), e(k));
      if ((k - 1) % 2) mpq_neg(term.get(), term.get());
      s = F.add(s, term);
    }
    p[k] = s;
  }
  // p_0 counts the roots. The loop reads p[k − i] only with i < k, so setting it last changes
  // nothing, but count must be at least 1.
  p[0] = q(static_cast<long>(n));
  return p;
}

TEST(NumberField, SqrtTwoTable) {
  const NumberField K(P({-2, 0, 1}));
  // Elements are polynomials in α reduced modulo α² − 2, so α·α is the constant 2. The trace of 1
  // is the degree 2, and ±√2 sum to 0.
  EXPECT_EQ(K.mul(P({0, 1}), P({0, 1})), NfElem(P({2})));
  EXPECT_EQ(K.trace(P({0, 1})), q(0));
  EXPECT_EQ(K.trace(P({1})), q(2));
  const auto M = K.mul_matrix(P({0, 1}));
  // The columns hold α·1 = α and α·α = 2 in the basis 1, α, which makes the rows {0, 2} and {1,
  // 0}.
  EXPECT_EQ(M, (std::vector<std::vector<BigRat>>{{q(0), q(2)}, {q(1), q(0)}}));
  EXPECT_TRUE(K.from_i64(0).empty());
  EXPECT_EQ(K.inv(K.from_i64(0)), std::nullopt);
  // Zero is recognized by value, so untrimmed elements count as zero and are also trimmed off the
  // top of a polynomial.
  EXPECT_TRUE(NfElem::is_zero(NfElem(P({0, 0}))));
  EXPECT_TRUE(NfPoly::trim(NfPoly{NfElem(P({0, 0})), NfElem(P({0}))}).empty());
  // A reducible modulus: zero divisors have no inverse.
  EXPECT_EQ(NumberField::inv(P({1, 1}), P({-1, 0, 1})), std::nullopt);
  EXPECT_EQ(NumberField::inv(P({0, 1}), P({1, 0, 1})), P({0, -1}));
}

TEST(NumberField, TracesInversesAndMatricesOnRandomFields) {
  std::mt19937 rng(5);
  const QField F;
  for (const QPoly& m : {P({-2, 0, 0, 1}), P({1, 1, 0, 1}), P({3, -1, 0, 2, 0, 1}), P({1, 0, 0, 0, 1})}) {
    const NumberField K(m);
    const QPoly monic = QPoly::monic(m);
    // Twice the degree many sums take k past the degree, so reduce has to rewrite those powers
    // before the trace is taken.
    const auto sums = power_sums(monic, 2 * static_cast<std::size_t>(K.degree()));
    for (std::size_t k = 0; k < sums.size(); ++k) {
      QPoly alpha_k(k + 1);
      alpha_k[k] = q(1);
      // The trace of α^k is the sum of the k-th powers of the conjugates of α, which is the power
      // sum found without any field arithmetic.
      EXPECT_EQ(K.trace(K.reduce(alpha_k)), sums[k]) << "k=" << k;
    }
    for (int i = 0; i < 20; ++i) {
      const NfElem a = K.reduce(random_poly(rng, static_cast<int>(K.degree()) - 1, true));
      const auto M = K.mul_matrix(a);
      // Column i is a·α^i.
      for (std::size_t c = 0; c < M.size(); ++c) {
        QPoly alpha_c(c + 1);
        alpha_c[c] = q(1);
        const NfElem v = K.mul(a, alpha_c);
        // Trimmed elements can be shorter than the matrix, and coeff supplies zeros for the absent
        // entries.
        for (std::size_t k = 0; k < M.size(); ++k) EXPECT_EQ(M[k][c], QPoly::coeff(v, static_cast<std::int64_t>(k)));
      }
      // Random coefficients can all be zero, and zero has no inverse to check.
      if (NfElem::is_zero(a)) continue;
      const auto inv = K.inv(a);
      ASSERT_TRUE(inv);
      EXPECT_EQ(K.mul(a, *inv), K.one());
      // The trace is Q-linear.
      EXPECT_EQ(K.trace(K.add(a, *inv)), F.add(K.trace(a), K.trace(*inv)));
    }
  }
}

TEST(NfPoly, DivisionGcdAndCalculus) {
  const NumberField K(P({-2, 0, 1}));  // α = √2
  const NfElem alpha = P({0, 1});
  // Over Q(√2) this splits as (x − α)(x + α), so dividing by x − α leaves x + α. At α, x² + 1
  // takes the value 3, so the same division is not exact.
  const NfPoly x2m2 = NfPoly::from_qpoly(K, P({-2, 0, 1}));
  const NfPoly x_minus_alpha{K.neg(alpha), K.one()};
  EXPECT_TRUE(NfPoly::eq(*NfPoly::exact_div(K, x2m2, x_minus_alpha), NfPoly{alpha, K.one()}));
  EXPECT_EQ(NfPoly::exact_div(K, NfPoly::from_qpoly(K, P({1, 0, 1})), x_minus_alpha), std::nullopt);
  EXPECT_EQ(NfPoly::div_rem(K, x2m2, NfPoly{}), std::nullopt);
  // gcd reports two zero inputs as nullopt, while xgcd below answers them with g = 0, s = 1 and t
  // = 0.
  EXPECT_EQ(NfPoly::gcd(K, {}, {}), std::nullopt);
  EXPECT_TRUE(NfPoly::eq(*NfPoly::gcd(K, x2m2, {}), x2m2));
  // −1 is no root of x² − 2, so x − α is the only common factor.
  EXPECT_TRUE(NfPoly::eq(*NfPoly::gcd(K, x2m2, NfPoly::mul(K, x_minus_alpha, NfPoly{K.one(), K.one()})),
                         x_minus_alpha));
  {
    auto [g, s, t] = *NfPoly::xgcd(K, {}, {});
    EXPECT_TRUE(g.empty());
    EXPECT_TRUE(NfPoly::eq(s, NfPoly{K.one()}));
    EXPECT_TRUE(t.empty());
  }
  // inv_mod: (x + 1)·(x + 1)⁻¹ ≡ 1 modulo x² − α; none with a common factor.
  const NfPoly m{K.neg(alpha), K.zero(), K.one()};
  const NfPoly a{K.one(), K.one()};
  // At x = −1 the modulus takes the value 1 − α, which is not zero, so the two are coprime and the
  // optional holds a value.
  const NfPoly inv = *NfPoly::inv_mod(K, a, m);
  EXPECT_TRUE(NfPoly::eq(*NfPoly::rem_step(K, NfPoly::mul(K, a, inv), m), NfPoly{K.one()}));
  EXPECT_EQ(NfPoly::inv_mod(K, x_minus_alpha, x2m2), std::nullopt);
  // Calculus and monic.
  EXPECT_TRUE(NfPoly::eq(NfPoly::integrate(K, NfPoly{alpha}), NfPoly{K.zero(), alpha}));
  EXPECT_TRUE(NfPoly::derivative(K, NfPoly{alpha}).empty());
  const NfPoly p{K.one(), alpha, K.from_i64(3)};
  EXPECT_TRUE(NfPoly::eq(NfPoly::derivative(K, NfPoly::integrate(K, p)), p));
  const NfPoly mp = *NfPoly::monic(K, NfPoly{K.one(), alpha});
  // Dividing 1 + αx by α uses 1/α = α/2 and gives α/2 + x. The zero polynomial has no leading
  // coefficient to divide by and stays empty.
  EXPECT_TRUE(NfPoly::eq(mp, NfPoly{K.reduce(P({0, q(1, 2)})), K.one()}));
  EXPECT_TRUE(NfPoly::monic(K, {})->empty());
  EXPECT_TRUE(NfPoly::eq(NfPoly::pow(K, {}, 0), NfPoly{K.one()}));
  // A − α·B coefficientwise, and S·f^e.
  EXPECT_TRUE(NfPoly::eq(NfPoly::a_minus_alpha_b(K, P({1, 2}), P({3}), 0, 2),
                         NfPoly{K.reduce(P({1, -3})), K.from_i64(2)}));
  // S multiplies each power: exponent 2 gives 2·(x − α)², and exponent 0 gives S alone, not 1.
  const auto powers = NfPoly::factor_powers(K, {{x_minus_alpha, 2}, {x_minus_alpha, 0}}, NfPoly{K.from_i64(2)});
  EXPECT_TRUE(NfPoly::eq(powers[0], NfPoly::scale(K, NfPoly::mul(K, x_minus_alpha, x_minus_alpha), K.from_i64(2))));
  EXPECT_TRUE(NfPoly::eq(powers[1], NfPoly{K.from_i64(2)}));
}

TEST(NfPoly, BudgetAndCancellationStopsAreNone) {
  const NumberField K(P({-2, 0, 1}));
  const NfPoly a = NfPoly::from_qpoly(K, P({1, 2, 3}));  // three terms; two quotient terms by x − 1
  const NfPoly b = NfPoly::from_qpoly(K, P({-1, 1}));
  {
    // One step covers only the first of the two quotient terms, so the division stops and returns
    // nullopt, not a partial quotient.
    budget::Scope scope(Budget{.max_steps = 1});
    EXPECT_EQ(NfPoly::div_rem(K, a, b), std::nullopt);
  }
  {
    budget::Scope scope(Budget{.max_steps = 1});
    EXPECT_EQ(NfPoly::gcd(K, a, b), std::nullopt);
  }
  // Below the divisor's degree nothing is charged.
  {
    budget::Scope scope(Budget{.max_steps = 0});
    // Here the divisor is the longer polynomial, so there is no quotient term to pay for and even
    // a limit of zero steps suffices.
    EXPECT_TRUE(NfPoly::div_rem(K, b, a));
  }
  // Cancellation works without a budget scope and also stops QPoly's budgeted gcd; once it is
  // cleared, the same division succeeds.
  budget::request_cancel();
  EXPECT_EQ(NfPoly::div_rem(K, a, b), std::nullopt);
  EXPECT_EQ(QPoly::gcd_budgeted(P({1, 1}), P({1})), std::nullopt);
  budget::clear_cancel();
  EXPECT_TRUE(NfPoly::div_rem(K, a, b));
}

}  // namespace
}  // namespace vantorel
