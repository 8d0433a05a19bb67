// The proper-hypergeometric term reader: the factors of each function head,
// exponentials and rational parts, every refusal with its code and text, the
// limits, and the conversions between expressions and the tower.
#include <gtest/gtest.h>

#include <string>

#include "core/common/error_catalogue.hpp"
#include "core/holonomic/zeilberger/hyper_term.hpp"
#include "core/kernel/display.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::q;
// Shorthand for the factor Γ(a·n + b·k + c)^e.
GammaFactor G(std::int64_t a, std::int64_t b, BigRat c, std::int32_t e) { return GammaFactor{a, b, std::move(c), e}; }

// n is the outer index, k the summation index and x a symbol foreign to both, used to provoke
// refusals. Tests build an expression with the short helpers, pass it through parse() or refuse(),
// and compare the resulting rat, z, w and gammas, which stand for rat·z^k·w^n·∏Γ. Expressions
// compared by id must come from this one pool.
struct Terms : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n"), k = pool.symbol("k"), x = pool.symbol("x");
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId r(int a, int b) { return pool.rational(a, b); }
  ExprId add(IdList t) { return pool.add(std::move(t)); }
  ExprId mul(IdList t) { return pool.mul(std::move(t)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, IdList a) { return pool.func(name, std::move(a)); }
  ExprId neg(ExprId e) { return mul({i(-1), e}); }

  // ASSERT macros cannot be used in a function that returns a value, so a refusal is recorded with
  // its message and an empty term is returned; the caller's later checks still run.
  HyperTerm parse(ExprId e) {
    auto t = zeilberger::parse_term(e, n, k, pool);
    EXPECT_TRUE(t) << (t ? "" : t.error().message());
    return t ? *t : HyperTerm{};
  }
  // If the term is accepted after all, the failure is recorded and an error with empty detail is
  // returned, so the result is never read from a success value.
  HolonomicError refuse(ExprId e) {
    auto t = zeilberger::parse_term(e, n, k, pool);
    EXPECT_FALSE(t) << to_text(pool, e);
    return t ? HolonomicError::not_proper("") : t.error();
  }
  // Dereferences without a check: use it only for expressions known to lie in Q(n)(k).
  BiRatFn rat(ExprId e) { return *zeilberger::birat_from_expr(e, n, k, pool); }
};

TEST_F(Terms, GammaHeads) {
  const HyperTerm b = parse(f("binomial", {n, k}));
  EXPECT_EQ(b.rat, BiRatFn::one());
  EXPECT_EQ(b.z, q(1));
  EXPECT_EQ(b.w, q(1));
  // binomial(n, k) = Γ(n+1) / (Γ(k+1)·Γ(n−k+1)). The order of the factors is part of the
  // comparison.
  EXPECT_EQ(b.gammas, (std::vector{G(1, 0, q(1), 1), G(0, 1, q(1), -1), G(1, -1, q(1), -1)}));
  const ExprId ratio = mul({f("factorial", {n}), pw(f("factorial", {k}), i(-1))});
  std::vector<GammaFactor> expected;
  // The factor that is still a function node is factorial(n); the other is the power
  // factorial(k)^(−1).
  for (ExprId c : pool.node(ratio).as<node::Mul>().factors)
    expected.push_back(pool.kind(c) == ExprKind::Func ? G(1, 0, q(1), 1) : G(0, 1, q(1), -1));
  EXPECT_EQ(parse(ratio).gammas, expected);  // in the order the product stores its factors
  // The rising factorial is Γ(n+k)/Γ(n), with no shift by 1 as in factorial.
  EXPECT_EQ(parse(f("pochhammer", {n, k})).gammas, (std::vector{G(1, 1, q(0), 1), G(1, 0, q(0), -1)}));
  EXPECT_EQ(parse(f("gamma", {add({k, r(1, 2)})})).gammas, (std::vector{G(0, 1, q(1, 2), 1)}));
  // An integer power outside goes into the exponent of the gamma factor and does not repeat the
  // factor.
  EXPECT_EQ(parse(pw(f("gamma", {k}), i(-2))).gammas, (std::vector{G(0, 1, q(0), -2)}));
}

