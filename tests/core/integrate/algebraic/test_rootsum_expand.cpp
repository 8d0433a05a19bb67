// Root sums written out: root lists of polynomials, square roots of
// rationals, and expansions checked against the sum over the roots in
// complex double precision; plus the rational integrator's rule on root
// sums under a parametrising route once the expander is installed.
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/check.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;
using C = std::complex<double>;

class RootsumExpand : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x"), t = s("t");
  std::string show(ExprId e) { return to_text(pool, e); }
  ExprId simp(const char* e) { return rules::simplify(s(e), pool).value; }
};

TEST_F(RootsumExpand, RootLists) {
  using namespace rootsum_expand;
  // t⁴ − 5t² + 4: the root 1, then −1 of the deflated cubic, then t² − 4.
  auto roots = expressible_roots(P({4, 0, -5, 0, 1}), pool);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 3u);
  const auto* pair = std::get_if<QuadraticPair>(&(*roots)[0]);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->b, s("0"));
  EXPECT_EQ(pair->c, s("-4"));
  EXPECT_EQ(pair->disc, s("16"));
  EXPECT_EQ(std::get<Explicit>((*roots)[1]).value, s("-1"));
  EXPECT_EQ(std::get<Explicit>((*roots)[2]).value, s("1"));
  // t⁴ + 1: two conjugate pairs t² ∓ √2·t + 1.
  auto quartic = expressible_roots(P({1, 0, 0, 0, 1}), pool);
  ASSERT_TRUE(quartic);
  ASSERT_EQ(quartic->size(), 2u);
  for (const auto& r : *quartic) {
    const auto& qp = std::get<QuadraticPair>(r);
    EXPECT_EQ(qp.c, s("1"));
    EXPECT_EQ(gate::eval_f64(qp.disc, x, pool, 0).second, -2.0);
  }
  // No constant term, a cubic without rational roots, a quintic: refused.
  for (const QPoly& p : {P({0, -1, 0, 1}), P({-2, 0, 0, 1}), P({3, 1, 0, 0, 0, 1})})
    EXPECT_FALSE(expressible_roots(p, pool));
  // Constant term beyond the divisor search: no candidates, so refused.
  EXPECT_FALSE(expressible_roots(P({-4099 * 2, 0, 0, 1}), pool));
  EXPECT_TRUE(expressible_roots(P({-8, 0, 0, 1}), pool));
}

TEST_F(RootsumExpand, SquareRootsOfRationals) {
  using rootsum_expand::sqrt_rational;
  const struct {
    BigRat r;
    const char* expected;
  } cases[] = {{q(8), "(* 2 (sqrt 2))"}, {q(1, 8), "(* 1/4 (sqrt 2))"}, {q(4, 9), "2/3"}, {q(-3), "(sqrt -3)"}};
  for (const auto& c : cases) EXPECT_EQ(sqrt_rational(c.r, pool), s(c.expected)) << c.expected;
}

TEST_F(RootsumExpand, ExpansionsAgreeWithTheSumOverTheRoots) {
  // (polynomial in t, body in t and x, roots as complex doubles)
  const double r2 = std::numbers::sqrt2 / 2, sq2 = std::numbers::sqrt2;
  using Body = C (*)(C, double);
  const Body t_log_minus = [](C r, double xv) { return r * std::log(xv - r); };
  const struct {
    const char* poly;
    const char* body;
    Body value;
    std::vector<C> roots;
  } cases[] = {
      {"(+ t -3)", "(log (+ x (* -1 t)))", [](C r, double xv) { return std::log(xv - r); }, {3}},
      {"(+ (^ t 2) -2)", "(* t (log (+ x (* -1 t))))", t_log_minus, {sq2, -sq2}},
      {"(+ (^ t 2) 1)", "(* t (log (+ x (* -1 t))))", t_log_minus, {C(0, 1), C(0, -1)}},
      {"(+ (^ t 2) (* -2 t) 1)", "(* t (log (+ x t)))", [](C r, double xv) { return r * std::log(xv + r); }, {1, 1}},
      {"(+ (^ t 4) 1)", "(* t (log (+ x (* -1 t))))", t_log_minus,
       {C(r2, r2), C(r2, -r2), C(-r2, r2), C(-r2, -r2)}},
      {"(+ (^ t 4) (* -5 (^ t 2)) 4)", "(* (^ t 3) (log (+ x t)))",
       [](C r, double xv) { return r * r * r * std::log(xv + r); }, {1, -1, 2, -2}},
      {"(+ (^ t 3) (* -1 (^ t 2)) t -1)", "(^ (+ x t) -2)",
       [](C r, double xv) { return 1.0 / ((xv + r) * (xv + r)); }, {1, C(0, 1), C(0, -1)}},
  };
  for (const auto& c : cases) {
    const ExprId rs = pool.intern(node::RootSum{s(c.poly), t, s(c.body)});
    auto e = rootsum_expand::expand(rs, pool);
    ASSERT_TRUE(e) << c.poly;
    // The logarithms of a conjugate pair take continuous arguments, off the
    // principal ones by a constant: the increments must agree.
    C expected[2];
    double got[2];
    for (int i = 0; i < 2; ++i) {
      const double xv = i == 0 ? 3.7 : 5.25;
      expected[i] = 0;
      for (C r : c.roots) expected[i] += c.value(r, xv);
      auto [ok, v] = gate::eval_f64(*e, x, pool, xv);
      ASSERT_TRUE(ok) << show(*e);
      got[i] = v;
      EXPECT_NEAR(expected[i].imag(), 0, 1e-9);
    }
    const C step = expected[1] - expected[0];
    EXPECT_NEAR(got[1] - got[0], step.real(), 1e-9 * (1 + std::abs(step))) << c.poly << " " << show(*e);
  }
}

