// The rationalising substitutions: radical detection, the integrand
// rewriters, the conic-point search, the square-root normal form, the exact
// residual check, and the routes called one by one. Route results are
// checked by differentiating them and comparing with the integrand in
// doubles at points where the radicand is positive.
#include <gtest/gtest.h>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/simplify/rules.hpp"
#include "test_integrator.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

using Subst = testing::IntegrandTest;

TEST_F(Subst, RadicalDetection) {
  struct Case {
    const char* e;
    std::optional<std::pair<std::int64_t, const char*>> want;
  };
  const Case cases[] = {
      {"(+ (sqrt (+ x 1)) (^ (+ x 1) 3/2))", std::pair{2, "(+ x 1)"}},
      {"(+ (sqrt x) (^ x 1/3))", std::nullopt},
      {"(+ (sqrt x) (sqrt (+ x 1)))", std::nullopt},
      {"(* (^ x 1/4) (sqrt x))", std::nullopt},
      {"(sin (sqrt x))", std::nullopt},  // arguments of other calls are not searched
      {"(^ (^ x 2) 1/2)", std::pair{2, "(^ x 2)"}},
      {"(* (^ 2 1/2) (sqrt x))", std::pair{2, "x"}},
      {"(^ (+ x 1) -1/2)", std::pair{2, "(+ x 1)"}},
      {"(cbrt (+ (^ x 2) 1))", std::pair{3, "(+ (^ x 2) 1)"}},
      {"(* (sqrt 2) x)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parametrize::unique_radical(s(c.e), x, pool);
    if (!c.want) {
      EXPECT_FALSE(r) << c.e;
      continue;
    }
    ASSERT_TRUE(r) << c.e;
    EXPECT_EQ(r->index, c.want->first) << c.e;
    EXPECT_EQ(r->radicand, s(c.want->second)) << c.e;
  }
  // Cross-multiplication; a constant never matches.
  EXPECT_TRUE(parametrize::matches_radicand(s("(+ (* 2 x) 2)"), P({2, 2}), P({1}), x, pool));
  EXPECT_TRUE(parametrize::matches_radicand(s("(* (+ (^ x 2) -1) (^ (+ x -1) -1))"), P({1, 1}), P({1}), x, pool));
  EXPECT_FALSE(parametrize::matches_radicand(s("3"), P({3}), P({1}), x, pool));
  EXPECT_FALSE(parametrize::matches_radicand(s("(+ x 2)"), P({1, 1}), P({1}), x, pool));
}

TEST_F(Subst, Rewriters) {
  const ExprId X = pool.symbol("X"), y = pool.symbol("y"), A = pool.symbol("A"), B = pool.symbol("B");
  const ExprId sp = pool.symbol("$param_s$");
  // x·√(x + 1) with the radical (2, x + 1).
  auto g = parametrize::rewrite_param(s("(* x (sqrt (+ x 1)))"), x, P({1, 1}), P({1}), 2, sp, X, pool);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, pool.mul({X, pool.pow(sp, pool.integer(1))}));
  // x^(1/3) with n = 3 is s; with n = 2 no integer power of s.
  EXPECT_TRUE(parametrize::rewrite_param(s("(^ x 2/3)"), x, P({0, 1}), P({1}), 3, sp, X, pool));
  EXPECT_FALSE(parametrize::rewrite_param(s("(^ x 1/3)"), x, P({0, 1}), P({1}), 2, sp, X, pool));
  // The Euler rewriter: half-integer powers only, no other function of x.
  const QPoly R = P({1, 0, 1});
  EXPECT_EQ(parametrize::rewrite_euler(s("(^ (+ (^ x 2) 1) -3/2)"), x, R, y, X, pool),
            pool.pow(y, pool.integer(-3)));
  EXPECT_FALSE(parametrize::rewrite_euler(s("(cbrt (+ (^ x 2) 1))"), x, R, y, X, pool));
  EXPECT_FALSE(parametrize::rewrite_euler(s("(* (exp x) (sqrt (+ (^ x 2) 1)))"), x, R, y, X, pool));
  EXPECT_FALSE(parametrize::rewrite_euler(s("(^ x x)"), x, R, y, X, pool));
  // The split rewriter distributes integer powers over the product A·B.
  auto split = parametrize::rewrite_split(s("(^ (sqrt (+ (^ x 2) 1)) -2)"), x, R, A, B, X, pool);
  ASSERT_TRUE(split);
  EXPECT_EQ(*split, pool.mul({pool.pow(A, pool.integer(-2)), pool.pow(B, pool.integer(-2))}));
  EXPECT_EQ(parametrize::pow_distribute(pool.mul({A, pool.pow(B, pool.integer(3))}), -2, pool),
            pool.mul({pool.pow(A, pool.integer(-2)), pool.pow(B, pool.integer(-6))}));
  // An exponent product beyond 32 bits is refused, not wrapped.
  EXPECT_FALSE(parametrize::rewrite_param(pool.pow(x, pool.rational_i64(3, 2)), x, P({0, 1}), P({1}), 1LL << 40,
                                          sp, X, pool));
}

