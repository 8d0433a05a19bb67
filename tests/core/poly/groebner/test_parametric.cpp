// The coefficient field Q(params) and Buchberger's algorithm over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/parametric.hpp"

using namespace vantorel;
using namespace vantorel::parametric;

namespace {

// Integer polynomials in one or two parameters a, b from (exponents, coefficient) lists.
IntPoly ip(std::initializer_list<std::pair<Exponents, long>> terms, std::size_t n = 1) {
  IntPoly out = IntPoly::constant(BigInt(0), n);
  for (const auto& [e, c] : terms) out = IntPoly::add(out, IntPoly::from_terms({{e, BigInt(c)}}, n));
  return out;
}
const IntPoly A = ip({{{1}, 1}});
const IntPoly ONE = ip({{{0}, 1}});

ParamCoeff pc(const IntPoly& num, const IntPoly& den) { return ParamCoeff::make(num, den); }

// One ring variable x, coefficients in Q(a): Σ coeff·x^k.
ParametricGbPoly px(std::initializer_list<std::pair<std::uint32_t, ParamCoeff>> terms, std::size_t nv = 1) {
  ParametricGbPoly p{{}, nv, 1};
  for (const auto& [k, c] : terms) {
    Exponents e(nv, 0);
    e[0] = k;
    p = ParametricGbPoly::add(p, ParametricGbPoly{{{e, c}}, nv, 1});
  }
  return p;
}

}  // namespace

TEST(ParamCoeff, NormalForms) {
  // The denominator's lexicographically last term decides the sign.
  const ParamCoeff f = ParamCoeff::from_parts(ONE, ip({{{0}, 1}, {{1}, -1}}));
  EXPECT_EQ(f.numer, ip({{{0}, -1}}));
  EXPECT_EQ(f.denom, ip({{{0}, -1}, {{1}, 1}}));
  // (2a)/(4a) = 1/2 (the gcd includes the content); (a+1)/(a+1) is one.
  const ParamCoeff h = pc(ip({{{1}, 2}}), ip({{{1}, 4}}));
  EXPECT_EQ(h.numer, ONE);
  EXPECT_EQ(h.denom, ip({{{0}, 2}}));
  const IntPoly a1 = ip({{{1}, 1}, {{0}, 1}});
  EXPECT_TRUE(pc(a1, a1).is_one());
  // 1/a + (−1)/a = 0/1; a/(a+1) + 1/(a+1) = 1.
  const ParamCoeff z = ParamCoeff::add(pc(ONE, A), pc(ip({{{0}, -1}}), A));
  EXPECT_TRUE(z.is_zero());
  EXPECT_TRUE(z.denom.is_one());
  EXPECT_TRUE(ParamCoeff::add(pc(A, a1), pc(ONE, a1)).is_one());
  // 1/(a(a+1)) + 1/(a+1) = 1/a: the common factor is cancelled.
  const ParamCoeff s = ParamCoeff::add(pc(ONE, IntPoly::mul(A, a1)), pc(ONE, a1));
  EXPECT_EQ(s.numer, ONE);
  EXPECT_EQ(s.denom, A);
  EXPECT_TRUE(ParamCoeff::mul(ParamCoeff::zero(1), pc(ONE, a1)).is_zero());
  EXPECT_FALSE(ParamCoeff::inv(ParamCoeff::zero(1)));
  EXPECT_FALSE(ParamCoeff::div(ParamCoeff::one(1), ParamCoeff::zero(1)));
  // 1/(a − 2): a pole at 2, 1 at 3.
  const ParamCoeff q = pc(ONE, ip({{{1}, 1}, {{0}, -2}}));
  EXPECT_FALSE(ParamCoeff::eval_at(q, {BigRat(BigInt(2), BigInt(1))}));
  EXPECT_EQ(*ParamCoeff::eval_at(q, {BigRat(BigInt(3), BigInt(1))}), BigRat(BigInt(1), BigInt(1)));
  // a + b at [3]: the missing coordinate counts as 0.
  EXPECT_EQ(IntPoly::eval_at(ip({{{1, 0}, 1}, {{0, 1}, 1}}, 2), {BigRat(BigInt(3), BigInt(1))}),
            BigRat(BigInt(3), BigInt(1)));
}