TEST_F(RootsumExpand, RefusalsAndPassThrough) {
  const ExprId plain = s("(+ x (log x))");
  EXPECT_EQ(rootsum_expand::expand(plain, pool), plain);
  auto rs = [&](const char* p, ExprId body) { return pool.intern(node::RootSum{s(p), t, body}); };
  // An irreducible cubic, a nested root sum, an exponent beyond ±64 at a
  // conjugate pair, a function other than log at a conjugate pair.
  EXPECT_FALSE(rootsum_expand::expand(rs("(+ (^ t 3) -2)", s("(log (+ x t))")), pool));
  EXPECT_FALSE(rootsum_expand::expand(rs("(+ t -1)", rs("(+ t -2)", s("t"))), pool));
  EXPECT_FALSE(rootsum_expand::expand(rs("(+ (^ t 2) 1)", s("(^ (+ x t) 65)")), pool));
  EXPECT_FALSE(rootsum_expand::expand(rs("(+ (^ t 2) 1)", s("(sin (+ x t))")), pool));
  EXPECT_TRUE(rootsum_expand::expand(rs("(+ (^ t 2) 1)", s("(^ (+ x t) 64)")), pool));
}

TEST_F(RootsumExpand, Normalisers) {
  using namespace rootsum_expand;
  EXPECT_EQ(fold_sqrt_powers(s("(^ (sqrt x) 4)"), pool), s("(^ x 2)"));
  EXPECT_EQ(fold_sqrt_powers(s("(^ (sqrt x) 3)"), pool), s("(* x (sqrt x))"));
  EXPECT_EQ(fold_sqrt_powers(s("(^ (sqrt x) -3)"), pool), s("(* (^ x -2) (sqrt x))"));
  EXPECT_EQ(collect_like_terms(s("(+! (* 2 x) (* 3 x))"), pool), s("(* 5 x)"));
  EXPECT_EQ(collect_like_terms(s("(+! (* 2 x) (* -2 x))"), pool), s("0"));
}

TEST_F(RootsumExpand, RationalIntegratorUnderAParametrisingRoute) {
  // With the expander as the judge (the production integrator's service),
  // a nested rational integral returns a root sum whose roots can be
  // written out, and still holds back one over an irreducible quintic;
  // without a judge it returns none.
  const RootSumRule judged{RootSums::WhenExpressible, &rootsum_expand::has_expressible_roots};
  EXPECT_TRUE(rootsum_expand::has_expressible_roots(P({4, 0, -5, 0, 1}), pool));
  EXPECT_FALSE(rootsum_expand::has_expressible_roots(P({3, 1, 0, 0, 0, 1}), pool));
  const ExprId quintic = s("(^ (+ (^ x 5) x 3) -1)");
  EXPECT_TRUE(rational_integrate::integrate_rational(quintic, x, pool, RootSums::Allowed));
  EXPECT_FALSE(rational_integrate::integrate_rational(quintic, x, pool, judged));
  const ExprId quartic = s("(^ (+ (^ x 4) 1) -1)");
  EXPECT_FALSE(rational_integrate::integrate_rational(quartic, x, pool, RootSums::WhenExpressible));
  auto F = rational_integrate::integrate_rational(quartic, x, pool, judged);
  ASSERT_TRUE(F);
  ASSERT_TRUE(pool.node(*F).is<node::RootSum>()) << show(*F);
  auto E = rootsum_expand::expand(*F, pool);
  ASSERT_TRUE(E);
  EXPECT_NE(engine::verify_antiderivative(*E, quartic, x, pool), engine::Verdict::Failed) << show(*E);
}

}  // namespace
}  // namespace vantorel
