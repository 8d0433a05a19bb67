// RationalFunction reduction, arithmetic and text; cancellation over opaque
// generators; resultants and subresultant sequences.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/rational_function.hpp"
#include "core/poly/resultant.hpp"
#include "core/startup/startup.hpp"

using namespace vantorel;
using Kind = PolyConversionError::Kind;

namespace {

struct RfFixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y");
  IdList vx{x}, vxy{x, y};
  ExprId i(long v) { return p.integer_i64(v); }
  ExprId add(IdList t) { return p.add(std::move(t)); }
  ExprId mul(IdList t) { return p.mul(std::move(t)); }
  ExprId pw(ExprId b, long e) { return p.pow(b, i(e)); }
  ExprId neg(ExprId e) { return mul({i(-1), e}); }
  ExprId inv(ExprId e) { return pw(e, -1); }
  MultiPoly mp(ExprId e, const IdList& vars) { return *MultiPoly::from_symbolic(p, e, vars); }
  RationalFunction rf(ExprId n, ExprId d, const IdList& vars) {
    auto r = RationalFunction::from_symbolic(n, d, vars, p);
    EXPECT_TRUE(r.has_value());
    return r ? *r : RationalFunction{};
  }
  // The pair (numerator, denominator) expected, as polynomials over vars.
  void expect_rf(const RationalFunction::Result& r, ExprId n, ExprId d, const IdList& vars) {
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->numer, mp(n, vars));
    EXPECT_EQ(r->denom, mp(d, vars));
  }
};

using RationalFunctionTest = RfFixture;
using CancelTest = RfFixture;
using ResultantTest = RfFixture;

}  // namespace

TEST_F(RationalFunctionTest, ReductionTable) {
  const auto make = [&](ExprId n, ExprId d, const IdList& vars) {
    return RationalFunction::make(mp(n, vars), mp(d, vars));
  };
  expect_rf(make(add({mul({i(2), x}), i(2)}), add({mul({i(4), x}), i(4)}), vx), i(1), i(2), vx);
  expect_rf(make(add({pw(x, 2), i(-1)}), add({x, i(-1)}), vx), add({x, i(1)}), i(1), vx);
  expect_rf(make(i(1), neg(x), vx), i(-1), x, vx);
  expect_rf(make(x, i(-2), vx), neg(x), i(2), vx);
  expect_rf(make(i(0), add({mul({i(2), x}), i(4)}), vx), i(0), i(1), vx);
  // Zero is 0/1 over any variables, however it was reached.
  expect_rf(make(i(0), add({x, y}), vxy), i(0), i(1), vxy);
  const RationalFunction f = rf(x, add({x, y}), vxy);
  expect_rf(RationalFunction::sub(f, f), i(0), i(1), vxy);
  expect_rf(RationalFunction::mul(rf(i(0), i(1), vxy), f), i(0), i(1), vxy);
  // Multivariate gcd and content together: (6xy + 6y²)/(4x² − 4y²) = 3y/(2x − 2y).
  expect_rf(make(add({mul({i(6), x, y}), mul({i(6), pw(y, 2)})}), add({mul({i(4), pw(x, 2)}), mul({i(-4), pw(y, 2)})}), vxy),
            mul({i(3), y}), add({mul({i(2), x}), mul({i(-2), y})}), vxy);
  const auto zero_den = make(x, i(0), vx);
  ASSERT_FALSE(zero_den.has_value());
  EXPECT_EQ(zero_den.error().kind(), Kind::ZeroDenominator);
  EXPECT_EQ(zero_den.error().message(), "denominator is zero");
}