// Random chains of the field operations on quotients of products of small
// factors in a, b (so that sums and products have factors to cancel): each
// result agrees with the same operation on its values at rational points
// (the substitution oracle), and is in normal form (FLINT's gcd of numerator
// and denominator a unit, denominator leading positive, zero as 0/1).
TEST(ParamCoeff, RandomChainsAgreeAtPointsAndStayReduced) {
  const IntPoly a = ip({{{1}, 1}}, 2), b = ip({{{0, 1}, 1}}, 2);
  const std::vector<IntPoly> factors = {a,
                                        b,
                                        ip({{{1}, 1}, {{0}, 1}}, 2),
                                        IntPoly::add(a, IntPoly::neg(b)),
                                        ip({{{1}, 1}, {{0, 1}, 1}, {{0}, 2}}, 2),
                                        ip({{{1, 1}, 1}, {{0}, -1}}, 2),
                                        ip({{{0}, 2}}, 2),
                                        ip({{{0}, -3}}, 2)};
  std::mt19937 rng(7141);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto product = [&] {
    IntPoly p = ip({{{0}, pick(5) - 2 ? pick(3) + 1 : -1}}, 2);
    for (int k = pick(4); k > 0; --k) p = IntPoly::mul(p, factors[static_cast<std::size_t>(pick(8))]);
    return p;
  };
  const auto operand = [&] { return pick(6) == 0 ? ParamCoeff::zero(2) : ParamCoeff::make(product(), product()); };
  const auto q = [](long n, long d) { return BigRat(BigInt(n), BigInt(d)); };
  const std::vector<std::vector<BigRat>> points = {{q(3, 7), q(-5, 2)}, {q(11, 3), q(2, 9)}, {q(-4, 5), q(13, 6)}};
  const auto reduced = [](const ParamCoeff& c) {
    if (c.is_zero()) return c.denom.is_one();
    return IntPoly::gcd(c.numer, c.denom).is_one() && c.denom.leading_coeff().sign() > 0;
  };
  int checked = 0;
  for (int chain = 0; chain < 60; ++chain) {
    ParamCoeff acc = operand();
    for (int step = 0; step < 4; ++step) {
      const ParamCoeff rhs = operand();
      const int op = pick(4);
      ParamCoeff next;
      if (op == 0) next = ParamCoeff::add(acc, rhs);
      if (op == 1) next = ParamCoeff::sub(acc, rhs);
      if (op == 2) next = ParamCoeff::mul(acc, rhs);
      if (op == 3) {
        auto d = ParamCoeff::div(acc, rhs);
        ASSERT_EQ(d.has_value(), !rhs.is_zero());
        if (!d) continue;
        next = std::move(*d);
      }
      ASSERT_TRUE(reduced(next));
      for (const auto& pt : points) {
        auto x = ParamCoeff::eval_at(acc, pt), y = ParamCoeff::eval_at(rhs, pt), z = ParamCoeff::eval_at(next, pt);
        if (!x || !y || (op == 3 && y->sign() == 0)) continue;
        const BigRat want = op == 0 ? *x + *y : op == 1 ? *x - *y : op == 2 ? *x * *y : *x / *y;
        ASSERT_TRUE(z.has_value());
        EXPECT_EQ(*z, want);
        ++checked;
      }
      acc = std::move(next);
    }
  }
  EXPECT_GT(checked, 400);
}

TEST(IntPoly, Factor) {
  const IntPoly am1 = ip({{{1}, 1}, {{0}, -1}}), ap1 = ip({{{1}, 1}, {{0}, 1}});
  auto f = IntPoly::factor(ip({{{2}, 2}, {{0}, -2}}));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE((f[0] == am1 && f[1] == ap1) || (f[0] == ap1 && f[1] == am1));
  EXPECT_EQ(IntPoly::factor(IntPoly::mul(ap1, IntPoly::mul(ap1, ap1))), std::vector<IntPoly>{ap1});
  EXPECT_EQ(IntPoly::factor(ip({{{1}, -1}})), std::vector<IntPoly>{A});
  EXPECT_TRUE(IntPoly::factor(ip({{{0}, 6}})).empty());
}

TEST(ParametricBasis, ConditionsOfSmallIdeals) {
  const ParamCoeff one = ParamCoeff::one(1), a = ParamCoeff::from_intpoly(A);
  const ParamCoeff minus1 = ParamCoeff::neg(one);
  struct Case {
    std::vector<ParametricGbPoly> gens;
    std::size_t n_polys;
    std::vector<IntPoly> conditions;
  };
  const IntPoly am1 = ip({{{1}, 1}, {{0}, -1}});
  const Case cases[] = {
      {{px({{1, a}, {0, minus1}})}, 1, {A}},                                          // a·x − 1 → x − 1/a
      {{px({{1, pc(ONE, am1)}})}, 1, {am1}},                                           // x/(a − 1) records a − 1
      {{px({{1, ParamCoeff::from_rational(BigRat(BigInt(2), BigInt(1)), 1)},
            {0, ParamCoeff::from_rational(BigRat(BigInt(-4), BigInt(1)), 1)}})}, 1, {}},  // 2x − 4
      {{px({{1, one}}), px({{1, one}, {0, ParamCoeff::neg(a)}})}, 1, {A}},             // {x, x − a} → {1}
      {{ParametricGbPoly{{}, 1, 1}}, 0, {}},                                           // zero only
  };
  for (const Case& c : cases) {
    auto r = groebner_basis(c.gens, MonomialOrder::Lex);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->polys.size(), c.n_polys);
    EXPECT_EQ(r->conditions, c.conditions);
    for (const auto& p : r->polys) EXPECT_TRUE(leading_coeff(p, MonomialOrder::Lex)->is_one());
  }
}

