// Tower-level elements, their derivation, the radical extension over a
// level, and the ansatz solvers. Field identities and the Leibniz rule on
// random elements are the oracles; the solvers are fed right sides built
// from a known solution and must return one that substitutes back.
#include <gtest/gtest.h>

#include <random>

#include "core/common/panic.hpp"
#include "core/integrate/risch/radical_ext.hpp"
#include "core/integrate/risch/tower_field.hpp"

#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;
using testing::rf;

// Σ c_k θ^k over Σ d_k θ^k with RatFn coefficients.
TExpr T(std::vector<RatFn> num, std::vector<RatFn> den = {RatFn::from_i64(1)}) {
  return TExpr::make(RatFnPoly(std::move(num)), RatFnPoly(std::move(den)));
}
const RatFn kZero = RatFn::from_i64(0), kOne = RatFn::from_i64(1);
const Level kExpX{Level::Exp, RatFn::from_i64(1)};          // θ = e^x
const Level kLogX{Level::Log, rf(P({1}), P({0, 1}))};       // θ = log x

std::string panic_of(auto&& f) {
  try {
    f();
  } catch (const Panic& p) {
    return p.message();
  }
  return "";
}

TEST(TExpr, NormalForms) {
  const RatFn a = rf(P({1, 2})), b = rf(P({3}), P({0, 1})), c = rf(P({0, 5}));
  // [a]/[b] is [a/b]/[1].
  EXPECT_EQ(T({a}, {b}), TExpr::from_ratfn(RatFn::mul(a, RatFn::inv(b))));
  // (cθ + c)/(2θ + 2) is c/2.
  EXPECT_EQ(T({c, c}, {RatFn::from_i64(2), RatFn::from_i64(2)}), TExpr::from_ratfn(RatFn::mul(c, rf(P({q(1, 2)})))));
  // 1/(3θ) keeps a monic denominator.
  const TExpr t = T({kOne}, {kZero, RatFn::from_i64(3)});
  EXPECT_EQ(t.num, RatFnPoly({rf(P({q(1, 3)}))}));
  EXPECT_EQ(t.den, RatFnPoly({kZero, kOne}));
  EXPECT_EQ(panic_of([] { TExpr::make({}, {kZero}); }), "TExpr: zero denominator");
  EXPECT_EQ(panic_of([] { TExpr::make({kOne}, {}); }), "TExpr: zero denominator");
  EXPECT_EQ(panic_of([] { TExpr::from_ratio(1, 0); }), "n ≥ 1 ⇒ nonzero base integer is invertible");
  const TExpr s = TExpr::add(t, TExpr::neg(t));
  EXPECT_TRUE(s.is_zero());
  EXPECT_EQ(s.den, RatFnPoly({kOne}));
  EXPECT_EQ(TExpr::monomial(2, 1, q(3)), T({kZero, kZero, rf(P({0, 3}))}));
  EXPECT_EQ(tower_field::lcm_q(P({0, 2}), P({0, 0, 3})), P({0, 0, 6}));
  EXPECT_EQ(tower_field::lcm_q(QPoly{}, P({1, 1})), P({1, 1}));
}

TEST(TExpr, LevelDerivations) {
  const TExpr theta = TExpr::generator();
  struct Case {
    Level level;
    TExpr u, want;
  };
  const std::vector<Case> cases = {
      // e^x: D(θ² + x) = 2θ² + 1; D(1/θ) = −1/θ.
      {kExpX, T({rf(P({0, 1})), kZero, kOne}), T({kOne, kZero, RatFn::from_i64(2)})},
      {kExpX, *TExpr::inv(theta), TExpr::neg(*TExpr::inv(theta))},
      // log x: D(θ²) = (2/x)·θ; D(5) = 0.
      {kLogX, T({kZero, kZero, kOne}), T({kZero, rf(P({2}), P({0, 1}))})},
      {kLogX, TExpr::from_ratio(5, 1), TExpr::zero()},
      // e^(x²): D(θ) = 2x·θ.
      {Level{Level::Exp, rf(P({0, 2}))}, theta, T({kZero, rf(P({0, 2}))})},
  };
  for (const Case& c : cases) EXPECT_EQ(TExpr::derivative(c.level, c.u), c.want);
  // θ/x has the denominator x; 1/(θ + 1/x) has x·θ + 1.
  EXPECT_EQ(TExpr::poly_denominator(T({kZero, rf(P({1}), P({0, 1}))})), T({rf(P({0, 1}))}));
  EXPECT_EQ(TExpr::poly_denominator(*TExpr::inv(T({rf(P({1}), P({0, 1})), kOne}))), T({kOne, rf(P({0, 1}))}));
}

