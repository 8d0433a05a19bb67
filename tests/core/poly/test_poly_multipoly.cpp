// MultiPoly: conversion and its errors, canonical order and text forms, ring
// arithmetic, the FLINT bridge (gcd, exact division, factorisation), and the
// non-zero conditions per irreducible factor.
#include <gtest/gtest.h>

#include <flint/fmpz_mpoly_factor.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/poly.hpp"

using namespace vantorel;
using Kind = PolyConversionError::Kind;

namespace {

struct MultiFixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  IdList xy{x, y};
  ExprId i(long v) { return p.integer_i64(v); }
  ExprId big(const char* v) { return p.integer_big(*BigInt::parse(v)); }
  ExprId sq(ExprId e) { return p.pow(e, i(2)); }
  MultiPoly conv(ExprId e, IdList vars) {
    auto r = MultiPoly::from_symbolic(p, e, std::move(vars));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : MultiPoly{};
  }
  MultiPoly conv(ExprId e) { return conv(e, xy); }
  std::string panic_text(auto&& f) {
    try {
      f();
    } catch (const Panic& e) {
      return e.message();
    }
    return "<no panic>";
  }
};

using MultiConvert = MultiFixture;
using MultiArith = MultiFixture;
using MultiFlint = MultiFixture;
using NonZeroFactors = MultiFixture;

}  // namespace

TEST_F(MultiConvert, ErrorTable) {
  struct Case {
    ExprId expr;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {p.pow(z, i(0)), Kind::UnexpectedSymbol, "unexpected free symbol 'z' in polynomial expression"},
      {p.pow(x, p.rational(2, 1)), Kind::NonConstantExponent, "exponent is not a constant integer"},
      {p.pow(x, big("4294967296")), Kind::ExponentOverflow, "exponent exceeds u32::MAX"},
      {p.pow(x, i(-1)), Kind::NegativeExponent, ""},
      {p.mul({p.pow(x, big("2147483648")), p.pow(x, big("2147483648"))}), Kind::ExponentOverflow, ""},
      {p.rational(1, 2), Kind::NonIntegerCoefficient, "non-integer coefficient (rational or float) in polynomial"},
      {p.float_(0.5, 53), Kind::NonIntegerCoefficient, ""},
      {p.func("sin", {x}), Kind::UnsupportedFunction, "function 'sin' cannot appear in a polynomial"},
      {p.piecewise({{p.gt(x, i(0)), x}}, y), Kind::UnsupportedFunction,
       "function 'piecewise_or_predicate' cannot appear in a polynomial"},
      {p.big_o(x), Kind::UnsupportedFunction, "function 'piecewise_or_predicate' cannot appear in a polynomial"},
      // Sizes that cannot be held are refused before they are computed.
      {p.pow(p.add({x, y, i(1)}), i(1 << 20)), Kind::ExponentOverflow, ""},
      {p.pow(i(7), big("4294967295")), Kind::ExponentOverflow, ""},
      {p.pow(p.pow(x, i(65536)), i(65536)), Kind::ExponentOverflow, ""},
  };
  for (const Case& c : cases) {
    auto r = MultiPoly::from_symbolic(p, c.expr, xy);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().kind(), c.kind) << c.message;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  // The base is converted after the exponent was accepted.
  EXPECT_EQ(MultiPoly::from_symbolic(p, p.pow(p.mul({x, y}), i(2)), {x}).error().kind(), Kind::UnexpectedSymbol);
  // A Func in the variable list is still a function.
  const ExprId sinx = p.func("sin", {x});
  EXPECT_EQ(MultiPoly::from_symbolic(p, sinx, {sinx}).error().kind(), Kind::UnsupportedFunction);
}