TEST_F(Terms, ExponentialsAndRationalParts) {
  const HyperTerm a = parse(mul({pw(i(2), k), f("binomial", {n, k})}));
  EXPECT_EQ(a.z, q(2));
  EXPECT_EQ(a.gammas.size(), 3u);
  // (1/2)^(n−k) splits into (1/2)^n·2^k, so the base of k is inverted.
  const HyperTerm b = parse(pw(r(1, 2), add({n, neg(k)})));
  EXPECT_EQ(b.z, q(2));
  EXPECT_EQ(b.w, q(1, 2));
  EXPECT_EQ(b.rat, BiRatFn::one());
  // 3^(k+2) = 9·3^k: the constant part of the exponent moves into the rational part as 9.
  const HyperTerm c = parse(pw(i(3), add({k, i(2)})));
  EXPECT_EQ(c.z, q(3));
  EXPECT_EQ(c.rat, BiRatFn::from_uni(UniRatFn::from_rational(q(9))));
  // (n + k)^5 is rational; the Integer exponent 2 is accepted
  EXPECT_TRUE(parse(pw(add({n, k}), i(5))).gammas.empty());
  EXPECT_EQ(parse(pw(add({n, k}), i(2))).rat, rat(mul({add({n, k}), add({n, k})})));
  const HyperTerm zero = parse(i(0));
  EXPECT_TRUE(zero.rat.is_zero());
  // The zero term still has base 1, so zero is carried by the rational part alone.
  EXPECT_EQ(zero.z, q(1));
  // a product of everything: R·z^k·w^n·Γ
  const HyperTerm all = parse(mul({pw(add({k, i(1)}), i(-1)), pw(i(3), n), pw(i(5), k), f("gamma", {add({n, k})})}));
  // Each kind of factor must land in its own field, whatever order the product stores them in.
  EXPECT_EQ(all.rat, rat(pw(add({k, i(1)}), i(-1))));
  EXPECT_EQ(all.w, q(3));
  EXPECT_EQ(all.z, q(5));
  EXPECT_EQ(all.gammas, (std::vector{G(1, 1, q(0), 1)}));
}

TEST_F(Terms, Refusals) {
  using K = HolonomicError::Kind;
  // Each of the 70 rounds puts the previous expression inside a further product and power. Every
  // piece on its own is a proper factor, so only the depth can be the ground for refusal.
  ExprId deep = f("gamma", {k});
  for (int d = 0; d < 70; ++d) deep = mul({deep, f("gamma", {add({k, i(d + 1)})})}) , deep = pw(deep, i(1));
  // NotProperHypergeometric marks input outside the accepted class or its fixed ranges,
  // SearchExhausted an exponential whose exponent is too large to form. The first row shows that
  // the rational 2/1 does not count as the integer exponent 2. Operands inside the texts are
  // printed with to_text, so the rows do not depend on the order in which a sum or product is
  // stored.
  const struct {
    ExprId expr;
    K kind;
    std::string text;
  } cases[] = {
      {pw(add({n, k}), r(2, 1)), K::NotProperHypergeometric, "power with symbolic exponent needs a rational base, got " + to_text(pool, add({n, k}))},
      {pw(add({n, k}), i(40)), K::NotProperHypergeometric, "exponent 40 is outside the supported range (|e| ≤ 32)"},
      {pw(f("gamma", {k}), i(40)), K::NotProperHypergeometric, "exponent 40 is outside the supported range (|e| ≤ 32)"},
      {pw(mul({i(0), f("gamma", {k})}), i(-1)), K::NotProperHypergeometric, "exponent -1 is outside the supported range (|e| ≤ 32)"},
      {pw(i(2), add({k, r(1, 2)})), K::NotProperHypergeometric, "constant part of an exponential exponent must be an integer"},
      {pw(i(2), mul({i(2000), k})), K::SearchExhausted, "exponential factor exponent exceeds the supported limit"},
      {pw(i(0), k), K::NotProperHypergeometric, "0 raised to a symbolic power"},
      {pw(x, k), K::NotProperHypergeometric, "power with symbolic exponent needs a rational base, got x"},
      {pw(i(2), mul({n, k})), K::NotProperHypergeometric, "exponent " + to_text(pool, mul({n, k})) + " is not integer-affine in the two indices"},
      {pw(i(2), add({k, pool.integer_big(*BigInt::parse("100000000000000000000"))})), K::SearchExhausted, "exponent too large"},
      {f("gamma", {mul({k, r(1, 2)})}), K::NotProperHypergeometric, "gamma argument " + to_text(pool, mul({k, r(1, 2)})) + " is not integer-affine in the two indices"},
      {f("gamma", {k, i(1)}), K::NotProperHypergeometric, "function `gamma/2` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, pochhammer)"},
      {f("sin", {k}), K::NotProperHypergeometric, "function `sin/1` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, pochhammer)"},
      {add({f("gamma", {k}), i(1)}), K::NotProperHypergeometric, "unsupported node " + debug_text(pool.get(add({f("gamma", {k}), i(1)}))) + " in " + to_text(pool, add({f("gamma", {k}), i(1)}))},
      {pool.float_(0.5, 53), K::NotProperHypergeometric, "unsupported node " + debug_text(pool.get(pool.float_(0.5, 53))) + " in " + to_text(pool, pool.float_(0.5, 53))},
      {deep, K::NotProperHypergeometric, "expression nests deeper than the parser supports"},
  };
  for (const auto& c : cases) {
    const HolonomicError e = refuse(c.expr);
    // detail() is the bare reason; the prefix for the kind is added only by message(), which the
    // next test covers.
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(e.detail(), c.text);
  }
  // binomial's built argument names the refusal: t + (−1)·b + 1 for b = k/2 fails first at b + 1
  EXPECT_EQ(refuse(f("binomial", {n, mul({r(1, 2), k})})).detail(),
            "gamma argument " + to_text(pool, add({mul({r(1, 2), k}), i(1)})) + " is not integer-affine in the two indices");
}