TEST_F(Subst, ConicPoint) {
  struct Case {
    BigRat a, b, c;
    std::optional<std::pair<BigRat, BigRat>> want;
  };
  const Case cases[] = {
      {q(-1), q(0), q(2), std::pair{q(-1), q(1)}},  // search: h = −1 at g = 1
      {q(-1), q(-1), q(2), std::pair{q(-2), q(0)}},  // Δ = 9: a root, no search
      {q(-1), q(0), q(3), std::nullopt},             // x² + y² = 3 has no rational point
      {q(2), q(0), q(3), std::nullopt},              // none with denominators up to 12
      {q(2), q(0), q(-1), std::pair{q(-29), q(41)}},  // the first in search order, not (1, 1)
  };
  for (const auto& c : cases) {
    auto r = parametrize::conic_point(c.a, c.b, c.c, c.b * c.b - q(4) * c.a * c.c);
    if (!c.want) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *c.want);
  }
}

TEST_F(Subst, SquareRootNormalForm) {
  using sqrt_normal::SqrtTriple;
  const QPoly Px = P({0, 1});
  const ExprId S = pool.func(fn::sqrt, {x});
  struct Case {
    const char* e;
    std::optional<SqrtTriple> want;
  };
  const Case cases[] = {
      // (1 + S)^(−1) = (−1 + S)/(x − 1)
      {"(^ (+! 1 (sqrt x)) -1)", SqrtTriple{P({-1}), P({1}), P({-1, 1})}},
      {"(*! (sqrt x) (sqrt x))", SqrtTriple{P({0, 1}), P({}), P({1})}},
      {"(^ (sqrt x) 3)", SqrtTriple{P({}), P({0, 1}), P({1})}},
      {"(^ (sqrt x) 40)", std::nullopt},  // exponent above the cap
      {"(+ (sin x) (sqrt x))", std::nullopt},
      {"(* pi (sqrt x))", std::nullopt},
      {"(^ (+! x (*! -1 x)) -1)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = sqrt_normal::to_triple(s(c.e), S, Px, x, pool);
    ASSERT_EQ(t.has_value(), c.want.has_value()) << c.e;
    if (!t) continue;
    EXPECT_TRUE(QPoly::eq(t->p, c.want->p) && QPoly::eq(t->q, c.want->q) && QPoly::eq(t->r, c.want->r)) << c.e;
  }
  // Every way of writing the root of (x + 1)² becomes one expanded node.
  const ExprId R = s("(^ (+ x 1) 2)");
  const ExprId canon = pool.func(fn::sqrt, {QPoly::to_expr(P({1, 2, 1}), x, pool)});
  const QPoly PR = P({1, 2, 1});
  EXPECT_EQ(sqrt_normal::canonicalize_radicals(pool.func(fn::sqrt, {R}), PR, x, canon, pool), canon);
  EXPECT_EQ(sqrt_normal::canonicalize_radicals(pool.pow(s("(+ (^ x 2) (* 2 x) 1)"), pool.rational(1, 2)), PR, x,
                                               canon, pool),
            canon);
  EXPECT_EQ(rules::simplify(sqrt_normal::normal_form(pool.func(fn::sqrt, {R}), R, x, pool), pool).value, canon);
  // Parts without a triple stay, the root beside them is rewritten.
  const ExprId mixed = sqrt_normal::normal_form(s("(+ (sin x) (sqrt x))"), x, x, pool);
  EXPECT_EQ(rules::simplify(mixed, pool).value, s("(+ (sin x) (sqrt x))"));
  // A constant radicand leaves e alone.
  EXPECT_EQ(sqrt_normal::normal_form(s("(sqrt 2)"), s("2"), x, pool), s("(sqrt 2)"));
}

TEST_F(Subst, ExactResidualCheck) {
  // ∫ 1/√(x² + 1) = log(x + √(x² + 1)) under √R = t − x: x = (t² − 1)/(2t).
  const ExprId t = pool.symbol("$euler_t$");
  const ExprId f = s("(^ (+ (^ x 2) 1) -1/2)");
  const ExprId x_t = s("(* (+ (^ $euler_t$ 2) -1) (^ (* 2 $euler_t$) -1))");
  const ExprId y_t = rules::simplify(pool.add({t, pool.mul({pool.integer(-1), x_t})}), pool).value;
  const parametrize::Pullback pb{t, [&](ExprId e) { return parametrize::rewrite_euler(e, x, P({1, 0, 1}), y_t, x_t, pool); }};
  EXPECT_TRUE(parametrize::residual_vanishes(s("(log (+ x (sqrt (+ (^ x 2) 1))))"), f, x, pb, pool));
  // Constant roots are carried exactly: √2·√2 = 2.
  EXPECT_TRUE(parametrize::residual_vanishes(
      s("(* (sqrt 2) (sqrt 2) 1/2 (log (+ x (sqrt (+ (^ x 2) 1)))))"), f, x, pb, pool));
  EXPECT_FALSE(parametrize::residual_vanishes(s("(* 2 (log (+ x (sqrt (+ (^ x 2) 1)))))"), f, x, pb, pool));
  EXPECT_TRUE(parametrize::residual_vanishes(s("(asinh x)"), f, x, pb, pool));
  EXPECT_FALSE(parametrize::residual_vanishes(s("(asin x)"), f, x, pb, pool));  // not carried over: no proof
}

// (integrand, route, points where the radicand is positive); null route: not applicable.
struct RouteCase {
  const char* f;
  algebraic::RouteResult (*route)(ExprId, ExprId, ExprPool&, const Integrator&);
  bool applies;
  std::initializer_list<double> points;
};

TEST_F(Subst, RoutesOneByOne) {
  using namespace parametrize;
  const RouteCase cases[] = {
      {"(^ (+ (^ x 2) (* 2 x) 5) -1/2)", euler, true, {-3, 0.5, 4}},
      {"(^ (+ 4 x (* -1 (^ x 2))) -1/2)", euler, true, {-1, 0.5, 2}},
      {"(* (^ x 2) (^ (+ (^ x 2) 1) -1/2))", euler, true, {-2, 0.3, 3}},
      {"(^ (* (+ x 1) (sqrt (+ (^ x 2) 1))) -1)", euler, true, {-0.5, 0.5, 3}},
      {"(^ (* x (sqrt (+ 1 (* -1 (^ x 2))))) -1)", euler, true, {-0.7, 0.2, 0.9}},
      {"(^ (+ (* 2 (^ x 2)) 3) -1/2)", euler, false, {}},
      {"(^ (+ (* 2 (^ x 2)) 3) -1/2)", euler_general, true, {-2, 0, 1.5}},
      {"(^ (* (^ x 2) (sqrt (+ (* 2 (^ x 2)) 3))) -1)", euler_general, true, {-2, 0.5, 1.5}},
      {"(^ (+ 2 (* -1 (^ x 2))) -1/2)", euler_general, false, {}},
      {"(^ (+ 2 (* -1 (^ x 2))) -1/2)", euler_conic_point, true, {-1.2, 0.1, 1.3}},
      {"(^ (* x (sqrt (+ 2 (* -1 (^ x 2))))) -1)", euler_conic_point, true, {-1.2, 0.3, 1.3}},
      {"(sqrt (+ 2 (* -1 x) (* -1 (^ x 2))))", euler_conic_point, true, {-1.5, 0, 0.8}},
      {"(^ (+ 3 (* -1 (^ x 2))) -1/2)", euler_conic_point, false, {}},
      {"(^ (+ (^ x 2) (* 2 x) 1) -1/2)", euler_conic_point, false, {}},  // Δ = 0
      {"(sqrt (+ (^ x 3) 1))", euler, false, {}},
      {"(sqrt (+ x 1))", euler_conic_point, false, {}},
      {"(cbrt (+ (^ x 2) 1))", euler, false, {}},
      {"(* x (sqrt (+ x 1)))", genus0_parametrize, true, {0, 1, 4}},
      {"(^ x 3/2)", genus0_parametrize, true, {0.5, 2}},
      {"(^ (+ 1 (^ x 1/3)) -1)", genus0_parametrize, true, {0.5, 2, 8}},
      {"(sqrt (* (+ x 1) (^ (+ x -1) -1)))", genus0_parametrize, true, {-3, 1.5, 4}},
      {"(* x (^ (+ (* 2 x) 3) -1/3))", genus0_parametrize, true, {0, 1, 5}},
      {"(sqrt (+ (^ x 2) 1))", genus0_parametrize, false, {}},
      {"(* (sqrt x) (sqrt (+ x 1)))", genus0_parametrize, false, {}},
      {"(+ (sqrt x) (^ x 1/3))", genus0_parametrize, false, {}},
      {"(* (sin x) (sqrt x))", genus0_parametrize, false, {}},
      {"(* (sqrt 2) x)", genus0_parametrize, false, {}},
      {"(* (^ x 1/4) (sqrt x))", genus0_parametrize, false, {}},
      {"(sqrt (* (+ (* 2 x) 2) (^ (+ x 1) -1)))", genus0_parametrize, false, {}},  // a constant radicand
  };
  for (const auto& c : cases) {
    const ExprId f = s(c.f);
    auto r = c.route(f, x, pool, testing::production_integrator());
    if (!c.applies) {
      EXPECT_FALSE(r) << c.f;
      continue;
    }
    ASSERT_TRUE(r && *r) << c.f;
    EXPECT_FALSE(parametrize::has_placeholder((*r)->value, pool)) << c.f;
    ASSERT_EQ((*r)->steps.size(), 1u) << c.f;
    expect_antiderivative((*r)->value, f, c.points);
  }
}

TEST_F(Subst, TwoLinesAreNotOneCurve) {
  // √(x²) is |x|: the substitution √R = t − x sees only the line y = x, and
  // its antiderivative (t²/8 with t = x + √(x²)) is 0 for x < 0. The exact
  // check is not used on such a radicand, and the numeric gate sees both
  // sides, so whatever the route answers is right on both.
  const ExprId f = s("(sqrt (^ x 2))");
  auto r = parametrize::euler(f, x, pool, testing::production_integrator());
  if (r && *r) expect_antiderivative((*r)->value, f, {-2, -0.5, 0.5, 2});
}

TEST_F(Subst, UnexpressibleNestedRootSumDeclines) {
  // s = √x turns the integrand into 2s/(s⁵ − s − 1): the quintic's roots
  // cannot be written out, so the nested rational integral declines and
  // the route is not applicable; no root sum in s escapes.
  const ExprId f = s("(^ (+ (* (^ x 2) (sqrt x)) (* -1 (sqrt x)) -1) -1)");
  EXPECT_FALSE(parametrize::genus0_parametrize(f, x, pool, testing::production_integrator()));
  auto whole = core_integrate(f, x, pool, testing::production_integrator());
  if (whole) EXPECT_FALSE(parametrize::has_placeholder(whole->value, pool));
}

TEST_F(Subst, ExactCheckOverOneRoot) {
  // An arcsine over √K: its derivative's root is of (8/25)·R, carried as
  // √(8/25)·√R.
  const ExprId R = s("(+ (* -2 (^ x 2)) (* -1 x) 3)");
  const ExprId f = s("(* (+ (* 2 x) 1) (^ (sqrt (+ (* -2 (^ x 2)) (* -1 x) 3)) -1))");
  const ExprId F = s("(+ (* -1 (sqrt (+ (* -2 (^ x 2)) (* -1 x) 3))) (* 1/2 (^ (sqrt 2) -1) (asin (* (+ x 1/4) 4/5))))");
  EXPECT_TRUE(parametrize::residual_vanishes_over_root(F, f, R, x, pool));
  const ExprId wrong = s("(+ (* -1 (sqrt (+ (* -2 (^ x 2)) (* -1 x) 3))) (* 1/3 (^ (sqrt 2) -1) (asin (* (+ x 1/4) 4/5))))");
  EXPECT_FALSE(parametrize::residual_vanishes_over_root(wrong, f, R, x, pool));
  // (√(x²) + x)²/8 is right on the line y = x only: not proved.
  EXPECT_FALSE(parametrize::residual_vanishes_over_root(s("(* 1/8 (^ (+ (sqrt (^ x 2)) x) 2))"), s("(sqrt (^ x 2))"),
                                                        s("(^ x 2)"), x, pool));
}

}  // namespace
}  // namespace vantorel
