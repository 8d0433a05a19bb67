// UniPoly: conversion from expressions and its errors, arithmetic, guards
// against FLINT's process aborts, text, and factorisation over Z and mod p.
#include <gtest/gtest.h>

#include <flint/fmpz_poly_factor.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/poly.hpp"
#include "core/simplify/rules.hpp"

using namespace vantorel;
using Kind = PolyConversionError::Kind;

namespace {

struct Fixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y");
  ExprId i(long v) { return p.integer_i64(v); }
  ExprId big(const char* v) { return p.integer_big(*BigInt::parse(v)); }
  ExprId neg(ExprId e) { return p.mul({i(-1), e}); }
  UniPoly co(std::initializer_list<std::int64_t> c, ExprId var) {
    std::vector<std::int64_t> v(c);
    return UniPoly::from_coefficients(v, var);
  }
  UniPoly co(std::initializer_list<std::int64_t> c) { return co(c, x); }
  std::string panic_text(auto&& f) {
    try {
      f();
    } catch (const Panic& e) {
      return e.message();
    }
    return "<no panic>";
  }
};

using UniConvert = Fixture;
using UniArith = Fixture;
using UniFactor = Fixture;

}  // namespace

TEST_F(UniConvert, Successes) {
  EXPECT_EQ(UniPoly::from_symbolic(x, x, p)->coefficients(), (std::vector<BigInt>{0, 1}));
  EXPECT_TRUE(UniPoly::from_symbolic(i(0), x, p)->is_zero());
  EXPECT_EQ(UniPoly::from_symbolic(i(7), x, p)->to_string(), "7");
  // (x + 1)^2 - x^2 - 2x - 1: cancelled entries are removed.
  ExprId e = p.add({p.pow(p.add({x, i(1)}), i(2)), neg(p.pow(x, i(2))), p.mul({i(-2), x}), i(-1)});
  EXPECT_TRUE(UniPoly::from_symbolic(e, x, p)->is_zero());
  // A Rational with denominator 1 is an integer; x^0 of the variable is 1.
  EXPECT_EQ(UniPoly::from_symbolic(p.mul({p.rational(4, 2), p.pow(x, i(0))}), x, p)->to_string(), "2");
  // (2x - 3)^5 through the dense power, coefficients as FLINT computes them.
  auto q = UniPoly::from_symbolic(p.pow(p.add({p.mul({i(2), x}), i(-3)}), i(5)), x, p);
  EXPECT_EQ(q->poly, co({2 * 0 - 3, 2}).pow(5).poly);
  // x^(2^31)·0 is zero: the sparse walk never allocates the dense form.
  EXPECT_TRUE(UniPoly::from_symbolic(p.mul({p.pow(x, big("2147483648")), i(0)}), x, p)->is_zero());
}

