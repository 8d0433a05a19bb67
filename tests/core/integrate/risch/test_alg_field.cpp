// Q(x)(α): arithmetic, inverses and the derivation; the converters of
// expressions into radical fields and into a compositum of two square roots;
// the single radical of an expression. Identities are the oracles: a·a⁻¹ = 1,
// D(α^n) = D(P) in the radical field, (√p)² = p in the compositum.
#include <gtest/gtest.h>

#include <random>

#include "core/common/panic.hpp"
#include "core/integrate/risch/alg_field.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;
using testing::rf;


// Tests fields Q(x)(α), where an element is a list of rational functions, the coefficients of 1,
// α, α² and so on, and the empty list is zero. Arithmetic comes first, on fixed and on seeded
// random fields, because the converter tests use it to state their expected results. A converter
// gets the field together with the radicands it was built from and answers with an element or with
// nothing; the last test finds index and radicand from an expression alone.
TEST(AlgField, RadicalFieldBasics) {
  const AlgField K = AlgField::make(2, P({0, 1}));  // α² = x
  const RatFnPoly alpha = AlgField::generator();
  // Differentiating αⁿ = P gives α′ = P′/(nP)·α; with P = x and n = 2 the coefficient of α is
  // 1/(2x).
  EXPECT_EQ(K.alpha_prime(), (RatFnPoly{rf({}), rf(P({q(1, 2)}), P({0, 1}))}));
  EXPECT_EQ(K.mul(alpha, alpha), (RatFnPoly{rf(P({0, 1}))}));
  EXPECT_EQ(K.derivative(alpha), K.alpha_prime());
  EXPECT_EQ(*K.pow(RatFnPoly{}, 0), K.from_i64(1));  // 0^0 = 1
  EXPECT_FALSE(K.pow(RatFnPoly{}, -1));
  EXPECT_TRUE(K.from_i64(0).empty());
  EXPECT_TRUE(RatFnPoly::eq(RatFnPoly{rf(P({3}))}, RatFnPoly{rf(P({3})), rf({})}));
  // D on Q(x) is d/dx.
  EXPECT_EQ(K.derivative(RatFnPoly{rf(P({0, 0, 1}))}), (RatFnPoly{rf(P({0, 2}))}));
  // A zero constant term of the radicand makes q = y^n inseparable.
  EXPECT_THROW(AlgField::make(2, QPoly{}), Panic);
}

TEST(AlgField, WeightedDegreeAndFilled) {
  const RatFnPoly p{rf(P({0, 0, 1})), rf({}), rf(P({1}), P({0, 1}))};
  // With weight 2 for x and 1 for α, x² weighs 2·2 = 4 and α²/x weighs −2 + 2 = 0, so the maximum
  // is 4.
  EXPECT_EQ(RatFnPoly::weighted_degree(p, 0, 3, 2, 1), 4);
  // The upper index is exclusive: this range sees just the zero coefficient of α and so has no
  // degree, although the α² term is nonzero.
  EXPECT_FALSE(RatFnPoly::weighted_degree(p, 1, 2, 2, 1));
  EXPECT_FALSE(RatFnPoly::weighted_degree(p, 5, 9, 2, 1));
  EXPECT_EQ(RatFnPoly::filled(rf(P({2})), 3).size(), 3u);
  EXPECT_TRUE(RatFnPoly::filled(rf(P({2})), 0).empty());
}

TEST(AlgField, InversesAndTheDerivationOnRandomRadicalFields) {
  std::mt19937 rng(49);
  std::uniform_int_distribution<long> c(-5, 5);
  for (int trial = 0; trial < 12; ++trial) {
    const std::uint64_t n = 2 + trial % 3;
    QPoly Pq = P({c(rng) == 0 ? 1 : c(rng), c(rng), 1});
    // The constant term above is drawn a second time after the zero test and can still be 0, so x²
    // + 1 replaces a P with P(0) = 0 as well as one with a repeated root.
    if (QPoly::degree(QPoly::gcd(Pq, QPoly::derivative(Pq))) > 0 || Pq[0].sign() == 0) Pq = P({1, 0, 1});
    const AlgField K = AlgField::make(n, Pq);
    // α^n = P, so D(α^n) = P′.
    EXPECT_EQ(K.derivative(*K.pow(AlgField::generator(), std::int64_t(n))), K.from_ratfn(rf(QPoly::derivative(Pq))));
    RatFnPoly a;
    for (std::uint64_t j = 0; j < n; ++j) a.push_back(rf(P({c(rng), c(rng)}), P({1, c(rng) == 0 ? 1 : 2})));
    a = K.reduce(a);
    // Zero has no inverse, so such a trial stops here; the reduction before it lets the empty test
    // recognise zero.
    if (a.empty()) continue;
    auto inv = K.inv(a);
    ASSERT_TRUE(inv);
    EXPECT_EQ(K.mul(a, *inv), K.from_i64(1));
    // Leibniz: D(a·b) = D(a)·b + a·D(b).
    const RatFnPoly b = K.add(AlgField::generator(), K.from_i64(3));
    EXPECT_EQ(K.derivative(K.mul(a, b)), K.add(K.mul(K.derivative(a), b), K.mul(a, K.derivative(b))));
  }
}