TEST_F(RationalFunctionTest, ArithmeticPowersAndText) {
  const RationalFunction a = rf(x, add({x, i(1)}), vx);
  const RationalFunction zero = rf(i(0), i(1), vx);
  EXPECT_EQ(RationalFunction::div(rf(x, i(1), vx), zero).error().kind(), Kind::ZeroDenominator);
  EXPECT_EQ(RationalFunction::pow(zero, -1, vx).error().kind(), Kind::ZeroDenominator);
  expect_rf(RationalFunction::pow(zero, 0, vx), i(1), i(1), vx);
  expect_rf(RationalFunction::pow(a, -2, vx), add({pw(x, 2), mul({i(2), x}), i(1)}), pw(x, 2), vx);
  expect_rf(RationalFunction::pow(a, 3, vx), pw(x, 3), pw(add({x, i(1)}), 3), vx);
  // a + 1/(x + 1) = 1; a − a = 0; a · (x + 1)/x = 1; a / a = 1.
  expect_rf(RationalFunction::add(a, rf(i(1), add({x, i(1)}), vx)), i(1), i(1), vx);
  expect_rf(RationalFunction::sub(a, a), i(0), i(1), vx);
  expect_rf(RationalFunction::mul(a, rf(add({x, i(1)}), x, vx)), i(1), i(1), vx);
  expect_rf(RationalFunction::div(a, a), i(1), i(1), vx);
  // A power that cannot be held is refused, not attempted.
  EXPECT_EQ(RationalFunction::pow(a, std::int64_t{1} << 40, vx).error().kind(), Kind::ExponentOverflow);
  expect_rf(RationalFunction::pow(rf(i(-1), i(1), vx), (std::int64_t{1} << 40) + 1, vx), i(-1), i(1), vx);
  // A product whose exponents leave 32 bits is refused, over a denominator 1
  // and over denominators the gcd cannot take (beyond FLINT's dense limit).
  const ExprId big = p.pow(x, p.integer_i64(std::int64_t{1} << 31));
  for (ExprId d : {i(1), add({x, i(2)})})
    EXPECT_EQ(RationalFunction::mul(rf(big, i(1), vx), rf(big, d, vx)).error().kind(), Kind::ExponentOverflow);

  const RationalFunction b = rf(add({x, i(1)}), add({x, i(-1)}), vx);
  EXPECT_EQ(b.to_string(), "(1 + x0) / (-1 + x0)");
  EXPECT_EQ(b.to_string_in_pool(p), "(1 + x) / (-1 + x)");
  EXPECT_EQ(rf(add({pw(x, 2), i(-1)}), add({x, i(-1)}), vx).to_string_in_pool(p), "1 + x");
  const RationalFunction n = RationalFunction::neg(b);
  EXPECT_EQ(n.to_string_in_pool(p), "(-1 - x) / (-1 + x)");
}

TEST_F(CancelTest, Table) {
  const auto c = [&](ExprId e, const IdList& vars) {
    auto r = cancel::cancel(e, vars, p);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : ExprId{};
  };
  EXPECT_EQ(c(mul({add({pw(x, 2), i(-1)}), inv(add({x, i(-1)}))}), vx), add({x, i(1)}));
  EXPECT_EQ(c(mul({x, inv(x)}), vx), i(1));
  EXPECT_EQ(c(add({inv(x), inv(add({x, i(1)}))}), vx),
            mul({add({mul({i(2), x}), i(1)}), inv(add({x, pw(x, 2)}))}));
  EXPECT_EQ(c(inv(x), vx), mul({i(1), inv(x)}));
  const ExprId s = p.func("sin", {x});
  EXPECT_EQ(c(mul({pw(s, 2), inv(s)}), vx), s);
  const ExprId h = p.pow(x, p.rational(1, 2));
  EXPECT_EQ(c(mul({h, h}), vx), pw(h, 2));
  // y is a generator after x: the leading term of y − x is then −x, and the
  // sign moves to the numerator; over [y] the denominator stays y − x.
  const ExprId y_minus_x = add({y, neg(x)});
  EXPECT_EQ(c(inv(y_minus_x), vx), mul({i(-1), inv(add({x, neg(y)}))}));
  EXPECT_EQ(c(inv(y_minus_x), IdList{y}), mul({i(1), inv(y_minus_x)}));
  // A numerator reducing to zero over several variables gives the Integer 0.
  const ExprId f = mul({x, inv(add({x, y}))});
  EXPECT_EQ(c(add({f, neg(f)}), vxy), i(0));
  // Together is cancel.
  const ExprId e = add({inv(x), inv(add({x, i(1)}))});
  EXPECT_EQ(*cancel::together(e, vx, p), c(e, vx));

  EXPECT_EQ(cancel::cancel(mul({p.float_(0.5, 53), x}), vx, p).error().kind(), Kind::NonIntegerCoefficient);
  EXPECT_EQ(cancel::cancel(inv(add({x, neg(x)})), vx, p).error().kind(), Kind::ZeroDenominator);
  EXPECT_EQ(cancel::cancel(p.pow(x, p.integer_big(*BigInt::parse("99999999999999999999"))), vx, p).error().kind(),
            Kind::NonConstantExponent);
}