TEST_F(UniConvert, ErrorTable) {
  const ExprId sinx = p.func("sin", {x});
  const ExprId pw = p.piecewise({{p.gt(x, i(0)), x}}, i(0));
  struct Case {
    ExprId expr;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {p.mul({x, i(0), y}), Kind::UnexpectedSymbol, "unexpected free symbol 'y' in polynomial expression"},
      {p.add({x, p.pi()}), Kind::UnexpectedSymbol, "unexpected free symbol 'pi' in polynomial expression"},
      {p.symbol("x", Domain::Positive), Kind::UnexpectedSymbol, "unexpected free symbol 'x' in polynomial expression"},
      {p.pow(x, i(-1)), Kind::NegativeExponent, "negative exponent yields a rational function, not a polynomial"},
      {p.pow(y, i(-1)), Kind::NegativeExponent, ""},  // the exponent is examined before the base
      {p.pow(x, y), Kind::NonConstantExponent, "exponent is not a constant integer"},
      {p.pow(x, p.rational(1, 2)), Kind::NonConstantExponent, ""},
      {p.pow(x, p.rational(2, 1)), Kind::NonConstantExponent, ""},
      {p.pow(x, big("4294967296")), Kind::ExponentOverflow, "exponent exceeds u32::MAX"},
      {p.pow(p.pow(x, i(65536)), i(65536)), Kind::ExponentOverflow, ""},
      {sinx, Kind::UnsupportedFunction, "function 'sin' cannot appear in a polynomial"},
      {pw, Kind::UnsupportedFunction, "function 'Piecewise' cannot appear in a polynomial"},
      {p.gt(x, i(0)), Kind::UnsupportedFunction, "function 'Predicate' cannot appear in a polynomial"},
      {p.forall(x, x), Kind::UnsupportedFunction, "function 'quantifier' cannot appear in a polynomial"},
      {p.big_o(x), Kind::UnsupportedFunction, "function 'BigO' cannot appear in a polynomial"},
      {p.mul({p.float_(2.5, 53), x}), Kind::NonIntegerCoefficient,
       "non-integer coefficient (rational or float) in polynomial"},
      {p.mul({p.rational(1, 2), x}), Kind::NonIntegerCoefficient, ""},
      // Dense caps: refused before anything is allocated.
      {p.pow(x, big("4294967295")), Kind::ExponentOverflow, ""},
      {p.pow(x, i(100000000)), Kind::ExponentOverflow, ""},
      {p.pow(p.add({x, i(1)}), i(1 << 20)), Kind::ExponentOverflow, ""},
      {p.pow(i(3), big("4294967295")), Kind::ExponentOverflow, ""},
  };
  for (const Case& c : cases) {
    auto r = UniPoly::from_symbolic(c.expr, x, p);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().kind(), c.kind) << c.message;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST_F(UniConvert, RationalCoefficients) {
  ExprId e = p.add({p.mul({p.rational(1, 2), x}), p.rational(1, 3)});
  EXPECT_EQ(UniPoly::from_symbolic(e, x, p).error().kind(), Kind::NonIntegerCoefficient);
  auto r = UniPoly::from_symbolic_rational(e, x, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->coefficients(), (std::vector<BigInt>{2, 3}));
  // Floats stay refused; a foreign symbol is reported whichever term comes first.
  EXPECT_EQ(UniPoly::from_symbolic_rational(p.mul({p.float_(2.5, 53), x}), x, p).error().kind(),
            Kind::NonIntegerCoefficient);
  auto f = UniPoly::from_symbolic_rational(p.add({p.mul({p.rational(1, 2), x}), y}), x, p);
  EXPECT_EQ(f.error().message(), "unexpected free symbol 'y' in polynomial expression");
  // (x/2 + 1/3)^2 = x^2/4 + x/3 + 1/9 -> 9x^2 + 12x + 4
  auto sq = UniPoly::from_symbolic_rational(p.pow(e, i(2)), x, p);
  EXPECT_EQ(sq->coefficients(), (std::vector<BigInt>{4, 12, 9}));
}

TEST_F(UniConvert, SharedSubexpressionsAndDepthGuard) {
  // e_{k+1} = e_k + e_k·2 has a tree of 2^k leaves but k distinct nodes.
  ExprId e = p.add({x, i(1)});
  for (int k = 0; k < 60; ++k) e = p.add({e, p.mul({e, i(2)})});
  auto r = UniPoly::from_symbolic(e, x, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->leading_coeff().to_string(), "42391158275216203514294433201");  // 3^60
  // Too deep to recurse over: the call stops instead of overflowing the stack.
  ExprId deep = x;
  for (int k = 0; k < 3000; ++k) deep = p.pow(deep, i(1));
  EXPECT_NE(panic_text([&] { (void)UniPoly::from_symbolic(deep, x, p); }).find("nesting depth"), std::string::npos);
}

// Products of many factors (dense sums, sparse ones, powers, constants), as
// read from expressions, against FLINT multiplying the same factors in turn;
// an exponent overflow in the middle of a product and a refused factor
// after one are reported as a product taken factor by factor reports them.
TEST_F(UniConvert, LongProductsAgreeWithFlint) {
  std::mt19937_64 rng(600);
  for (int round = 0; round < 12; ++round) {
    IdList factors;
    FmpzPoly want;
    fmpz_poly_set_ui(want.get(), 1);
    const int count = 2 + round * 13;
    for (int k = 0; k < count; ++k) {
      const int deg = static_cast<int>(rng() % (k % 3 == 0 ? 40 : 5));
      const bool sparse = k % 4 == 1;
      IdList terms;
      FmpzPoly f;
      for (int d = 0; d <= deg; ++d) {
        if (sparse && d != 0 && d != deg) continue;
        const long c = static_cast<long>(rng() % 2001) - 1000;
        if (c == 0) continue;
        terms.push_back(p.mul({i(c), p.pow(x, i(d))}));
        fmpz_poly_set_coeff_si(f.get(), d, c);
      }
      if (terms.empty()) continue;
      const unsigned long e = k % 5 == 0 ? 3 : 1;
      factors.push_back(p.pow(p.add(terms), i(static_cast<long>(e))));
      fmpz_poly_pow(f.get(), f.get(), e);
      fmpz_poly_mul(want.get(), want.get(), f.get());
    }
    auto got = UniPoly::from_symbolic(p.mul(factors), x, p);
    ASSERT_TRUE(got.has_value()) << round;
    EXPECT_EQ(got->poly, want) << round;
  }
  // Two factors of degree 3·10⁹ and one refused: the error is the one met
  // first in the product's stored order of factors.
  const ExprId huge = p.add({p.pow(x, big("3000000000")), i(1)});
  int seen[2] = {0, 0};
  for (int k = 0; k < 16; ++k) {
    const ExprId refused = k % 2 ? p.func("sin", {p.add({x, i(k)})}) : p.pow(x, p.symbol(fmt::format("e{}", k)));
    const ExprId e = p.mul({huge, p.add({huge, x}), refused});
    const IdList& order = p.node(e).as<node::Mul>().factors;
    ASSERT_EQ(order.size(), 3u);
    const bool refused_last = order.back() == refused;
    ++seen[refused_last];
    const Kind own = UniPoly::from_symbolic(refused, x, p).error().kind();
    EXPECT_EQ(UniPoly::from_symbolic(e, x, p).error().kind(), refused_last ? Kind::ExponentOverflow : own) << k;
  }
  EXPECT_GT(seen[0] * seen[1], 0) << "both orders should occur among the cases";
}

TEST_F(UniConvert, BackToExpressions) {
  const UniPoly q = co({5, -1, 3});
  const ExprId expected = p.add({i(5), p.mul({i(-1), x}), p.mul({i(3), p.pow(x, i(2))})});
  EXPECT_EQ(q.to_expr(p), expected);
  EXPECT_EQ(co({0, 0, 1}).to_expr(p), p.pow(x, i(2)));
  EXPECT_EQ(UniPoly(FmpzPoly(), x).to_expr(p), i(0));
  // The simplified form has no special case for a coefficient 1: the
  // simplifier decides what to do with it.
  EXPECT_EQ(UniPoly::to_expr_simplified(co({0, 0, 1}).poly, x, p),
            rules::simplify(p.mul({i(1), p.pow(x, i(2))}), p).value);
  EXPECT_EQ(UniPoly::to_expr_simplified(FmpzPoly(), x, p), i(0));
  // Round trip through expressions.
  const UniPoly r = co({-7, 0, 0, 12, -1}).pow(3);
  EXPECT_EQ(UniPoly::from_symbolic(r.to_expr(p), x, p)->poly, r.poly);
}

TEST_F(UniArith, AccessorsAndText) {
  const UniPoly zero(FmpzPoly(), x);
  EXPECT_EQ(zero.degree(), -1);
  EXPECT_EQ(zero.leading_coeff(), BigInt(0));
  EXPECT_TRUE(zero.coefficients().empty());
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero.to_string(), "0");
  EXPECT_EQ(co({-1, 0, 1}, y).to_string(), "x^2-1");  // always written in x
  EXPECT_EQ(co({1, 0, 0}).degree(), 0);
  EXPECT_EQ(co({0, 0}).degree(), -1);
  EXPECT_EQ(co({INT64_MIN, INT64_MAX}).coefficients(),
            (std::vector<BigInt>{BigInt::from_i64(INT64_MIN), BigInt::from_i64(INT64_MAX)}));
}

