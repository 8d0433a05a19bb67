// The algebraic route: the square-root Risch equation (against solutions
// built backwards), the splitting f = A + B·√P and the inverse of a pair,
// and the route chain's refusals, its index cap and its simple-radical
// decline.
#include <gtest/gtest.h>

#include <random>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/simplify/rules.hpp"
#include "test_integrator.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;
using testing::rf;

// ---- sqrt_rde ---------------------------------------------------------------------------


TEST(SqrtRde, Outcomes) {
  using namespace sqrt_rde;
  const QPoly x3p1 = P({1, 0, 0, 1});
  auto solved = [](const Outcome& o) { return std::get_if<Solved>(&o); };
  // 3x²/(2(x³ + 1)): y = 1.
  auto one = solve(x3p1, P({0, 0, 3}), P({2, 0, 0, 2}));
  ASSERT_TRUE(solved(one));
  EXPECT_EQ(rf(solved(one)->p, solved(one)->q), rf(P({1})));
  // 1/P on x⁵ + x + 1: P′·p0 = 2 is inconsistent.
  const QPoly quintic = P({1, 1, 0, 0, 0, 1});
  EXPECT_TRUE(std::holds_alternative<NoRationalSolution>(solve(quintic, P({1}), quintic)));
  // b = 0: y = 0.
  auto zero = solve(x3p1, {}, P({1}));
  ASSERT_TRUE(solved(zero));
  EXPECT_TRUE(solved(zero)->p.empty());
  // Not squarefree, constant, zero denominator: undecided.
  EXPECT_TRUE(std::holds_alternative<Undecided>(solve(P({0, 0, 1, 1}), P({1}), P({1}))));
  EXPECT_TRUE(std::holds_alternative<Undecided>(solve(P({5}), P({1}), P({1}))));
  EXPECT_TRUE(std::holds_alternative<Undecided>(solve(x3p1, P({1}), {})));
  // A degree bound above the cap is undecided before any system is built.
  QPoly big(std::vector<BigRat>(601));
  big.back() = q(1);
  EXPECT_TRUE(std::holds_alternative<Undecided>(solve(x3p1, big, P({1}))));
  // A right side that is not polynomial after clearing: no solution.
  EXPECT_TRUE(std::holds_alternative<NoRationalSolution>(solve(x3p1, P({1}), P({0, 1}))));
}