class Convert : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  const QPoly p = P({1, 0, 1});  // x² + 1
  std::optional<RatFnPoly> radical(const char* e, std::uint64_t d) {
    const AlgField K = AlgField::make(d, p);
    return exp_algebraic::alg_elem_from_expr(s(e), d, p, K, x, pool);
  }
};

TEST_F(Convert, RadicalField) {
  const RatFn P1 = rf(p);
  const RatFnPoly alpha = AlgField::generator();
  struct Case {
    const char* e;
    std::uint64_t d;
    std::optional<RatFnPoly> want;
  };
  // Fractional exponents must be multiples of 1/d: the cube root fails for d = 2 but is α² for d =
  // 6. √(2x² + 2) would need the factor √2, which is not rational, so it is refused.
  const std::vector<Case> cases = {
      {"(sqrt (+ (^ x 2) 1))", 2, alpha},
      {"(^ (+ (^ x 2) 1) 3/2)", 2, RatFnPoly{rf({}), P1}},
      {"(^ (+ (^ x 2) 1) -1/2)", 2, RatFnPoly{rf({}), rf(P({1}), p)}},
      {"(+ x (* x (sqrt (+ (^ x 2) 1))))", 2, RatFnPoly{rf(P({0, 1})), rf(P({0, 1}))}},
      {"(^ (+ x -1) -1)", 2, RatFnPoly{rf(P({1}), P({-1, 1}))}},
      {"(sqrt (+ (^ x 2) 2))", 2, std::nullopt},
      {"(^ (+ (^ x 2) 1) 1/4)", 2, std::nullopt},
      {"(cbrt (+ (^ x 2) 1))", 2, std::nullopt},
      {"(cbrt (+ (^ x 2) 1))", 6, RatFnPoly{rf({}), rf({}), rf(P({1}))}},
      {"(sqrt (+ (* 2 (^ x 2)) 2))", 2, std::nullopt},
      {"(^ (sqrt (+ (^ x 2) 1)) 100000000000000000000)", 2, std::nullopt},
      {"(sin (sqrt (+ (^ x 2) 1)))", 2, std::nullopt},
      {"(* y (sqrt (+ (^ x 2) 1)))", 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(radical(c.e, c.d), c.want) << c.e << " d=" << c.d;
}

TEST_F(Convert, Compositum) {
  // θ = √x + √(x + 1): θ⁴ − 2(2x + 1)θ² + 1 = 0, and 1/θ = √(x + 1) − √x.
  const AlgField K = AlgField::from_minpoly({P({1}), {}, P({-2, -4}), {}, P({1})});
  const RatFnPoly theta = AlgField::generator(), inv = *K.inv(theta);
  const RatFnPoly half{rf(P({q(1, 2)}))};
  // θ − 1/θ = 2√x and θ + 1/θ = 2√(x + 1), so halving expresses both roots in θ. The squares below
  // confirm this before the converter is given them.
  const RatFnPoly sp = K.mul(half, K.sub(theta, inv)), sq = K.mul(half, K.add(theta, inv));
  EXPECT_EQ(K.mul(sp, sp), K.from_ratfn(rf(P({0, 1}))));
  EXPECT_EQ(K.mul(sq, sq), K.from_ratfn(rf(P({1, 1}))));
  const QPoly px = P({0, 1}), qx = P({1, 1});
  auto conv = [&](const char* e) { return alg_field::alg_elem_from_expr_compositum(s(e), px, qx, sp, sq, K, x, pool); };
  EXPECT_EQ(conv("(* (sqrt x) (sqrt (+ x 1)))"), K.mul(sp, sq));
  EXPECT_EQ(conv("(^ (+ x 1) 3/2)"), *K.pow(sq, 3));
  EXPECT_FALSE(conv("(^ x 1/3)"));
  EXPECT_FALSE(conv("(cbrt x)"));
  EXPECT_FALSE(conv("(sqrt (+ x 2))"));
}

TEST(CollectRadicals, SingleRadical) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId x = s("x");
  using R = exp_case::RadicalRecord;
  struct Case {
    const char* e;
    std::optional<R> want;
  };
  // The fractional powers must agree on one index: 1/3 and 2/3 give 3, while 1/3 beside 1/2 is
  // refused. Integer powers such as (x + 1)² do not count, and −5/7 contributes only its
  // denominator 7.
  const std::vector<Case> cases = {
      {"(* (^ x 1/3) (+ (^ x 2/3) 1))", R{3, P({0, 1})}},
      {"(+ (^ x 1/3) (^ x 1/2))", std::nullopt},
      {"(sqrt (exp x))", std::nullopt},
      {"(^ (+ x 1) 3/2)", R{2, P({1, 1})}},
      {"(* (^ (+ x 1) 2) (cbrt (* (+ x 1) (+ x -1))))", R{3, P({-1, 0, 1})}},
      {"(^ 2 1/2)", std::nullopt},
      {"(^ (+ (^ x 3) 1) -5/7)", R{7, P({1, 0, 0, 1})}},
  };
  for (const Case& c : cases) EXPECT_EQ(exp_case::collect_radicals(s(c.e), x, pool), c.want) << c.e;
}

}  // namespace
}  // namespace vantorel