TEST_F(MultiConvert, Successes) {
  EXPECT_EQ(conv(p.pow(i(0), i(0))).to_string(), "1");
  EXPECT_EQ(conv(p.pow(x, big("4294967295"))).terms.begin()->first, (Exponents{4294967295u}));
  EXPECT_EQ(conv(p.rational(4, 2)).to_string(), "2");
  const MultiPoly zero = conv(p.add({x, p.mul({i(-1), x})}));
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero.to_string(), "0");
  EXPECT_EQ(zero.to_expr(p), i(0));
  EXPECT_EQ(zero.total_degree(), 0u);
  EXPECT_EQ(zero.integer_content(), BigInt(0));
  // Keys carry no trailing zeros: the constant's key is empty, y alone is [0, 1].
  const MultiPoly q = conv(p.add({i(1), y, sq(y), x, p.mul({x, y}), sq(x)}));
  std::vector<Exponents> keys;
  for (const auto& [k, c] : q.terms) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<Exponents>{{}, {0, 1}, {0, 2}, {1}, {1, 1}, {2}}));
  // Hash-consed sharing is converted once per distinct node.
  ExprId e = p.add({x, y});
  for (int k = 0; k < 64; ++k) e = p.add({e, p.mul({e, i(2)})});
  EXPECT_EQ(conv(e).to_string(), "3433683820292512484657849089281x1 + 3433683820292512484657849089281x0");
}

TEST_F(MultiConvert, TextForms) {
  EXPECT_EQ(conv(p.add({p.mul({i(-1), x}), i(-1)})).to_string_in_pool(p), "-1 - x");
  EXPECT_EQ(conv(p.mul({i(-1), x})).to_string_in_pool(p), "-x");
  EXPECT_EQ(conv(i(-1)).to_string_in_pool(p), "-1");
  EXPECT_EQ(conv(p.mul({i(2), sq(x)})).to_string_in_pool(p), "2x^2");
  const MultiPoly q = conv(p.add({p.mul({i(3), x, sq(y)}), p.mul({i(-1), x}), i(1)}));
  EXPECT_EQ(q.to_string_in_pool(p), "1 - x + 3xy^2");
  EXPECT_EQ(q.to_string(), "1 - x0 + 3x0x1^2");
  EXPECT_EQ(conv(p.add({p.mul({i(3), sq(x), y}), i(-1)})).to_string_in_pool(p), "-1 + 3x^2y");
  // A slot whose variable is not a symbol is named by its index.
  MultiPoly f{{p.func("f", {x}), y}, {{Exponents{1, 1}, BigInt(1)}}};
  EXPECT_EQ(f.to_string_in_pool(p), "x0y");
}

TEST_F(MultiConvert, BackToExpressionsAndFreeSymbols) {
  const MultiPoly q = conv(p.add({p.mul({i(3), sq(x), y}), i(-1)}));
  EXPECT_EQ(q.to_expr(p), p.add({i(-1), p.mul({i(3), sq(x), y})}));
  EXPECT_EQ(conv(p.mul({x, y})).to_expr(p), p.mul({x, y}));
  EXPECT_EQ(conv(i(1)).to_expr(p), i(1));
  // poly_normal expands and collects.
  const ExprId e = p.mul({p.add({x, y}), p.add({x, p.mul({i(-1), y})})});
  EXPECT_EQ(*poly::poly_normal(e, xy, p), p.add({p.mul({i(-1), sq(y)}), sq(x)}));
  const IdList fs = poly::free_symbols_sorted(p.add({p.mul({p.func("sin", {x}), y}), p.pi()}), p);
  EXPECT_EQ(fs, (IdList{x, y, p.pi()}));
}

TEST_F(MultiArith, RingOperationsAndContent) {
  const MultiPoly a = conv(p.add({x, y})), b = conv(p.add({x, p.mul({i(-1), y})}));
  EXPECT_EQ(MultiPoly::mul(a, b).to_string_in_pool(p), "-y^2 + x^2");
  EXPECT_EQ(MultiPoly::add(a, b).to_string_in_pool(p), "2x");
  EXPECT_EQ(MultiPoly::sub(a, b).to_string_in_pool(p), "2y");
  EXPECT_EQ(MultiPoly::neg(a).to_string_in_pool(p), "-y - x");
  const MultiPoly r = conv(p.add({p.mul({i(-6), x}), i(-4)}));
  EXPECT_EQ(r.integer_content(), BigInt(2));
  EXPECT_EQ(r.primitive_part().to_string_in_pool(p), "-2 - 3x");
  EXPECT_EQ(r.degree_in(1), 0u);
  EXPECT_EQ(r.degree_in(7), 0u);
  EXPECT_EQ(conv(p.mul({sq(x), p.pow(y, i(3))})).total_degree(), 5u);
  EXPECT_EQ(MultiPoly::constant_like(xy, 0).is_zero(), true);
  EXPECT_EQ(MultiPoly::constant_from_bigint(xy, BigInt(-3)).to_string(), "-3");
  // Exponent sums are widened, never wrapped.
  MultiPoly hi{xy, {{Exponents{4294967295u, 4294967295u}, BigInt(1)}}};
  EXPECT_EQ(hi.total_degree(), 8589934590u);
}