RatFn random_ratfn(std::mt19937& rng) {
  std::uniform_int_distribution<long> c(-4, 4), deg(0, 2);
  auto poly = [&](bool nonzero) {
    QPoly p;
    const long d = deg(rng);
    for (long i = 0; i <= d; ++i) p.push_back(q(c(rng)));
    if (nonzero && QPoly::degree(p) < 0) p = P({1});
    return p;
  };
  return rf(poly(false), poly(true));
}

TExpr random_texpr(std::mt19937& rng) {
  std::uniform_int_distribution<int> deg(0, 2);
  std::vector<RatFn> num, den;
  for (int i = 0, d = deg(rng); i <= d; ++i) num.push_back(random_ratfn(rng));
  for (int i = 0, d = deg(rng); i <= d; ++i) den.push_back(random_ratfn(rng));
  den.back() = kOne;
  return T(num, den);
}

// Field laws and the Leibniz rule on random elements of both kinds of level.
TEST(TExpr, RandomFieldAndLeibniz) {
  std::mt19937 rng(53);
  for (int trial = 0; trial < 40; ++trial) {
    const TExpr a = random_texpr(rng), b = random_texpr(rng);
    EXPECT_EQ(TExpr::sub(TExpr::add(a, b), b), a);
    if (auto ib = TExpr::inv(b)) {
      EXPECT_EQ(TExpr::mul(TExpr::mul(a, b), *ib), a);
      EXPECT_EQ(TExpr::pow(b, -2), TExpr::mul(*ib, *ib));
    }

    for (const Level& L : {kExpX, kLogX}) {
      const TExpr lhs = TExpr::derivative(L, TExpr::mul(a, b));
      const TExpr rhs = TExpr::add(TExpr::mul(TExpr::derivative(L, a), b), TExpr::mul(a, TExpr::derivative(L, b)));
      EXPECT_EQ(lhs, rhs);
    }
  }
}

TEST(RadicalExt, ProductsFoldAndDerive) {
  const TExpr theta = TExpr::generator(), one = TExpr::one(), zero = TExpr::zero();
  // n = 2, u = θ: y·y = θ; y·y² = θ·y (the longer list folds downward).
  EXPECT_EQ(tower_field::radical_mul(theta, 2, {zero, one}, {zero, one}), TExprPoly({theta, zero}));
  EXPECT_EQ(tower_field::radical_mul(theta, 2, {zero, one}, {zero, zero, one}), TExprPoly({zero, theta}));
  EXPECT_EQ(tower_field::radical_mul(theta, 3, {}, {one}), TExprPoly(3, zero));
  // n = 3: degree-4 raw products fold indices 4 and 3 into 1 and 0.
  EXPECT_EQ(tower_field::radical_mul(theta, 3, {zero, zero, one}, {zero, zero, one}), TExprPoly({zero, theta, zero}));
  const TExpr a = TExpr::from_ratio(7, 2);
  EXPECT_EQ(tower_field::radical_resize({a, one, theta}, 2), TExprPoly({a, one}));
  EXPECT_EQ(tower_field::radical_resize({a}, 3), TExprPoly({a, zero, zero}));
  EXPECT_FALSE(tower_field::radical_derivative(kExpX, zero, 2, {one}));
  EXPECT_EQ(*tower_field::radical_derivative(kExpX, theta, 3, {one}), TExprPoly(3, zero));

  const RadicalExt K = RadicalExt::make(kExpX, theta, 2);
  EXPECT_EQ(K.mul({one, one}, {one, one}), TExprPoly({TExpr::add(one, theta), TExpr::from_ratio(2, 1)}));
  EXPECT_EQ(K.mul({zero, one}, {zero, one}), TExprPoly({theta}));
  EXPECT_TRUE(RadicalExt::eq({a, zero}, {a}));
  // D(y) = (1/2)·(D(θ)/θ)·y = y/2 over e^x.
  EXPECT_EQ(K.derivative(RadicalExt::generator()), TExprPoly({zero, TExpr::from_ratio(1, 2)}));
  // y^(−1) = y/θ.
  EXPECT_EQ(*K.pow(RadicalExt::generator(), -1), TExprPoly({zero, *TExpr::inv(theta)}));
  EXPECT_EQ(panic_of([] { RadicalExt::make(kExpX, TExpr::one(), 0); }), "RadicalExt: degree n must be ≥ 1");
}