TEST_F(CancelTest, GeneratorsAndNumerDenom) {
  const ExprId s = p.func("sin", {x});
  const ExprId h = p.pow(x, p.rational(1, 2));
  IdList ext = vx;
  cancel::collect_generators(add({mul({y, s}), h, pw(s, 3), p.pow(x, y)}), vx, p, ext);
  // Depth first, children of Add and Mul in stored (id) order, each
  // generator once: the sum's terms are h, y·sin(x), sin(x)^3, x^y.
  EXPECT_EQ(ext, (IdList{x, h, y, s, p.pow(x, y)}));

  const auto nd = numer_denom(mul({add({x, i(1)}), p.rational(1, 2)}), vx, p);
  ASSERT_TRUE(nd.has_value());
  EXPECT_EQ(nd->first, add({x, i(1)}));
  EXPECT_EQ(nd->second, i(2));
  auto r = cancel::to_rational_function(mul({s, inv(add({s, y}))}), vx, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->second.size(), 3u);
  EXPECT_EQ(r->second[0], x);

  // A generator without a value makes the expression one generator: 0·log(0),
  // log(0) − log(0) and log(0)/log(0) are not reduced to 0, 0 and 1.
  const ExprId log0 = p.func("log", {i(0)});
  for (ExprId e : {mul({i(0), log0, x}), add({log0, neg(log0)}), mul({log0, inv(log0)}),
                   mul({i(0), p.pos_infinity()})}) {
    const auto parts = numer_denom(e, vx, p);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->first, e);
    EXPECT_EQ(parts->second, i(1));
    const auto whole = cancel::to_rational_function(e, vx, p);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->second, (IdList{x, e}));
  }

  // Nor does a generator whose argument is a zero (or a pole) only once
  // reduced, or holds a division by such a zero: log(x − x) − log(x − x),
  // log(x − x)/log(x − x), tan(π/2 + y − y)·0, sin(1/(x − x))/sin(1/(x − x)),
  // (y − y)^(−1/2)·0, cos(log((x + 1)/(x + 1) − 1)) are kept as they stand.
  const ExprId zx = add({x, neg(x)}), zy = add({y, neg(y)});
  const ExprId pi = p.symbol("pi");
  const ExprId logz = p.func("log", {zx});
  const ExprId tanz = p.func("tan", {add({mul({p.rational(1, 2), pi}), zy})});
  const ExprId sinz = p.func("sin", {inv(zx)});
  const ExprId rootz = p.pow(zy, p.rational(-1, 2));
  const ExprId gammaz = p.func("gamma", {add({mul({i(2), y}), mul({i(-2), y}), i(-3)})});
  const ExprId nested = p.func("cos", {p.func("log", {add({mul({add({x, i(1)}), inv(add({x, i(1)}))}), i(-1)})})});
  for (ExprId e : {add({logz, neg(logz)}), mul({logz, inv(logz)}), mul({i(0), tanz}), mul({sinz, inv(sinz)}),
                   mul({i(0), rootz}), add({gammaz, neg(gammaz)}), add({nested, neg(nested)})}) {
    EXPECT_EQ(*cancel::cancel(e, vx, p), e);
    const auto whole = cancel::to_rational_function(e, vx, p);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->second, (IdList{x, e}));
  }
  // Arguments that keep a value still make ordinary generators.
  for (ExprId g : {p.func("log", {add({zx, i(1)})}), p.func("tan", {mul({p.rational(1, 3), pi})}),
                   p.pow(add({zy, y}), p.rational(-1, 2)), p.func("sin", {zx}), p.func("gamma", {add({zy, i(2)})})})
    EXPECT_EQ(*cancel::cancel(add({g, neg(g)}), vx, p), i(0));
}