TEST_F(MultiArith, VariableListsAndOverflowGuards) {
  const MultiPoly a = conv(p.add({x, y})), b = conv(p.add({x, y}), {y, x});
  EXPECT_EQ(panic_text([&] { (void)MultiPoly::add(a, b); })
                .rfind("MultiPoly arithmetic requires both operands to share the same variable list", 0),
            0u);
  EXPECT_NE(panic_text([&] { (void)MultiPoly::mul(a, b); }), "<no panic>");
  // A product whose exponent leaves 32 bits is an error, not a wrap-around.
  const MultiPoly big_x = conv(p.pow(x, big("4294967295")));
  auto r = MultiPoly::checked_mul(big_x, conv(x));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Kind::ExponentOverflow);
  EXPECT_NE(panic_text([&] { (void)MultiPoly::mul(big_x, conv(x)); }).find("u32::MAX"), std::string::npos);
}

TEST_F(MultiArith, LargeProductsAndPowersMatchTheSchoolbookMaps) {
  // Large enough to be computed by FLINT; the maps must be exactly those of
  // the term-by-term product (keys without trailing zeros, no zero entry).
  std::mt19937_64 rng(5);
  auto random_poly = [&](std::size_t n_terms) {
    MultiPoly m{IdList{x, y, z}, {}};
    while (m.terms.size() < n_terms) {
      Exponents key{static_cast<std::uint32_t>(rng() % 6), static_cast<std::uint32_t>(rng() % 6),
                    static_cast<std::uint32_t>(rng() % 6)};
      while (!key.empty() && key.back() == 0) key.pop_back();
      const long c = static_cast<long>(rng() % 41) - 20;
      m.terms[key] = c == 0 ? BigInt::parse("123456789012345678901234567890").value() : BigInt(c);
    }
    return m;
  };
  auto naive = [](const MultiPoly& a, const MultiPoly& b) {
    std::map<Exponents, BigInt> acc;
    for (const auto& [k1, c1] : a.terms)
      for (const auto& [k2, c2] : b.terms) {
        Exponents k(std::max(k1.size(), k2.size()), 0);
        for (std::size_t i = 0; i < k.size(); ++i)
          k[i] = (i < k1.size() ? k1[i] : 0) + (i < k2.size() ? k2[i] : 0);
        while (!k.empty() && k.back() == 0) k.pop_back();
        BigInt prod;
        mpz_mul(prod.get(), c1.get(), c2.get());
        mpz_add(acc[k].get(), acc[k].get(), prod.get());
      }
    std::erase_if(acc, [](const auto& kv) { return kv.second.is_zero(); });
    return acc;
  };
  for (int round = 0; round < 5; ++round) {
    const MultiPoly a = random_poly(30), b = random_poly(40);
    EXPECT_EQ(MultiPoly::mul(a, b).terms, naive(a, b));
    // a·(−a) + a·a cancels to the zero polynomial.
    EXPECT_TRUE(MultiPoly::add(MultiPoly::mul(a, MultiPoly::neg(a)), MultiPoly::mul(a, a)).is_zero());
  }
  // (x + y + z + 1)^9 from its expression against nine products.
  const ExprId s = p.add({x, y, z, i(1)});
  MultiPoly lin = conv(s, {x, y, z}), acc = lin;
  for (int k = 1; k < 9; ++k) acc = MultiPoly{acc.vars, naive(acc, lin)};
  EXPECT_EQ(conv(p.pow(s, i(9)), {x, y, z}).terms, acc.terms);
  // The overflow guard holds for large operands too.
  MultiPoly wide = random_poly(30);
  wide.terms[Exponents{4294967295u}] = BigInt(1);
  auto r = MultiPoly::checked_mul(wide, random_poly(30));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Kind::ExponentOverflow);
  // Exponents beyond the dense limit keep the schoolbook product.
  MultiPoly far = random_poly(30);
  far.terms[Exponents{0, 1u << 25}] = BigInt(3);
  const MultiPoly other = random_poly(30);
  EXPECT_EQ(MultiPoly::mul(far, other).terms, naive(far, other));
}