TEST(RadicalExt, ElementsFromExpressions) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId x = s("x"), theta = s("(exp x)"), P1 = s("(+ 1 (exp x))");
  const RadicalExt K = RadicalExt::make(kExpX, *tower_field::texpr_from_expr(P1, x, theta, pool), 6);
  const TExpr one = TExpr::one(), zero = TExpr::zero();
  auto y_pow = [&](std::size_t k) {
    TExprPoly e(k + 1, zero);
    e[k] = one;
    return e;
  };
  EXPECT_EQ(*K.element_from_expr(s("(sqrt (+ 1 (exp x)))"), P1, x, theta, pool), y_pow(3));
  EXPECT_EQ(*K.element_from_expr(s("(cbrt (+ 1 (exp x)))"), P1, x, theta, pool), y_pow(2));
  EXPECT_EQ(*K.element_from_expr(s("(^ (+ 1 (exp x)) 5/6)"), P1, x, theta, pool), y_pow(5));
  // y^6 = 1 + θ.
  EXPECT_EQ(*K.element_from_expr(s("(^ (+ 1 (exp x)) 7/6)"), P1, x, theta, pool),
            TExprPoly({zero, *tower_field::texpr_from_expr(P1, x, theta, pool)}));
  for (const char* e : {"(^ (+ 1 (exp x)) 1/4)", "(sin x)", "(^ (+ 2 (exp x)) 1/2)", "(exp (* 2 x))", "y"})
    EXPECT_FALSE(K.element_from_expr(s(e), P1, x, theta, pool)) << e;
  const ExprId back = K.to_expr(*K.element_from_expr(s("(* x (sqrt (+ 1 (exp x))))"), P1, x, theta, pool), P1, x,
                                theta, pool);
  EXPECT_EQ(*K.element_from_expr(back, P1, x, theta, pool), (TExprPoly{zero, zero, zero, T({rf(P({0, 1}))})}));
}

TEST(TowerAnsatz, LinearSystems) {
  // An inconsistent row; free columns set to 0; no unknowns at all.
  EXPECT_FALSE(tower_field::solve_linear_q({{{q(0), q(0)}}, {q(1)}}, 2));
  EXPECT_EQ(*tower_field::solve_linear_q({{{q(1), q(1)}}, {q(3)}}, 2), (std::vector<BigRat>{q(3), q(0)}));
  EXPECT_EQ(*tower_field::solve_linear_q({{{}, {}}, {q(0), q(0)}}, 0), std::vector<BigRat>{});
  const TExpr theta = TExpr::generator();
  const auto sys = tower_field::linear_system({theta, *TExpr::inv(T({rf(P({0, 1})), kOne}))}, TExpr::zero());
  EXPECT_FALSE(sys.rows.empty());
  for (const BigRat& r : sys.rhs) EXPECT_EQ(r.sign(), 0);
  // 2·θ/x + 3·x = θ/x + ... read back: c·(θ/x) + d·x = 2θ/x + 3x.
  const TExpr b1 = T({kZero, rf(P({1}), P({0, 1}))}), b2 = T({rf(P({0, 1}))});
  const TExpr v = TExpr::add(TExpr::mul(TExpr::from_ratio(2, 1), b1), TExpr::mul(TExpr::from_ratio(3, 1), b2));
  EXPECT_EQ(*tower_field::solve_linear_q(tower_field::linear_system({b1, b2}, v), 2), (std::vector<BigRat>{q(2), q(3)}));
  EXPECT_EQ(tower_field::ansatz_degree(100), 48u);
  EXPECT_EQ(tower_field::ansatz_degree(2), 5u);
  EXPECT_EQ(tower_field::ansatz_degree(std::nullopt), 5u);
}