TEST_F(UniArith, SameVariableRule) {
  const UniPoly a = co({0, 1}, x), b = co({0, 1}, y);
  const std::string msg = "UniPoly arithmetic requires both operands to share the same variable";
  EXPECT_EQ(panic_text([&] { (void)a.add(b); }).rfind(msg, 0), 0u);
  EXPECT_EQ(panic_text([&] { (void)a.sub(b); }).rfind(msg, 0), 0u);
  EXPECT_EQ(panic_text([&] { (void)a.mul(b); }).rfind(msg, 0), 0u);
  EXPECT_EQ(panic_text([&] { (void)a.lcm(b); }).rfind(msg, 0), 0u);
  EXPECT_FALSE(a.gcd(b).has_value());
  EXPECT_FALSE(a.pseudo_divrem(b).has_value());
  EXPECT_EQ(a.add(a).var, x);
}

TEST_F(UniArith, GcdLcmPowSquarefree) {
  EXPECT_EQ(co({0, 2}).lcm(co({4})).poly, co({0, 4}).poly);
  EXPECT_EQ(co({-1, 1}).lcm(co({1, 1})).poly, co({-1, 0, 1}).poly);
  // lcm with zero operands is zero, never a division by the zero gcd.
  EXPECT_TRUE(co({}).lcm(co({})).is_zero());
  EXPECT_TRUE(co({1, 1}).lcm(co({})).is_zero());
  EXPECT_EQ(co({-2, -2}).gcd(co({4, 4}))->poly, co({2, 2}).poly);
  EXPECT_TRUE(co({}).gcd(co({}))->is_zero());
  EXPECT_EQ(co({3, 1}).pow(0).poly, co({1}).poly);
  EXPECT_EQ(co({}).pow(0).poly, co({1}).poly);
  EXPECT_TRUE(co({}).pow(7).is_zero());
  EXPECT_EQ(co({1, 1}).pow(3).poly, co({1, 3, 3, 1}).poly);
  // Powers beyond the dense caps are refused, not handed to FLINT.
  EXPECT_FALSE(co({1, 1}).checked_pow(4294967295u).has_value());
  EXPECT_FALSE(co({0, 1}).checked_pow((1u << 24) + 1).has_value());
  EXPECT_FALSE(co({5}).checked_pow(4294967295u).has_value());
  EXPECT_TRUE(co({-1}).checked_pow(4294967295u).has_value());
  EXPECT_NE(panic_text([&] { (void)co({1, 1}).pow(4294967295u); }).find("exceeds the dense size limit"),
            std::string::npos);
  // (x - 1)^2 (x + 2) -> x^2 + x - 2; 4x^2 - 4 unchanged; 2(x - 1)^2 -> x - 1.
  EXPECT_EQ(co({2, -3, 0, 1}).squarefree_part().poly, co({-2, 1, 1}).poly);
  EXPECT_EQ(co({-4, 0, 4}).squarefree_part().poly, co({-4, 0, 4}).poly);
  EXPECT_EQ(co({2, -4, 2}).squarefree_part().poly, co({-1, 1}).poly);
  EXPECT_EQ(co({6}).squarefree_part().poly, co({6}).poly);
}