TEST(ParametricBasis, Errors) {
  auto none = groebner_basis({}, MonomialOrder::Lex);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(std::get<ParamGroebnerError>(none.error()).code(), "E-PARAMGB-001");
  auto shape = groebner_basis({ParametricGbPoly{{}, 1, 1}, ParametricGbPoly{{}, 2, 1}}, MonomialOrder::Lex);
  ASSERT_FALSE(shape.has_value());
  EXPECT_EQ(std::get<ParamGroebnerError>(shape.error()).message(),
            "generator shape mismatch: expected 1 variables and 1 parameters, got 2 and 1");
  // A basis of {a·x − 1}: wrong arity, and the locus a = 0.
  auto b = groebner_basis({px({{1, ParamCoeff::from_intpoly(A)}, {0, ParamCoeff::neg(ParamCoeff::one(1))}})},
                          MonomialOrder::Lex);
  ASSERT_TRUE(b.has_value());
  auto wrong = b->specialize({BigRat(), BigRat()});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "specialisation needs one value per parameter: expected 1, got 2");
  auto locus = b->specialize_verified({BigRat()});
  ASSERT_FALSE(locus.has_value());  // a = 0 really is degenerate: {−1} is the unit ideal
  EXPECT_EQ(locus.error().code(), "E-PARAMGB-004");
}

TEST(ParametricBasis, VerifiedSpecialisationReturnsABasis) {
  // A basis object whose polynomials {x² − y, x·y + a·y} generate the ideal
  // of its generators at a = 0 without being a Gröbner basis there: the
  // verified specialisation must hand back that ideal's reduced basis
  // {x² − y, x·y, y²}, not the two polynomials.
  auto term = [](std::uint32_t ex, std::uint32_t ey, const ParamCoeff& c) {
    return ParametricGbPoly{{{Exponents{ex, ey}, c}}, 2, 1};
  };
  const ParamCoeff one = ParamCoeff::one(1), a = ParamCoeff::from_intpoly(A);
  const ParametricGbPoly f = ParametricGbPoly::add(term(2, 0, one), term(0, 1, ParamCoeff::neg(one)));
  const ParametricGbPoly g = ParametricGbPoly::add(term(1, 1, one), term(0, 1, a));
  ParametricGroebnerBasis b{{f, g}, {A}, {f, g}, {}, 2, 1, MonomialOrder::Lex};
  ASSERT_FALSE(b.specialize({BigRat()}).has_value());
  auto got = b.specialize_verified({BigRat()});
  ASSERT_TRUE(got.has_value());
  auto mono = [](std::uint32_t ex, std::uint32_t ey, long c) {
    return GbPoly::monomial(Exponents{ex, ey}, BigRat(BigInt(c), BigInt(1)));
  };
  std::vector<GbPoly> want = {GbPoly::add(mono(2, 0, 1), mono(0, 1, -1)), mono(1, 1, 1), mono(0, 2, 1)};
  ASSERT_EQ(got->size(), want.size());
  for (const GbPoly& w : want) EXPECT_EQ(std::ranges::count(*got, w), 1);
  // Where the basis polynomials are the reduced basis they come back as they stand.
  ParametricGroebnerBasis c{{term(1, 0, one), term(0, 1, one)}, {A}, {term(1, 0, one), term(0, 1, one)}, {}, 2, 1,
                            MonomialOrder::Lex};
  auto same = c.specialize_verified({BigRat()});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, (std::vector<GbPoly>{mono(1, 0, 1), mono(0, 1, 1)}));
}

TEST(ParametricBasis, BudgetStop) {
  // Katsura-like system with a parameter: a step budget of 50 cannot finish it.
  const std::size_t nv = 3;
  auto var = [&](std::size_t i, const ParamCoeff& c) {
    Exponents e(nv, 0);
    e[i] = 1;
    return ParametricGbPoly{{{e, c}}, nv, 1};
  };
  const ParamCoeff one = ParamCoeff::one(1), a = ParamCoeff::from_intpoly(A);
  auto sq = [&](const ParametricGbPoly& p) { return ParametricGbPoly::mul(p, p); };
  std::vector<ParametricGbPoly> gens = {
      ParametricGbPoly::add(ParametricGbPoly::add(var(0, one), var(1, a)), var(2, one)),
      ParametricGbPoly::add(ParametricGbPoly::add(sq(var(0, one)), sq(var(1, one))), var(2, a)),
      ParametricGbPoly::add(ParametricGbPoly::mul(var(0, a), sq(var(1, one))), var(2, one))};
  budget::Scope scope(Budget{.max_steps = 50});
  auto r = groebner_basis(gens, MonomialOrder::GrevLex);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
}