TEST(TowerAnsatz, DenominatorCandidates) {
  const TExpr poly = T({rf(P({0, 1})), kOne});
  EXPECT_EQ(tower_field::rde_denominator_candidates(poly, poly), std::vector<TExpr>{TExpr::one()});
  const TExpr f = *TExpr::inv(poly), Q = poly, one = TExpr::one();
  EXPECT_EQ(tower_field::rde_denominator_candidates(f, one),
            (std::vector<TExpr>{one, Q, one, Q, TExpr::mul(Q, Q)}));
}

// g = D(y) + f·y for a known y: the ansatz must find a y that substitutes
// back exactly (it may differ by a solution of the homogeneous equation).
TEST(TowerAnsatz, RdeRoundTrips) {
  const TExpr theta = TExpr::generator();
  const TExpr A = TExpr::add(theta, TExpr::one());  // θ + 1
  struct Case {
    Level level;
    TExpr f, y;
  };
  const std::vector<Case> cases = {
      {kExpX, TExpr::mul(TExpr::from_ratio(1, 2), *tower_field::log_derivative(kExpX, A)), TExpr::from_ratio(2, 1)},
      {kExpX, TExpr::from_ratio(1, 1), T({rf(P({0, 1})), rf(P({1, 1}))})},
      {kLogX, TExpr::mul(TExpr::from_ratio(1, 2), *tower_field::log_derivative(kLogX, theta)),
       TExpr::mul(TExpr::from_ratio(2, 3), theta)},
      {kLogX, T({rf(P({0, 2}))}), *TExpr::inv(T({rf(P({0, 1})), kOne}))},
      {Level{Level::Exp, rf(P({0, 2}))}, T({rf(P({0, 2}))}), T({kZero, rf(P({1}), P({0, 1}))})},
  };
  for (const Case& c : cases) {
    const TExpr g = TExpr::add(TExpr::derivative(c.level, c.y), TExpr::mul(c.f, c.y));
    auto y = tower_field::solve_rde_by_ansatz(c.level, c.f, g, std::nullopt);
    ASSERT_TRUE(y);
    EXPECT_EQ(TExpr::add(TExpr::derivative(c.level, *y), TExpr::mul(c.f, *y)), g);
  }
  // D(w) + (1/2)·(θ/(θ + 1))·w = 1 over e^x has no solution in the level.
  const TExpr half_L = TExpr::mul(TExpr::from_ratio(1, 2), *tower_field::log_derivative(kExpX, A));
  EXPECT_FALSE(tower_field::solve_rde_by_ansatz(kExpX, half_L, TExpr::one(), std::nullopt));
}

// On the diagonal systems of a pure radical (f = a_0 in K) the coupled
// solver and the per-component solver agree.
TEST(TowerAnsatz, CoupledAgreesWithComponents) {
  const TExpr theta = TExpr::generator();
  const TExpr u = TExpr::add(theta, TExpr::one());
  const RadicalExt K = RadicalExt::make(kExpX, u, 2);
  const TExpr a0 = T({rf(P({0, 2}))});  // 2x
  const TExprPoly v = {TExpr::zero(), TExpr::one()};  // y
  const TExprPoly G = RadicalExt::add(K.derivative(v), K.mul({a0}, v));
  auto coupled = tower_field::solve_radical_rde(kExpX, 2, u, {a0}, G);
  ASSERT_TRUE(coupled);
  EXPECT_TRUE(RadicalExt::eq(RadicalExt::add(K.derivative(*coupled), K.mul({a0}, *coupled)), G));
  const TExpr a1 = TExpr::add(a0, TExpr::mul(TExpr::from_ratio(1, 2), *K.log_derivative()));
  auto w1 = tower_field::solve_rde_by_ansatz(kExpX, a1, G[1], std::nullopt);
  ASSERT_TRUE(w1);
  EXPECT_EQ((*coupled)[1], *w1);
  EXPECT_TRUE((*coupled)[0].is_zero());
  EXPECT_FALSE(tower_field::solve_radical_rde(kExpX, 1, u, {a0}, G));
  EXPECT_FALSE(tower_field::solve_radical_rde(kExpX, 2, TExpr::zero(), {a0}, G));
  // A zero right side: y = 0 on the first candidate.
  EXPECT_TRUE(RadicalExt::trim(*tower_field::solve_radical_rde(kExpX, 2, u, {a0}, {})).empty());
}

}  // namespace
}  // namespace vantorel