// message() is "holonomic: ", a phrase for the kind, then the detail. The code and the remediation
// depend on the kind, so a change to either shows here and in what users see.
TEST_F(Terms, ErrorDisplayCodesAndRemediation) {
  const HolonomicError e = refuse(pw(i(0), k));
  EXPECT_EQ(e.message(), "holonomic: not a proper hypergeometric term: 0 raised to a symbolic power");
  EXPECT_EQ(e.code(), "E-HOLO-001");
  EXPECT_TRUE(e.remediation().starts_with("rewrite the term as R(n,k)*z**k*w**n"));
  const HolonomicError s = HolonomicError::search_exhausted("exponent too large");
  EXPECT_EQ(s.message(), "holonomic: search exhausted: exponent too large");
  EXPECT_EQ(s.code(), "E-HOLO-002");
  const HolonomicError v(HolonomicError::Kind::VerificationFailed, "x");
  EXPECT_EQ(v.message(), "holonomic: certificate failed exact verification: x");
  EXPECT_EQ(v.code(), "E-HOLO-003");
  const HolonomicError in(HolonomicError::Kind::InvalidInput,
                          "the outer index n and the summation index k must be distinct symbols");
  EXPECT_EQ(in.message(),
            "holonomic: invalid input: the outer index n and the summation index k must be distinct symbols");
  EXPECT_EQ(in.code(), "E-HOLO-004");
  EXPECT_EQ(in.remediation(), "n and k must be distinct symbols; max_order and max_degree must be positive");
}