// A function of a constant that is a singular point only once evaluated,
// log(cos(0) − 1), has no value either; only a ball that excludes the point
// clears a constant argument, and without the ball evaluator none does.
TEST_F(CancelTest, ConstantArgumentsAtSingularPointsByBalls) {
  const ExprId pi = p.symbol("pi");
  const ExprId zx = add({x, neg(x)});
  const auto f = [&](const char* head, ExprId a) { return p.func(head, {a}); };
  const ExprId cos0 = f("cos", {i(0)});
  const IdList singular = {
      f("log", add({cos0, i(-1)})),                        // log(cos 0 − 1)
      f("log", add({f("cos", zx), i(-1)})),                // log(cos(x − x) − 1)
      f("log", add({f("exp", zx), i(-1)})),                // log(exp(x − x) − 1)
      f("log", f("sin", pi)),                              // log(sin π)
      f("gamma", f("cos", pi)),                            // Γ(cos π) = Γ(−1)
      f("tan", f("asin", i(1))),                           // tan(π/2)
      f("li", f("exp", mul({i(0), f("sin", x)}))),         // li(exp(0·sin x)) = li(1)
      f("Ei", add({pw(f("sin", pi), 2), pw(cos0, 2), i(-1)})),
  };
  const IdList valued = {
      f("log", add({cos0, i(1)})),  // log 2
      f("log", add({f("exp", i(1)), i(-1)})), f("log", f("exp", p.rational(-1, 1000))),
      f("gamma", p.pow(i(2), p.rational(1, 2))), f("tan", f("asin", p.rational(1, 2))),
      f("log", add({f("cos", zx), i(1)})),
  };
  const auto whole = [&](ExprId g) { return *cancel::cancel(mul({g, inv(g)}), vx, p) == mul({g, inv(g)}); };
  for (std::size_t k = 0; k < singular.size(); ++k) EXPECT_TRUE(whole(singular[k])) << k;
  for (std::size_t k = 0; k < valued.size(); ++k) EXPECT_TRUE(whole(valued[k])) << k;  // undecided without balls
  startup::install_hooks();
  for (std::size_t k = 0; k < singular.size(); ++k) {
    const ExprId g = singular[k];
    EXPECT_TRUE(whole(g)) << k;
    EXPECT_EQ(*cancel::cancel(add({g, neg(g)}), vx, p), add({g, neg(g)})) << k;
  }
  for (std::size_t k = 0; k < valued.size(); ++k) {
    const ExprId g = valued[k];
    EXPECT_EQ(*cancel::cancel(mul({g, inv(g)}), vx, p), i(1)) << k;
    EXPECT_EQ(*cancel::cancel(add({g, neg(g)}), vx, p), i(0)) << k;
  }
}

// A function whose argument sits at a singular point for every value of its
// symbols, log(sin²x + cos²x − 1), has no value although the argument is no
// constant: the reduction that would drop it keeps the expression whole, in
// cancel and in the reader. An argument of symbols alone is cleared exactly;
// one with functions only by a sample point, so not without the evaluator.
TEST_F(CancelTest, ArgumentsAtASingularPointEverywhere) {
  const auto f = [&](const char* head, ExprId a) { return p.func(head, {a}); };
  const ExprId s2 = add({pw(f("sin", x), 2), pw(f("cos", x), 2)});
  const ExprId empty = f("log", add({s2, i(-1)})), sine = f("log", f("sin", x)), shifted = f("log", add({x, i(1)}));
  const auto reduces = [&](ExprId g) {
    const ExprId q = mul({g, inv(g)}), d = add({g, neg(g)});
    const auto read = cancel::to_rational_function(q, vx, p);
    EXPECT_TRUE(read.has_value());
    const bool whole = read && read->second == (IdList{x, q});
    EXPECT_EQ(*cancel::cancel(q, vx, p) == q, whole);
    EXPECT_EQ(*cancel::cancel(d, vx, p) == d, whole);
    return !whole;
  };
  if (!cancel::point_ball_hook.installed()) {  // this process has not started the evaluator yet
    EXPECT_FALSE(reduces(empty));
    EXPECT_FALSE(reduces(sine));
    EXPECT_TRUE(reduces(shifted));
  }
  startup::install_hooks();
  EXPECT_FALSE(reduces(empty));
  EXPECT_TRUE(reduces(sine));
  EXPECT_TRUE(reduces(shifted));
  EXPECT_TRUE(reduces(f("log", add({s2, x}))));
  // log(sin²x + cos²x) has a value, 0, everywhere: L − L is 0 but L/L has
  // none, nor have x·S/S and S²/(S·(S + x)) for S = sin²x + cos²x − 1.
  const ExprId zero = f("log", s2), vanishing = add({s2, i(-1)});
  EXPECT_EQ(*cancel::cancel(add({zero, neg(zero)}), vx, p), i(0));
  for (ExprId e : {mul({zero, inv(zero)}), mul({x, vanishing, inv(vanishing)})}) {
    EXPECT_EQ(*cancel::cancel(e, vx, p), e);
    const auto read = cancel::to_rational_function(e, vx, p);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->second, (IdList{x, e}));
  }
  const ExprId kept = mul({pw(vanishing, 2), inv(mul({vanishing, add({vanishing, x})}))});
  EXPECT_EQ(*cancel::cancel(kept, vx, p), kept);
}