TEST_F(UniArith, PseudoDivision) {
  const UniPoly a = co({1, 2, 3, 4, 5}), b = co({-1, 0, 3});
  auto qr = a.pseudo_divrem(b);
  ASSERT_TRUE(qr.has_value());
  // lc(b)^d · a = Q·b + R, with FLINT's d.
  UniPoly q, r;
  ulong d = 0;
  fmpz_poly_pseudo_divrem(q.poly.get(), r.poly.get(), &d, a.poly.get(), b.poly.get());
  EXPECT_EQ(qr->first.poly, q.poly);
  EXPECT_EQ(qr->second.poly, r.poly);
  const UniPoly lhs = co({3}).pow(static_cast<std::uint32_t>(d)).mul(a);
  EXPECT_EQ(qr->first.mul(b).add(qr->second).poly, lhs.poly);
  EXPECT_LT(qr->second.degree(), b.degree());
  // A zero divisor never reaches FLINT (which would abort the process).
  EXPECT_FALSE(a.pseudo_divrem(co({})).has_value());
  EXPECT_FALSE(co({}).pseudo_divrem(co({})).has_value());
}

TEST_F(UniFactor, OverZ) {
  auto f = co({2, 0, -2}).factor_z();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->unit, BigInt(-2));
  EXPECT_EQ(f->factors.size(), 2u);
  EXPECT_TRUE(f->verification(co({2, 0, -2})));
  EXPECT_FALSE(f->verification(co({2, 0, 2})));
  EXPECT_EQ(f->factors[0].first.var, x);
  auto g = co({-4, -6}).factor_z();
  EXPECT_EQ(g->unit, BigInt(-2));
  ASSERT_EQ(g->factors.size(), 1u);
  EXPECT_EQ(g->factors[0].first.poly, co({2, 3}).poly);
  auto c = co({-5}).factor_z();
  EXPECT_EQ(c->unit, BigInt(-5));
  EXPECT_TRUE(c->factors.empty());
  auto zero = co({}).factor_z();
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), FactorError::ZeroPolynomial);
  EXPECT_EQ(zero.error().message(), "cannot factor the zero polynomial");
  // Both error types find their codes in the catalogue by family and position.
  EXPECT_EQ(errors::entry(FactorError::kFamily, static_cast<std::size_t>(zero.error().kind())).code, "E-POLY-008");
  EXPECT_EQ(errors::entry(PolyConversionError::kFamily,
                          static_cast<std::size_t>(PolyConversionError::unsupported_function("f").kind()))
                .code,
            "E-POLY-006");
}