TEST(SqrtRde, RecoversSolutionsBuiltBackwards) {
  // B = y′ + P′/(2P)·y for random y and squarefree P: the solver must find y.
  std::mt19937 rng(4901);
  std::uniform_int_distribution<long> c(-6, 6);
  int checked = 0;
  for (int trial = 0; trial < 40; ++trial) {
    QPoly Pq = P({c(rng), c(rng), c(rng), 1});
    if (trial % 2) Pq.push_back(q(c(rng) == 0 ? 1 : 2));
    Pq = QPoly::trim(Pq);
    if (QPoly::degree(QPoly::gcd(Pq, QPoly::derivative(Pq))) > 0) continue;
    QPoly den = trial % 3 == 0 ? P({1}) : P({c(rng), 1});
    if (trial % 5 == 0) den = QPoly::mul(den, den);
    const RatFn y = rf(P({c(rng), c(rng), q(c(rng), 3)}), den);
    const RatFn B = RatFn::add(RatFn::derivative(y),
                               RatFn::mul(rf(QPoly::derivative(Pq), QPoly::scale(Pq, q(2))), y));
    const auto out = sqrt_rde::solve(Pq, B.num, B.den);
    const auto* s = std::get_if<sqrt_rde::Solved>(&out);
    ASSERT_TRUE(s) << trial;
    EXPECT_EQ(rf(s->p, s->q), y) << trial;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// ---- split_sqrt and pairs --------------------------------------------------------------

class Split : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  // The two sides simplified and read as rational functions of x.
  std::optional<std::pair<RatFn, RatFn>> split(const char* e, const char* g) {
    const ExprId G = s(g);
    const ExprId d = pool.node(G).is<node::Func>() ? pool.node(G).get_if<node::Func>()->args[0]
                                                   : pool.node(G).get_if<node::Pow>()->base;
    auto r = algebraic::split_sqrt(s(e), G, d, pool);
    if (!r) return std::nullopt;
    auto A = RatFn::from_expr_normal(rules::simplify(r->first, pool).value, x, pool);
    auto B = RatFn::from_expr_normal(rules::simplify(r->second, pool).value, x, pool);
    EXPECT_TRUE(A && B) << e;
    return std::pair{*A, *B};
  }
};

TEST_F(Split, Shapes) {
  struct Case {
    const char* e;
    const char* g;
    std::optional<std::pair<RatFn, RatFn>> want;
  };
  const RatFn zero = rf({}), one = rf(P({1}));
  const std::vector<Case> cases = {
      {"(^ (sqrt (+ (^ x 2) 1)) -1)", "(sqrt (+ (^ x 2) 1))", std::pair{zero, rf(P({1}), P({1, 0, 1}))}},
      {"(^ (+ 1 (sqrt x)) -1)", "(sqrt x)", std::pair{rf(P({1}), P({1, -1})), rf(P({-1}), P({1, -1}))}},
      {"(^ (sqrt x) 3)", "(sqrt x)", std::pair{zero, rf(P({0, 1}))}},
      {"(^ (sqrt x) 4)", "(sqrt x)", std::pair{rf(P({0, 0, 1})), zero}},
      {"(+ x (* 3 (^ x 1/2)))", "(^ x 1/2)", std::pair{rf(P({0, 1})), rf(P({3}))}},
      {"(^ (+ x (sqrt x)) 2)", "(sqrt x)", std::pair{rf(P({0, 1, 1})), rf(P({0, 2}))}},
      // x + √(x²) has norm x² − x² = 0: no inverse, no split.
      {"(^ (+ x (sqrt (^ x 2))) -1)", "(sqrt (^ x 2))", std::nullopt},
      {"(^ (* 0 (sqrt x)) -1)", "(sqrt x)", std::nullopt},
      {"(sin (sqrt x))", "(sqrt x)", std::nullopt},
      {"(sqrt (+ x (sqrt x)))", "(sqrt x)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.e, c.g), c.want) << c.e;
}

// ---- the route chain ---------------------------------------------------------------------

class Chain : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  IntegrateOutcome run(const char* f) {
    return algebraic::dispatch(s(f), x, pool, testing::production_integrator());
  }
};

TEST_F(Chain, RefusalTexts) {
  struct Case {
    const char* f;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"(* (sqrt x) (sqrt (+ x 1)))",
       "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
       "supported in v1.1"},
      {"(* (^ x 1/2) (sqrt x))",
       "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
       "supported in v1.1"},
      {"(^ x 3/2)",
       "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
       "supported in v1.1"},
      {"(^ (+ x (sqrt (^ x 2))) -1)",
       "could not decompose integrand into A(x) + B(x)·sqrt(P(x)); expression structure is not supported"},
      {"(sqrt (+ x (sqrt x)))", "radicand P is not a polynomial in the variable"},
      {"(* (sin x) (sqrt (+ (^ x 3) 1)))", "weight B is not a rational function"},
      {"(* (^ x 2) (sqrt (+ (^ x 2) 1)))", "∫ B(x)·sqrt(quadratic): B = x^2 not handled"},
      {"(* (* 1/2 x) (sqrt (+ x 1)))", "∫ B(x)·sqrt(P(x)) with P linear: B = (x * 1/2) not handled"},
      {"(^ (sqrt (* (^ (+ x -1) 2) (+ x 2))) -1)", "non-squarefree radicand at deg ≥ 3"},
      {"(sqrt (+ (^ x 2) (* -1 (^ x 2)) x 1))", "quadratic radicand extraction failed"},
      {"(^ (* (^ (+ (^ x 2) -2) 2) (sqrt (+ (^ x 3) 1))) -1)",
       "residue divisor completeness could not be certified (a place over ∞ or an algebraic branch place is "
       "outside the enumerated scope) — no verdict is safe on a partial divisor"},
  };
  // The square-root integrator's own refusals (the substitution routes of
  // the chain answer several of these integrands before it).
  for (const Case& c : cases) {
    auto r = algebraic::integrate_sqrt(s(c.f), x, pool, testing::production_integrator());
    ASSERT_FALSE(r) << c.f;
    EXPECT_EQ(r.error().kind(), IntegrateError::Kind::NotImplemented) << c.f;
    EXPECT_EQ(r.error().text(), c.text) << c.f;
  }
}

TEST_F(Chain, SimpleRadicalNonElementaryIsADecline) {
  auto r = run("(^ (+ (^ x 3) 1) 1/3)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IntegrateError::Kind::NotImplemented);
  EXPECT_EQ(r.error().text().rfind("simple-radical route: ∫ ", 0), 0u) << r.error().text();
  EXPECT_NE(r.error().text().find("so it is a decline, not a proof of non-elementarity"), std::string::npos);
}

TEST_F(Chain, RadicalIndexCap) {
  // Index 64 is built; above it the simple-radical route is not applicable
  // (and the square-root integrator refuses the power), before any field is
  // allocated: 10⁹ would cost a minimal polynomial of 10⁹ + 1 coefficients.
  auto at_cap = jacobian_torsion::simple_radical_risch(s("(^ x 1/64)"), x, pool, testing::production_integrator());
  ASSERT_TRUE(at_cap && *at_cap);
  EXPECT_STREQ((*at_cap)->steps.back().rule, "simple_radical_risch");
  for (const char* f : {"(^ x 1/65)", "(^ x 1/1000000000)", "(^ (+ x 1) 7/4611686018427387904)"}) {
    auto r = run(f);
    ASSERT_FALSE(r) << f;
    EXPECT_EQ(r.error().text().rfind("algebraic integrator requires exactly one", 0), 0u) << f;
  }
}

TEST_F(Chain, SimpleRadicalShapes) {
  // (integrand, the route's last step or null for a refusal, the value)
  struct Case {
    const char* f;
    const char* last;
    const char* value;
  };
  const std::vector<Case> cases = {
      // A perfect power: P1 = x, P2 = 1, the equation y′ = x.
      {"(^ (^ x 3) 1/3)", "simple_radical_risch_general", nullptr},
      // Components that cancel: nothing to integrate, the value 0 (the
      // parametrisation of the linear radicand comes first).
      {"(+! (^ x 1/3) (*! -1 (^ x 1/3)))", "algebraic_genus0_parametrize", "0"},
      // Not squarefree and not monic: not this route's.
      {"(^ (* 2 (^ x 2)) 1/3)", nullptr, nullptr},
      // Square roots are left to the square-root routes.
      {"(^ (+ (^ x 3) -2) 1/2)", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto r = run(c.f);
    if (!c.last) {
      ASSERT_FALSE(r) << c.f;
      continue;
    }
    ASSERT_TRUE(r) << c.f << ": " << r.error().text();
    EXPECT_STREQ(r->steps.back().rule, c.last) << c.f;
    if (c.value) EXPECT_EQ(r->value, s(c.value)) << c.f;
  }
  // y = x/2 times the radical: x·(x³)^(1/3)/2, whose derivative is (x³)^(1/3).
  auto cube = run("(^ (^ x 3) 1/3)");
  EXPECT_EQ(cube->value, rules::simplify(s("(* 1/2 x (^ (^ x 3) 1/3))"), pool).value);
}

TEST_F(Chain, StepsOfTheSquareRootIntegrator) {
  // A + B·√P with A for the rule engine: its steps, the closed form's, the
  // simplifier's, then "algebraic_risch".
  auto r = algebraic::integrate_sqrt(s("(+ (^ x 2) (sqrt (+ (* 3 x) 1)))"), x, pool, testing::production_integrator());
  ASSERT_TRUE(r);
  std::vector<std::string> rules;
  for (const RewriteStep& st : r->steps) rules.push_back(st.rule);
  EXPECT_EQ(rules.front(), "int_power_rule");
  EXPECT_NE(std::find(rules.begin(), rules.end(), "alg_poly_linear"), rules.end());
  EXPECT_EQ(rules.back(), "algebraic_risch");
}

}  // namespace
}  // namespace vantorel