TEST_F(ResultantTest, ResultantTable) {
  auto r = resultant::resultant(add({pw(x, 2), pw(y, 2), i(-1)}), add({y, neg(x)}), y, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(mp(r->value, vx), mp(add({mul({i(2), pw(x, 2)}), i(-1)}), vx));
  ASSERT_EQ(r->steps.size(), 1u);
  EXPECT_STREQ(r->steps[0].rule, "Resultant");
  EXPECT_EQ(r->steps[0].before, add({pw(x, 2), pw(y, 2), i(-1)}));
  EXPECT_EQ(r->steps[0].after, r->value);
  EXPECT_EQ(resultant::resultant(add({pw(x, 3), i(-2)}), add({x, i(3)}), x, p)->value, i(29));
  const auto bad = resultant::resultant(mul({x, y}), mul({p.float_(0.5, 53), x}), x, p);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ResultantError::Kind::NotAPolynomial);
  EXPECT_EQ(bad.error().conversion()->kind(), Kind::NonIntegerCoefficient);
  EXPECT_EQ(bad.error().message(), "not a polynomial: " + bad.error().conversion()->message());
}

TEST_F(ResultantTest, SubresultantTable) {
  const auto prs = [&](ExprId a, ExprId b) {
    auto r = resultant::subresultant_prs(a, b, x, p);
    EXPECT_TRUE(r.has_value());
    return r ? r->first : IdList{};
  };
  const ExprId c = add({pw(x, 3), i(-2)}), l = add({x, i(3)});
  EXPECT_EQ(prs(c, l), (IdList{c, l, i(29)}));
  const ExprId sq = add({pw(x, 2), i(-1)}), lin = add({x, i(-1)});
  EXPECT_EQ(prs(sq, lin), (IdList{sq, lin}));
  const ExprId x2p1 = add({pw(x, 2), i(1)});
  EXPECT_EQ(prs(x, x2p1), (IdList{x2p1, x, i(1)}));
  EXPECT_EQ(prs(x2p1, i(3)), (IdList{x2p1, i(3)}));
  EXPECT_EQ(prs(i(0), x), (IdList{x, i(0)}));
  EXPECT_EQ(prs(i(0), i(0)), (IdList{i(0), i(0)}));
  auto steps = resultant::subresultant_prs(c, l, x, p)->second;
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_STREQ(steps[0].rule, "SubresultantPRS");
  EXPECT_EQ(steps[0].after, i(29));
  const auto bad = resultant::subresultant_prs(mul({x, y}), x, x, p);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().conversion()->kind(), Kind::UnexpectedSymbol);

  using C = resultant::Coeffs;
  EXPECT_FALSE(resultant::pseudo_remainder(C{1, 1}, C{}).has_value());
  EXPECT_EQ(*resultant::pseudo_remainder(C{1}, C{1, 1}), (C{1}));
  EXPECT_EQ(*resultant::pseudo_remainder(C{1, 0, 1}, C{1, 2}), (C{5}));  // 4(x² + 1) mod (2x + 1)
  EXPECT_FALSE(resultant::exact_div_scalar(C{2, 3}, BigInt(2)).has_value());
  EXPECT_FALSE(resultant::exact_div_scalar(C{2}, BigInt(0)).has_value());
  EXPECT_EQ(*resultant::exact_div_scalar(C{4, -6}, BigInt(-2)), (C{-2, 3}));
}