// Random products of random factors (some repeated): the factorisation
// multiplies back, and agrees with FLINT's Zassenhaus factoriser as a
// multiset of (primitive factor, multiplicity).
TEST_F(UniFactor, RandomProductsAgreeWithZassenhaus) {
  std::mt19937_64 rng(20240607);
  std::uniform_int_distribution<int> coeff(-9, 9), deg(1, 8), count(1, 4), mult(1, 3);
  for (int round = 0; round < 150; ++round) {
    const int unit = coeff(rng);
    UniPoly prod = co({unit == 0 ? 1 : unit});
    const int n = count(rng);
    for (int k = 0; k < n; ++k) {
      std::vector<std::int64_t> c(static_cast<std::size_t>(deg(rng)) + 1);
      for (auto& v : c) v = coeff(rng);
      if (c.back() == 0) c.back() = 1;
      prod = prod.mul(UniPoly::from_coefficients(c, x).pow(static_cast<std::uint32_t>(mult(rng))));
    }
    if (prod.is_zero()) continue;
    auto f = prod.factor_z();
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->verification(prod)) << prod.to_string();
    std::vector<std::pair<std::string, std::uint32_t>> ours, theirs;
    for (const auto& [g, e] : f->factors) {
      EXPECT_GT(fmpz_sgn(fmpz_poly_lead(g.poly.get())), 0);
      ours.emplace_back(g.to_string(), e);
    }
    fmpz_poly_factor_t z;
    fmpz_poly_factor_init(z);
    fmpz_poly_factor_zassenhaus(z, prod.poly.get());
    for (slong k = 0; k < z->num; ++k) {
      FmpzPoly g;
      fmpz_poly_set(g.get(), z->p + k);
      if (fmpz_sgn(fmpz_poly_lead(g.get())) < 0) fmpz_poly_neg(g.get(), g.get());
      theirs.emplace_back(g.to_pretty_string(), static_cast<std::uint32_t>(z->exp[k]));
    }
    fmpz_poly_factor_clear(z);
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs) << prod.to_string();
  }
}

TEST_F(UniFactor, ModP) {
  using modular::factor_univariate_mod_p;
  const std::int64_t lin[] = {-1, 1};
  auto f = factor_univariate_mod_p(lin, 5);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->modulus, 5u);
  ASSERT_EQ(f->factors.size(), 1u);
  EXPECT_EQ(f->factors[0].first, (std::vector<std::uint64_t>{4, 1}));
  EXPECT_EQ(f->factors[0].second, 1u);
  // The leading coefficient is dropped; constants have no factors.
  const std::int64_t two[] = {2, 2}, minus_one[] = {-1};
  EXPECT_EQ(factor_univariate_mod_p(two, 5)->factors[0].first, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_TRUE(factor_univariate_mod_p(minus_one, 5)->factors.empty());
  // Coefficients far from the modulus reduce in 128-bit arithmetic.
  const std::int64_t extreme[] = {INT64_MIN, INT64_MAX, 1};
  auto e = factor_univariate_mod_p(extreme, 18446744073709551557ull);
  ASSERT_TRUE(e.has_value());
  // Moduli below 2 and composite moduli are refused before FLINT.
  EXPECT_EQ(factor_univariate_mod_p(lin, 1).error(), FactorError::ModulusTooSmall);
  EXPECT_EQ(factor_univariate_mod_p(lin, 0).error(), FactorError::ModulusTooSmall);
  EXPECT_EQ(factor_univariate_mod_p(lin, 1).error().message(), "modulus must be at least 2");
  EXPECT_EQ(factor_univariate_mod_p(lin, 6).error(), FactorError::ModulusNotPrime);
  EXPECT_EQ(factor_univariate_mod_p(lin, 18446744073709551615ull).error(), FactorError::ModulusNotPrime);
}