TEST_F(MultiFlint, GcdAndExactDivision) {
  const IdList vx{x};
  auto g = MultiPoly::gcd(conv(p.add({sq(x), i(-1)}), vx), conv(p.add({x, i(1)}), vx));
  EXPECT_EQ(g->to_string_in_pool(p), "1 + x");
  g = MultiPoly::gcd(conv(p.add({p.mul({i(-2), x}), i(-2)}), vx), conv(p.add({p.mul({i(4), x}), i(4)}), vx));
  EXPECT_EQ(g->to_string_in_pool(p), "2 + 2x");
  // Leading coefficient positive in key order (the greatest key is x^1).
  g = MultiPoly::gcd(conv(p.mul({i(-3), p.add({x, y})})), conv(p.mul({i(-6), p.add({x, y}), y})));
  EXPECT_EQ(g->to_string_in_pool(p), "3y + 3x");
  EXPECT_FALSE(MultiPoly::gcd(conv(x, vx), MultiPoly{vx, {}}).has_value());
  EXPECT_FALSE(MultiPoly::gcd(conv(x, vx), conv(y, {y})).has_value());
  auto q = MultiPoly::exact_div(conv(p.add({sq(x), i(-1)}), vx), conv(p.add({x, i(-1)}), vx));
  EXPECT_EQ(q->to_string_in_pool(p), "1 + x");
  EXPECT_FALSE(MultiPoly::exact_div(conv(sq(x), vx), conv(p.add({x, i(-1)}), vx)).has_value());
  // Division by zero never reaches FLINT.
  EXPECT_FALSE(MultiPoly::exact_div(conv(x, vx), MultiPoly{vx, {}}).has_value());
  // Degrees FLINT might expand densely beyond memory are refused, not handed over.
  const MultiPoly huge = conv(p.add({p.pow(x, big("4294967295")), i(-1)}), vx);
  const MultiPoly cube = conv(p.add({p.pow(x, i(3)), i(-1)}), vx);
  EXPECT_FALSE(huge.fits_dense_limits());
  EXPECT_FALSE(MultiPoly::gcd(huge, cube).has_value());
  EXPECT_FALSE(MultiPoly::exact_div(huge, cube).has_value());
  EXPECT_EQ(huge.factor_z().error(), FactorError::FlintFailure);
  // The empty variable list works through a one-variable context.
  EXPECT_EQ(MultiPoly::gcd(conv(i(12), {}), conv(i(-18), {}))->to_string(), "6");
}

TEST_F(MultiFlint, Factorisation) {
  const MultiPoly f = conv(p.add({p.mul({i(6), sq(x)}), i(-6)}), {x});
  auto r = f.factor_z();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->unit, BigInt(6));
  std::vector<std::string> names;
  for (const auto& [g, e] : r->factor_list) {
    names.push_back(g.to_string_in_pool(p));
    EXPECT_EQ(e, 1u);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"-1 + x", "1 + x"}));
  EXPECT_TRUE(r->verification(f));
  auto zero = MultiPoly{xy, {}}.factor_z();
  EXPECT_EQ(zero.error(), FactorError::ZeroPolynomial);
  auto c = conv(i(-7)).factor_z();
  EXPECT_EQ(c->unit, BigInt(-7));
  EXPECT_TRUE(c->factor_list.empty());
  EXPECT_TRUE(c->verification(conv(i(-7))));
  // A factor over another variable list never verifies.
  MultiPolyFactorization bad = *r;
  bad.factor_list[0].first.vars = {y};
  EXPECT_FALSE(bad.verification(f));
}