TEST_F(Terms, ReadersAndLimits) {
  EXPECT_TRUE(zeilberger::birat_from_expr(pw(add({n, neg(k)}), i(-1)), n, k, pool));
  // A function head, a foreign symbol and an exponent past 32 each leave the rational reader
  // without a result.
  EXPECT_FALSE(zeilberger::birat_from_expr(f("sqrt", {k}), n, k, pool));
  EXPECT_FALSE(zeilberger::birat_from_expr(x, n, k, pool));
  EXPECT_FALSE(zeilberger::birat_from_expr(pw(k, i(33)), n, k, pool));
  EXPECT_EQ(zeilberger::parse_affine_arg(add({mul({i(2), n}), mul({i(-3), k}), r(5, 2)}), n, k, pool),
            (zeilberger::Affine{2, -3, q(5, 2)}));
  // This equals n/2 + 1. Slopes must be integers, while the constant part may be any rational, as
  // 5/2 above.
  EXPECT_EQ(zeilberger::parse_affine_arg(mul({add({n, i(2)}), pw(i(2), i(-1))}), n, k, pool), std::nullopt);
  EXPECT_FALSE(zeilberger::parse_affine_arg(mul({n, k}), n, k, pool));
  EXPECT_FALSE(zeilberger::parse_affine_arg(pw(n, i(-1)), n, k, pool));
  EXPECT_EQ(zeilberger::small_integer(i(-7), pool), -7);
  // 2^40 is an integer but too large for this reader, and the rational 2/1 is not taken for an
  // integer.
  EXPECT_FALSE(zeilberger::small_integer(i(1L << 40), pool));
  EXPECT_FALSE(zeilberger::small_integer(r(2, 1), pool));
  // constants within 4096 bits only: 2^4096 has 4097 bits
  EXPECT_EQ(zeilberger::rational_value(pw(i(2), i(32)), pool), q(1L << 32));
  // 2^128 has only 129 bits, so the size cap would let it through; the bound on the exponent
  // refuses it.
  const ExprId two_128 = pw(i(2), i(32 * 4));
  EXPECT_FALSE(zeilberger::rational_value(two_128, pool));  // exponent past 32
  const ExprId big = pool.integer_big(*BigInt::parse("1" + std::string(400, '0')));  // 1329 bits
  EXPECT_TRUE(zeilberger::rational_value(pw(big, i(3)), pool));
  EXPECT_FALSE(zeilberger::rational_value(pw(big, i(4)), pool));  // 4·1329 > 4096 before any power
  // The cap holds for products too: 10^1200 passes alone, but 10^1200·10^400 has more than 4096
  // bits.
  EXPECT_FALSE(zeilberger::rational_value(mul({pw(big, i(3)), big}), pool));
  EXPECT_FALSE(zeilberger::rational_value(k, pool));
  // An exponent of 0 gives 1 even for base 0. A positive exponent gives 0, and a negative one has
  // no value and is an error.
  EXPECT_EQ(zeilberger::parse_exponential(q(0), 0), q(1));
  EXPECT_EQ(zeilberger::parse_exponential(q(0), 3), q(0));
  EXPECT_EQ(zeilberger::parse_exponential(q(2, 3), -2), q(9, 4));
  EXPECT_FALSE(zeilberger::parse_exponential(q(0), -1));
  // INT64_MIN has no positive counterpart in 64 bits, so the range check must not rely on negating
  // the exponent first.
  EXPECT_EQ(zeilberger::parse_exponential(q(2), INT64_MIN).error().kind(), HolonomicError::Kind::SearchExhausted);
  EXPECT_TRUE(zeilberger::parse_exponential(q(2), -1024));
  // HyperTerm::pow: exponent bounds and gamma exponents leaving 32 bits
  HyperTerm t;
  // INT32_MAX / 2 is 1073741823. Doubled it is 2147483646 and still fits 32 bits; tripled it is
  // 3221225469 and must be refused, not wrapped.
  t.gammas.push_back(G(0, 1, q(0), INT32_MAX / 2));
  EXPECT_TRUE(HyperTerm::pow(t, 2));
  EXPECT_FALSE(HyperTerm::pow(t, 3));
  // The bound on the exponent applies even to a term without gamma factors, where nothing could
  // overflow. INT32_MIN is the value whose magnitude does not fit in 32 bits.
  EXPECT_FALSE(HyperTerm::pow(HyperTerm{}, 33));
  EXPECT_FALSE(HyperTerm::pow(HyperTerm{}, INT32_MIN));
}

TEST_F(Terms, ToExpr) {
  // The empty coefficient list is the zero polynomial and becomes the integer 0, not an empty sum.
  EXPECT_EQ(zeilberger::to_expr(pool, n, RatUniPoly{}), i(0));
  EXPECT_EQ(zeilberger::to_expr(pool, n, RatUniPoly{{q(1, 2)}}), r(1, 2));
  // Coefficients run from the constant term up, and the zero coefficient of n leaves no summand.
  EXPECT_EQ(zeilberger::to_expr(pool, n, RatUniPoly{{q(3), q(0), q(-2)}}),
            add({i(3), mul({i(-2), pw(n, i(2))})}));
  // A coefficient 1 is still written as a factor, so the expected expression is built with it too.
  EXPECT_EQ(zeilberger::to_expr(pool, n, RatUniPoly{{q(0), q(1)}}), mul({i(1), n}));
  // This local f hides the fixture's helper f() for the rest of the test.
  const UniRatFn f = UniRatFn::reduce(RatUniPoly{{q(1)}}, RatUniPoly{{q(1), q(1)}});
  EXPECT_EQ(zeilberger::to_expr(pool, n, f), mul({i(1), pw(add({i(1), mul({i(1), n})}), i(-1))}));
  // round trips through the reader
  const ExprId e = mul({add({n, mul({i(2), k})}), pw(add({pw(k, i(2)), n, i(1)}), i(-1)), r(3, 4)});
  const BiRatFn v = rat(e);
  const ExprId back = zeilberger::to_expr(pool, n, k, v);
  // The expression that comes back may be arranged differently from e, so the two are compared as
  // elements of Q(n)(k) and not by id.
  EXPECT_EQ(rat(back), v);
  const ExprId poly = zeilberger::to_expr(pool, n, k, rat(add({k, n})));
  EXPECT_EQ(pool.kind(poly), ExprKind::Add);  // denominator 1: no power −1 anywhere
  EXPECT_EQ(to_text(pool, poly).find("^(-1)"), std::string::npos);
  EXPECT_EQ(rat(poly), rat(add({k, n})));
  EXPECT_EQ(zeilberger::to_expr(pool, n, k, BiRatFn::zero()), i(0));
}

}  // namespace
}  // namespace vantorel
