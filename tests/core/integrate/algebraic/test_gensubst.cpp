// Generator substitutions, the rationalizing substitution and the power
// pullback: the radical walks, the rewriting of one generator kind, the
// search with its attempt cap and failure texts, and the pullback's
// rewriting and probe check. Antiderivatives are checked by differentiating
// them; the nested integrations are replaced by small scripted integrators
// where a test needs to see or steer them.
#include <gtest/gtest.h>

#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/generator_subst.hpp"
#include "core/integrate/algebraic/pullback.hpp"
#include "core/integrate/algebraic/subst.hpp"
#include "test_integrator.hpp"

namespace vantorel {
namespace {

using generator_subst::GeneratorKind;

class Gensubst : public testing::IntegrandTest {
 protected:
  ExprId t = pool.symbol(generator_subst::kVariable, Domain::Real);
  ExprId u = pool.symbol("u", Domain::Real);

  // At least three points where f is finite, F′ = f there (relative 1e-8).
  void expect_antiderivative(ExprId F, ExprId f, std::initializer_list<double> points) {
    IntegrandTest::expect_antiderivative(F, f, points, 3, 1e-8);
  }
};

// ---- radical collection and u^n = l ------------------------------------------------------

TEST_F(Gensubst, CollectRadicals) {
  struct Case {
    const char* e;
    std::vector<std::pair<std::int64_t, const char*>> want;
  };
  const Case cases[] = {
      {"(* (sqrt (tan x)) (tan x))", {{2, "(tan x)"}}},
      {"(* (^ (exp x) 1/3) (sqrt (exp x)))", {{3, "(exp x)"}, {2, "(exp x)"}}},
      {"(+ (sqrt (tan x)) (sqrt (tan x)))", {{2, "(tan x)"}, {2, "(tan x)"}}},  // repeats are kept
      {"(* (sqrt (tan x)) (^ (tan x) 3/2))", {{2, "(tan x)"}, {2, "(tan x)"}}},
      {"(sqrt (sqrt (tan x)))", {{2, "(sqrt (tan x))"}}},  // the radicand is not entered
      {"(sin (cbrt (+ x 1)))", {{3, "(+ x 1)"}}},         // arguments of other calls are
      {"(* (sqrt 2) (^ 3 1/3) x)", {}},                     // roots of constants are not radicals
      {"(^ (^ x 1/4) 2)", {{4, "x"}}},                      // a base of an integer power is searched
      {"(^ x (^ (tan x) 1/2))", {}},                        // exponents never
  };
  for (const auto& c : cases) {
    std::vector<subst::Radical> got;
    subst::collect_radicals(s(c.e), x, pool, got);
    std::vector<subst::Radical> want;
    for (auto [k, r] : c.want) want.push_back({k, s(r)});
    EXPECT_EQ(got, want) << c.e;
  }
}

TEST_F(Gensubst, SubstituteRadicals) {
  struct Case {
    const char* e;
    std::int64_t n;
    const char* want;  // null: the substitution fails
  };
  const Case cases[] = {
      {"(* (sqrt (tan x)) (tan x))", 2, "(* u (^ u 2))"},
      {"(* (^ (tan x) 1/3) (sqrt (tan x)))", 6, "(* (^ u 2) (^ u 3))"},
      {"(* (^ (tan x) -3/2) 5)", 2, "(* (^ u -3) 5)"},
      {"(^ (+ 1 (cbrt (tan x))) -1)", 6, "(^ (+ 1 (^ u 2)) -1)"},
      {"(sin (tan x))", 2, nullptr},                 // the radicand under another function
      {"(* x (sqrt (tan x)))", 2, nullptr},          // the bare x
      {"(^ (tan x) 1/4)", 6, nullptr},               // 6/4 is not an integer
      {"(cbrt (tan x))", 2, nullptr},                // the index does not divide n
      {"(^ (sqrt (tan x)) x)", 2, nullptr},          // an exponent in x
      {"(* 3 (sqrt 2))", 2, "(* 3 (sqrt 2))"},       // free of x: unchanged
  };
  const ExprId l = s("(tan x)");
  for (const auto& c : cases) {
    auto got = subst::substitute_radicals(s(c.e), x, l, c.n, u, pool);
    if (!c.want) {
      EXPECT_FALSE(got) << c.e;
    } else {
      ASSERT_TRUE(got) << c.e;
      EXPECT_EQ(simp(*got), simp(s(c.want))) << c.e << " gave " << text(*got);
    }
  }
}

// ---- the power pullback -------------------------------------------------------------------

TEST_F(Gensubst, PullbackRewrite) {
  struct Case {
    const char* e;
    std::int64_t m;
    const char* h;  // null: no pullback form
    std::int64_t shift;
  };
  const Case cases[] = {
      {"(* x (sqrt (+ 1 (^ x 2))))", 2, "(sqrt (+ 1 u))", 1},
      {"(* x (sqrt (+ 1 (^ x 2))))", 3, nullptr, 0},  // 1 and x² have shifts 0 and 2
      {"(* (^ x 2) (sqrt (+ 1 (^ x 3))))", 3, "(sqrt (+ 1 u))", 2},
      {"(sqrt x)", 2, nullptr, 0},                   // x^1 under a non-integer exponent
      {"(^ x -3)", 2, "(^ u -2)", 1},                // floor toward −∞: −3 = 2·(−2) + 1
      {"(* (^ x 5) (exp (^ x 2)))", 2, "(* (^ u 2) (exp u))", 1},
  };
  for (const auto& c : cases) {
    auto form = pullback::rewrite(s(c.e), x, u, c.m, pool);
    if (!c.h) {
      EXPECT_FALSE(form) << c.e << " m=" << c.m;
      continue;
    }
    ASSERT_TRUE(form) << c.e << " m=" << c.m;
    EXPECT_EQ(form->shift, c.shift) << c.e;
    EXPECT_EQ(simp(form->h), simp(s(c.h))) << c.e << " gave " << text(form->h);
  }
  EXPECT_EQ(pullback::floor_divmod(-7, 3), (std::pair<std::int64_t, std::int64_t>(-3, 2)));
  EXPECT_EQ(pullback::floor_divmod(7, 3), (std::pair<std::int64_t, std::int64_t>(2, 1)));
}

TEST_F(Gensubst, PullbackRoute) {
  const Integrator& I = testing::production_integrator();
  for (const char* e : {"(* x (sqrt (+ 1 (^ x 4))))", "(* (^ x 3) (^ (+ 1 (^ x 8)) -1/2))",
                        "(* (^ x 2) (sqrt (+ 1 (^ x 3))))"}) {
    const ExprId f = s(e);
    auto d = pullback::power_pullback(f, x, pool, I);
    ASSERT_TRUE(d) << e;
    EXPECT_STREQ(d->steps.back().rule, "alg_power_pullback");
    expect_antiderivative(d->value, f, {0.2, 0.7, 1.3, 2.9, -0.6, -1.7});
  }
  // No root, and a root of x alone: nothing.
  EXPECT_FALSE(pullback::power_pullback(s("(* x (+ 1 (^ x 2)))"), x, pool, I));
  EXPECT_FALSE(pullback::power_pullback(s("(sqrt x)"), x, pool, I));
  // Real only for x > 5.4: no probe is usable, so nothing is accepted.
  EXPECT_FALSE(pullback::power_pullback(s("(* x (sqrt (+ (^ x 2) -30)))"), x, pool, I));
}

// An integrator whose only tier answers d/du of nothing: 7·u for every
// integrand, which is wrong for all of the ones below.
TierOutcome wrong_answer(ExprId, ExprId v, ExprPool& pool, const Integrator&) {
  return IntegrateOutcome{Derivation{{}, pool.mul({pool.integer(7), v})}};
}

TEST_F(Gensubst, PullbackRejectsAWrongCandidateAtTheProbes) {
  const Integrator liar({Tier{"liar", Tier::Stage::Main, nullptr, wrong_answer}});
  EXPECT_FALSE(pullback::power_pullback(s("(* x (sqrt (+ 1 (^ x 4))))"), x, pool, liar));
}

// ---- rewriting one generator kind --------------------------------------------------------

TEST_F(Gensubst, ReduceTable) {
  const BigRat one(BigInt(1), BigInt(1)), two(BigInt(2), BigInt(1));
  struct Case {
    const char* f;
    const char* g;
    BigRat b;
    GeneratorKind kind;
    const char* h;  // null: not applicable
    bool branch;
  };
  const Case cases[] = {
      // dx/dt = 1/cos x cancels the cos.
      {"(* (cos x) (sqrt (sin x)))", "x", one, GeneratorKind::Sin, "(sqrt t)", false},
      // An odd power of sin is left under t = cos x.
      {"(* (cos x) (sqrt (sin x)))", "x", one, GeneratorKind::Cos, nullptr, false},
      // The bare x.
      {"(* x (sqrt (sin x)))", "x", one, GeneratorKind::Sin, nullptr, false},
      {"(* x (sqrt (sin x)))", "x", one, GeneratorKind::Tan, nullptr, false},
      // e^(2x+1) = e·(e^x)² under g = x.
      {"(* (exp (+ (* 2 x) 1)) (sqrt (+ 1 (exp x))))", "x", one, GeneratorKind::Exp,
       "(* (exp 1) t (sqrt (+ 1 t)))", false},
      // Under g = 2x, e^x would be (e^(2x))^(1/2): left alone, and the rewriting fails on it.
      {"(* (exp (* 2 x)) (sqrt (+ 1 (exp x))))", "(* 2 x)", two, GeneratorKind::Exp, nullptr, false},
      // √(t²(1 − t²)) = t·√(1 − t²) up to sign: the branch fields are set.
      {"(* (cos x) (sqrt (* (^ (sin x) 2) (^ (cos x) 2))))", "x", one, GeneratorKind::Sin,
       "(* t (sqrt (+ 1 (* -1 (^ t 2)))))", true},
      // A squarefree radicand needs no normalisation.
      {"(* (cos x) (sqrt (+ 1 (* -1 (^ (sin x) 2)))))", "x", one, GeneratorKind::Sin,
       "(sqrt (+ 1 (* -1 (^ t 2))))", false},
      // Two different roots in h.
      {"(* (cos x) (sqrt (sin x)) (sqrt (+ 1 (sin x))))", "x", one, GeneratorKind::Sin, nullptr, false},
      // Real only where sin x = 1: too few agreeing grid points.
      {"(* (cos x) (sqrt (+ (sin x) -1)))", "x", one, GeneratorKind::Sin, nullptr, false},
  };
  for (const auto& c : cases) {
    const ExprId f = s(c.f);
    const ExprId e1 = simp(generator_subst::expand_tangents(f, x, pool));
    auto R = generator_subst::reduce(e1, f, x, s(c.g), c.b, c.kind, t, pool);
    if (!c.h) {
      EXPECT_FALSE(R) << c.f << " gave " << (R ? text(R->reduced) : "");
      continue;
    }
    ASSERT_TRUE(R) << c.f;
    const ExprId want = simp(pool.subs(s(c.h), {{s("t"), t}}));
    EXPECT_EQ(R->reduced, want) << c.f << " gave " << text(R->reduced) << ", want " << text(want);
    EXPECT_EQ(R->branch_ratio.has_value(), c.branch) << c.f;
    EXPECT_EQ(R->branch_sign_base.has_value(), c.branch) << c.f;
  }
}

// Every kind's dt/dx against the derivative of its t_expr, and its
// complementary square against the identity it encodes.
TEST_F(Gensubst, KindTableAgreesWithCalculus) {
  const ExprId g = s("(+ (* 3/2 x) 1/5)");
  const BigRat b(BigInt(3), BigInt(2));
  for (std::size_t k = 0; k < generator_subst::kGeneratorKinds; ++k) {
    const auto kind = static_cast<GeneratorKind>(k);
    // Under the kind's t = T(g), the integrand dt/dx reduces to h = 1.
    const ExprId f = generator_subst::dt_dx_factor(kind, g, b, 1, pool);
    auto R = generator_subst::reduce(simp(f), f, x, g, b, kind, t, pool);
    ASSERT_TRUE(R) << "kind " << k;
    auto dt = diff::diff(R->t_expr, x, pool);
    ASSERT_TRUE(dt);
    for (double p : {0.3, 1.1, -0.8}) {
      auto [ok_a, a] = gate::eval_f64(dt->value, x, pool, p);
      auto [ok_b, v] = gate::eval_f64(f, x, pool, p);
      ASSERT_TRUE(ok_a && ok_b);
      EXPECT_NEAR(a, v, 1e-12 * (1 + std::fabs(v))) << "kind " << k;
    }
  }
}

TEST_F(Gensubst, FoldSqrtMinusOneSquares) {
  EXPECT_EQ(generator_subst::fold_sqrt_minus_one_squares(s("(+ x (* 3 (^ (sqrt -1) 2)))"), pool),
            s("(+ x (* 3 -1))"));
  EXPECT_EQ(generator_subst::fold_sqrt_minus_one_squares(s("(^ (sqrt -2) 2)"), pool), s("(^ (sqrt -2) 2)"));
}

// ---- the search and the route ----------------------------------------------------------

int nested_calls = 0;
TierOutcome count_and_decline(ExprId, ExprId, ExprPool&, const Integrator&) {
  ++nested_calls;
  return IntegrateOutcome{std::unexpected(IntegrateError::not_implemented("scripted decline"))};
}
TierOutcome non_elementary(ExprId, ExprId, ExprPool&, const Integrator&) {
  return IntegrateOutcome{std::unexpected(IntegrateError::non_elementary("scripted proof"))};
}
TierOutcome root_sum(ExprId, ExprId v, ExprPool& pool, const Integrator&) {
  const ExprId z = pool.symbol("z", Domain::Complex);
  const ExprId poly = pool.add({pool.pow(z, pool.integer(5)), z, pool.integer(1)});
  return IntegrateOutcome{Derivation{{}, pool.intern(node::RootSum{poly, z, pool.func(fn::log, {pool.add({v, pool.mul({pool.integer(-1), z})})})})}};
}

TEST_F(Gensubst, NinthReductionIsNeverIntegrated) {
  nested_calls = 0;
  const Integrator counting({Tier{"count", Tier::Stage::Main, nullptr, count_and_decline}});
  const ExprId f = s("(* (cos x) (sqrt (sin x)))");
  generator_subst::Search search(f, x, t, pool, counting);
  const generator_subst::GeneratorReduction R{std::nullopt, std::nullopt, pool.func(fn::sqrt, {t}), s("(sin x)")};
  for (int i = 0; i < 12; ++i) search.attempt(R);
  EXPECT_EQ(nested_calls, 8);
  EXPECT_EQ(search.attempts(), 8u);
  EXPECT_TRUE(search.exhausted());
  ASSERT_TRUE(search.failure());
  EXPECT_NE(search.failure()->find("declined: "), std::string::npos) << *search.failure();
}

TEST_F(Gensubst, FailureTextsAndPrecedence) {
  const Integrator proof({Tier{"proof", Tier::Stage::Main, nullptr, non_elementary}});
  const Integrator sums({Tier{"sums", Tier::Stage::Main, nullptr, root_sum}});
  const Integrator declining({Tier{"count", Tier::Stage::Main, nullptr, count_and_decline}});
  auto error_text = [&](const algebraic::RouteResult& r) -> std::string {
    if (!r || *r) return "<not an error>";
    EXPECT_EQ(r->error().kind(), IntegrateError::Kind::NotImplemented);
    return r->error().text();
  };
  const ExprId f = s("(* (cos x) (sqrt (sin x)))");
  // A non-elementary verdict in t is wrapped, never passed on.
  EXPECT_EQ(error_text(generator_subst::integrate(f, x, pool, proof)).rfind(
                "generator substitution t = g(x) reduced the integrand, but the reduced integral ∫h(t) dt was "
                "reported non-elementary (scripted proof)",
                0),
            0u);
  // A root sum in t is never written back.
  EXPECT_NE(error_text(generator_subst::integrate(f, x, pool, sums)).find("needs an unevaluable RootSum"),
            std::string::npos);
  // The rationalizing substitution's error wins over the search's own (1 + u¹⁰
  // is beyond its fitted candidate).
  EXPECT_EQ(error_text(generator_subst::integrate(s("(^ (tan x) 1/5)"), x, pool, declining)),
            "rationalizing substitution u^5 = tan(x) produced a rational integrand this engine cannot integrate");
  // n is the lcm of the indices.
  EXPECT_EQ(error_text(generator_subst::integrate(s("(+ (sqrt (tan x)) (cbrt (tan x)))"), x, pool, declining)),
            "rationalizing substitution u^6 = tan(x) produced a rational integrand this engine cannot integrate");
  // Not applicable: polynomial radicands, x being the placeholder itself.
  EXPECT_FALSE(generator_subst::integrate(s("(sqrt (+ (^ x 2) 1))"), x, pool, declining));
  EXPECT_FALSE(generator_subst::integrate(pool.func(fn::sqrt, {pool.func(fn::sin, {t})}), t, pool, declining));
}

TEST_F(Gensubst, RationalizingNotApplicable) {
  const Integrator declining({Tier{"count", Tier::Stage::Main, nullptr, count_and_decline}});
  for (const char* e : {"(sqrt (+ (^ x 2) 1))", "(sqrt (sin x))", "(* (^ (tan x) 1/5) (^ (tan x) 1/7))",
                        "(sqrt (tan (^ x 2)))", "(* x (sqrt (tan x)))", "(+ (sqrt (tan x)) (sqrt (exp x)))"})
    EXPECT_FALSE(rationalize::rationalizing_substitution(s(e), x, pool, declining)) << e;
}

TEST_F(Gensubst, RationalizingCandidates) {
  // The residuals do not simplify to zero: the gate needs its box stage,
  // here with the sampled test providers.
  bounds::install_sampled_test_providers();
  struct Restore {
    ~Restore() { bounds::uninstall_providers(); }
  } restore;
  const Integrator& I = testing::production_integrator();
  const Integrator declining({Tier{"count", Tier::Stage::Main, nullptr, count_and_decline}});
  struct Case {
    const char* f;
    const Integrator* integrator;
    std::initializer_list<double> points;
  };
  const Case cases[] = {
      // 2u²/(1 − u⁴) splits over Q: the driver's exact antiderivative.
      {"(sqrt (tanh x))", &I, {0.2, 0.5, 1.1, 2.3, 3.7}},
      // 2u²/(1 + u⁴) needs a root sum over Q, so the driver has nothing
      // without one: the candidate fitted from the roots ±1/√2 ± i/√2.
      {"(sqrt (tan x))", &I, {0.1, 0.4, 0.9, 1.3, 3.3}},
      // The fitted candidate alone, with a driver that declines everything.
      {"(sqrt (tan x))", &declining, {0.1, 0.4, 0.9, 1.3, 3.3}},
      {"(* (sqrt (exp x)) (^ (+ 1 (exp x)) -1))", &declining, {-2.0, -0.5, 0.7, 2.2}},
  };
  for (const auto& c : cases) {
    const ExprId f = s(c.f);
    auto r = rationalize::rationalizing_substitution(f, x, pool, *c.integrator);
    ASSERT_TRUE(r && *r) << c.f;
    EXPECT_STREQ((*r)->steps.back().rule, "rationalizing_substitution");
    expect_antiderivative((*r)->value, f, c.points);
  }
  // Index 5: the denominator 1 + u¹⁰ is beyond the fit, and the driver
  // needs a root sum: the route's own refusal.
  auto r = rationalize::rationalizing_substitution(s("(^ (tan x) 1/5)"), x, pool, declining);
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ(r->error().text(),
            "rationalizing substitution u^5 = tan(x) produced a rational integrand this engine cannot integrate");
}

TEST_F(Gensubst, Applicability) {
  struct Case {
    const char* e;
    bool want;
  };
  const Case cases[] = {
      {"(sqrt (+ (^ x 2) 1))", false}, {"(sqrt (sin x))", true},      {"(^ (exp x) 1/3)", true},
      {"(* (sqrt 2) (sin x))", false}, {"(sin (sqrt (cos x)))", true}, {"(^ (sin x) 2)", false},
  };
  // Also at the bottom of a DAG that is 2^60 copies as a tree: each shared
  // node is looked at once.
  auto shared = [&](ExprId e) {
    for (int k = 0; k < 60; ++k) e = pool.add({e, pool.mul({s("y"), e})});
    return e;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generator_subst::has_nonpolynomial_radical(s(c.e), x, pool), c.want) << c.e;
    EXPECT_EQ(generator_subst::has_nonpolynomial_radical(shared(s(c.e)), x, pool), c.want) << c.e;
  }
  IdList args;
  generator_subst::collect_generator_args(s("(* (sin (^ x 2)) (sinh (+ x 1)) (cos 3) (exp (sin x)))"), x, pool, args);
  EXPECT_EQ(args, (IdList{s("(^ x 2)"), s("(+ x 1)"), s("(sin x)"), x}));
  const auto kinds =
      generator_subst::kinds_to_try(generator_subst::generator_names(s("(* (exp x) (sinh x) (sin x))"), x, pool));
  ASSERT_EQ(kinds.size(), 13u);
  EXPECT_EQ(kinds.front(), GeneratorKind::Tan);
  EXPECT_EQ(kinds[6], GeneratorKind::Tanh);
  EXPECT_EQ(kinds.back(), GeneratorKind::Exp);
  EXPECT_EQ(generator_subst::sample_grid().size(), 165u);
}

}  // namespace
}  // namespace vantorel