TEST_F(MultiFlint, UnivariateShortcut) {
  EXPECT_FALSE(conv(y).to_fmpz_poly().has_value());
  auto c = conv(i(3)).to_fmpz_poly();
  EXPECT_EQ(c->to_pretty_string(), "3");
  auto d = conv(p.add({p.pow(x, i(3)), i(-2)})).to_fmpz_poly();
  EXPECT_EQ(d->to_pretty_string(), "x^3-2");
  EXPECT_EQ(MultiPoly::from_fmpz_poly(*d, xy), conv(p.add({p.pow(x, i(3)), i(-2)})));
  // A degree whose dense form cannot be held is refused, not allocated.
  EXPECT_FALSE(conv(p.pow(x, big("4294967295"))).to_fmpz_poly().has_value());
}

// Random products in two or three variables: the factorisation multiplies
// back and agrees, as a multiset, with FLINT's Zassenhaus route.
TEST_F(MultiFlint, RandomProductsAgreeWithZassenhaus) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> coeff(-5, 5), expo(0, 3), nterms(2, 4), nfac(1, 3), mult(1, 2), nv(2, 3);
  for (int round = 0; round < 120; ++round) {
    const IdList vars = nv(rng) == 2 ? IdList{x, y} : IdList{x, y, z};
    const int unit = coeff(rng);
    MultiPoly prod = MultiPoly::constant_like(vars, unit == 0 ? 2 : unit);
    const int n = nfac(rng);
    for (int k = 0; k < n; ++k) {
      MultiPoly f{vars, {}};
      const int t = nterms(rng);
      for (int j = 0; j < t; ++j) {
        Exponents key;
        for (std::size_t v = 0; v < vars.size(); ++v) key.push_back(static_cast<std::uint32_t>(expo(rng)));
        while (!key.empty() && key.back() == 0) key.pop_back();
        const int cv = coeff(rng);
        if (cv != 0) { auto [it, ins] = f.terms.try_emplace(key, BigInt(cv)); if (!ins) { mpz_add(it->second.get(), it->second.get(), BigInt(cv).get()); if (it->second.is_zero()) f.terms.erase(it); } };
      }
      if (f.total_degree() == 0) continue;
      const int m = mult(rng);
      for (int r = 0; r < m; ++r) prod = MultiPoly::mul(prod, f);
    }
    auto fz = prod.factor_z();
    ASSERT_TRUE(fz.has_value());
    ASSERT_TRUE(fz->verification(prod)) << prod.to_string();
    // The same multiset from FLINT's Zassenhaus factoriser, signs normalised.
    auto ctx = FmpzMPolyCtx::make(vars.size());
    FmpzMPoly a = FmpzMPoly::from_terms(prod.terms, ctx);
    fmpz_mpoly_factor_t zf;
    fmpz_mpoly_factor_init(zf, a.ctx());
    ASSERT_TRUE(fmpz_mpoly_factor_zassenhaus(zf, a.get(), a.ctx()));
    std::vector<std::pair<std::string, std::uint32_t>> ours, theirs;
    const auto normal = [&](TermMap t) {
      if (!t.empty() && t.rbegin()->second.sign() < 0)
        for (auto& [kk, cc] : t) mpz_neg(cc.get(), cc.get());
      return MultiPoly{vars, std::move(t)}.to_string();
    };
    for (const auto& [g, e] : fz->factor_list) ours.emplace_back(normal(g.terms), e);
    for (slong k = 0; k < zf->num; ++k) {
      FmpzMPoly g(ctx);
      fmpz_mpoly_set(g.get(), zf->poly + k, g.ctx());
      theirs.emplace_back(normal(*g.to_terms()), static_cast<std::uint32_t>(fmpz_get_ui(zf->exp + k)));
    }
    fmpz_mpoly_factor_clear(zf, a.ctx());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs) << prod.to_string();
  }
}

namespace {

class ProvesX final : public poly::SignProver {
 public:
  explicit ProvesX(ExprId x) : x_(x) {}
  bool proves(const SideCondition& c, ExprPool&) const override {
    return c.kind == SideCondition::NonZero && c.expr == x_;
  }

 private:
  ExprId x_;
};

}  // namespace

TEST_F(NonZeroFactors, OneConditionPerIrreducibleFactor) {
  std::vector<SideCondition> out;
  const ExprId e = p.mul({sq(x), p.add({x, i(1)})});
  poly::require_nonzero_factors(out, poly::undecided_prover(), e, p);
  ASSERT_EQ(out.size(), 2u);
  std::vector<ExprId> got{out[0].expr, out[1].expr};
  std::sort(got.begin(), got.end());
  std::vector<ExprId> want{x, p.add({i(1), x})};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // Repeating it adds nothing; a proved factor is not recorded.
  poly::require_nonzero_factors(out, poly::undecided_prover(), e, p);
  EXPECT_EQ(out.size(), 2u);
  std::vector<SideCondition> some;
  poly::require_nonzero_factors(some, ProvesX(x), e, p);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].expr, p.add({i(1), x}));
  // A number, or an expression that is not a polynomial, is recorded itself.
  for (ExprId a : {i(5), p.func("sin", {x})}) {
    std::vector<SideCondition> one;
    poly::require_nonzero_factors(one, poly::undecided_prover(), a, p);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], SideCondition::non_zero(a));
  }
  // Dispatch by kind: Positive goes to the caller's rule, InDomain is kept.
  std::vector<SideCondition> d;
  ExprId positive_seen{};
  poly::require_side_condition(d, poly::undecided_prover(), SideCondition::positive(y), p,
                               [&](ExprId id) { positive_seen = id; });
  EXPECT_EQ(positive_seen, y);
  EXPECT_TRUE(d.empty());
  poly::require_side_condition(d, poly::undecided_prover(), SideCondition::in_domain(y, Domain::Integer), p,
                               [](ExprId) {});
  poly::require_side_condition(d, poly::undecided_prover(), SideCondition::in_domain(y, Domain::Integer), p,
                               [](ExprId) {});
  EXPECT_EQ(d.size(), 1u);
}

namespace {

TEST_F(NonZeroFactors, ClashingSignConditions) {
  const ExprId a = p.symbol("a"), b = p.symbol("b", Domain::Positive);
  auto pos = [&](ExprId e) { return SideCondition::positive(e); };
  auto nonneg = [&](ExprId e) { return SideCondition::in_domain(e, Domain::NonNegative); };
  auto lin = [&](long k, ExprId s, long c) { return p.add({p.mul({i(k), s}), i(c)}); };
  const struct {
    std::vector<SideCondition> conditions;
    bool clash;
  } cases[] = {
      // 1 − a > 0 and a − 1 > 0: the pair a definite integral once joined.
      {{pos(lin(-1, a, 1)), pos(lin(1, a, -1))}, true},
      // a > 1 and 2 − 3a > 0 (a < 2/3): affine in a, sum not a number.
      {{pos(lin(1, a, -1)), pos(lin(-3, a, 2))}, true},
      {{pos(lin(1, a, -1)), pos(lin(-3, a, 4))}, false},
      // a ≥ 0 and −a ≥ 0 hold at a = 0; with one strict they do not.
      {{nonneg(a), nonneg(lin(-1, a, 0))}, false},
      {{nonneg(a), pos(lin(-1, a, 0))}, true},
      // b is positive by its domain: −b − 1 > 0 never holds, −b + 1 > 0 may.
      {{pos(lin(-1, b, -1))}, true},
      {{pos(lin(-1, b, 1))}, false},
      // A number alone; two parameters whose sum is a negative number.
      {{pos(i(-2))}, true},
      {{pos(p.add({a, x})), pos(p.add({p.mul({i(-1), a}), p.mul({i(-1), x}), i(-1)}))}, true},
      {{pos(p.add({a, x})), pos(p.add({a, p.mul({i(-1), x})}))}, false},
      {{SideCondition::non_zero(a), SideCondition::non_zero(lin(1, a, -1))}, false},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(poly::clashing_conditions(cases[k].conditions, p).has_value(), cases[k].clash) << k;
}

}  // namespace
