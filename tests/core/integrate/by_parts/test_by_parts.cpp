// Integration by parts: the normal forms as tables, the LIATE classes and
// split order, the structural free test, the polynomial degree, and the
// tier's decline inside another attempt.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"
#include "core/startup/startup.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

class ByParts : public ::testing::Test {
 protected:
  void SetUp() override { startup::install_hooks(); }
  std::string show(ExprId e) { return fmt::format("{}", ExprDisplay{pool, e}); }
  ExprId simp(ExprId e) { return rules::simplify(e, pool).value; }
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  const Integrator& production = testing::production_integrator();
};

TEST_F(ByParts, NormalizePowers) {
  const std::pair<const char*, const char*> cases[] = {
      {"(^ (sqrt (+ x 1)) 5)", "(* (^ (+ x 1) 2) (^ (sqrt (+ x 1)) 1))"},
      {"(^ (sqrt x) -3)", "(* (^ x -1) (^ (sqrt x) -1))"},
      {"(^ (sqrt x) 4)", "(^ x 2)"},
      {"(^ (*! 2 x) 3)", "(* (^ 2 3) (^ x 3))"},
      {"(^ (^ x 2) 3)", "(^ x 6)"},
      {"(^ (^ x 2) 1/2)", "(^ (^ x 2) 1/2)"},
      {"(^ (sqrt x) 1)", "(^ (sqrt x) 1)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(show(by_parts::normalize_powers(s(in), pool)), show(s(out))) << in;
}

TEST_F(ByParts, MergeSqrtFactors) {
  EXPECT_FALSE(by_parts::merge_sqrt_factors(s("(* y (sqrt x))"), x, pool));
  auto merged = by_parts::merge_sqrt_factors(s("(* y (sqrt x) (sqrt (+ (^ x 2) 1)))"), x, pool);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, simp(s("(* y (sqrt (+ (^ x 3) x)))")));
  // Two radicands negative at once: √(x − 1)·√(x + 1) = −√(x² − 1) for
  // x < −1, and √x·√(x + 1) = −√(x² + x) there too. Not merged.
  for (const char* kept : {"(* (sqrt (+ x -1)) (sqrt (+ x 1)))", "(* (sqrt x) (sqrt (+ x 1)))",
                           "(* (^ (sqrt (+ x -1)) -1) (^ (sqrt (+ x 1)) -1))", "(* (^ (sqrt (+ x -2)) 2) (sqrt x))"})
    EXPECT_FALSE(by_parts::merge_sqrt_factors(s(kept), x, pool)) << kept;
  // √(1 − x)·√(1 + x): never both negative.
  EXPECT_TRUE(by_parts::merge_sqrt_factors(s("(* (sqrt (+ 1 (* -1 x))) (sqrt (+ x 1)))"), x, pool));
  // √(x²)·√(x + 1) = |x|·√(x + 1): x is not pulled out; x⁴ comes out as x².
  auto kept = by_parts::merge_sqrt_factors(s("(* (sqrt (^ x 2)) (sqrt (+ x 1)))"), x, pool);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, simp(s("(sqrt (+ (^ x 3) (^ x 2)))")));
  auto pulled = by_parts::merge_sqrt_factors(s("(* (sqrt (^ x 4)) (sqrt (+ x 1)))"), x, pool);
  ASSERT_TRUE(pulled);
  EXPECT_EQ(*pulled, simp(s("(* (^ x 2) (sqrt (+ x 1)))")));
}

TEST_F(ByParts, SquarePart) {
  auto sp = by_parts::square_part(s("(+ (* 4 (^ x 3)) (* 4 (^ x 2)))"), x, pool);
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->first, x);
  EXPECT_EQ(sp->second, simp(s("(* 4 (+ x 1))")));
  for (const char* none : {"(+ (^ x 2) 1)", "(+ x 3)", "(+ (^ x 2) (* 2.5 x))"})
    EXPECT_FALSE(by_parts::square_part(s(none), x, pool)) << none;
  EXPECT_EQ(by_parts::extract_square_factors(s("(sqrt (* 9 (^ x 3)))"), x, pool), s("(* x (sqrt (* 9 x)))"));
}

TEST_F(ByParts, RationalizeDenominators) {
  const ExprId r = by_parts::rationalize_denominators(s("(^ (+ 1 (sqrt x)) -1)"), pool);
  EXPECT_EQ(r, s("(^ (* (+ 1 (* -1 (* 1) (sqrt x))) (^ (+ 1 (* -1 x)) -1)) 1)")) << show(r);
  // Two different roots, or the root twice as separate factors: unchanged.
  for (const char* same : {"(^ (+ (sqrt x) (sqrt (+ x 1))) -1)", "(^ (+ 1 (*! (sqrt x) (sqrt x))) -1)"})
    EXPECT_EQ(by_parts::rationalize_denominators(s(same), pool), s(same)) << same;
}

TEST_F(ByParts, CombineLikeTermsAndCoefficients) {
  const std::pair<const char*, const char*> cases[] = {
      {"(+ (* 2 x y) (* 3 x y))", "(* 5 x y)"},
      {"(+! x (* -1 x))", "0"},
      {"(+! 3 1/2)", "7/2"},
      {"(+ (* 2.5 x) x)", "(+ (* 2.5 x) x)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(show(by_parts::combine_like_terms(s(in), pool)), show(s(out))) << in;
  auto [c, rest] = by_parts::split_coefficient(s("(* 3/4 x 2.5)"), pool);
  EXPECT_EQ(c.to_string(), "3/4");
  EXPECT_EQ(rest, s("(* x 2.5)"));
}

TEST_F(ByParts, SqrtSplitsAndCollections) {
  // √(x/(x+1)) splits as √x/√(x+1); both sign choices agree where real.
  const ExprId split = by_parts::split_sqrt_quotients(s("(sqrt (* x (^ (+ x 1) -1)))"), x, pool);
  EXPECT_EQ(by_parts::collect_sqrts(split, pool).size(), 2u) << show(split);
  // √x with a denominator 1 stays.
  EXPECT_EQ(by_parts::split_sqrt_quotients(s("(sqrt x)"), x, pool), s("(sqrt x)"));
  // A point where a root is not real is skipped, not a mismatch.
  auto [agrees, points] = by_parts::sqrt_split_agreement(s("(* x (^ (+ x 1) -1))"), x, s("(+ x 1)"), x, pool);
  EXPECT_TRUE(agrees);
  EXPECT_GT(points, 0u);
  EXPECT_LT(points, 10u);
  EXPECT_EQ(by_parts::collect_sqrts(s("(+ (sqrt (+ x (sqrt x))) (sqrt 2))"), pool).size(), 2u);
  EXPECT_EQ(by_parts::collect_dependent_sqrts(s("(+ (sqrt (+ x (sqrt x))) (sqrt 2))"), x, pool).size(), 2u);
}

TEST_F(ByParts, DegreeInVar) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"(* 3 (^ x 2))", 2},    {"(+ x (^ x 4))", 4},         {"(* (^ x 3) (^ (+ x 1) 2))", std::nullopt},
      {"(^ x -1)", std::nullopt}, {"(sqrt x)", std::nullopt}, {"(^ 2 x)", 0},
      {"y", 0},                {"(^ x 4294967295)", 4294967295u}, {"(^ x 4294967296)", std::nullopt},
  };
  for (const auto& [e, d] : cases) EXPECT_EQ(by_parts::degree_in_var(s(e), x, pool), d) << e;
}

TEST_F(ByParts, LiateClassesAndSplitOrder) {
  using L = by_parts::LiateClass;
  const std::pair<const char*, L> classes[] = {
      {"(sqrt (log x))", L::Log},  {"(^ 2 x)", L::Exponential}, {"(exp x)", L::Exponential},
      {"(^ x x)", L::Algebraic},   {"(erf x)", L::Other},       {"(asinh x)", L::InverseTrig},
      {"(coth x)", L::Trig},       {"(sech x)", L::Other},      {"(* 3 (log x))", L::Log},
  };
  for (const auto& [e, c] : classes) EXPECT_EQ(by_parts::liate_class(s(e), x, pool), c) << e;

  auto splits = by_parts::candidate_splits(s("(* (^ x 2) (atan x) (exp x))"), x, pool);
  ASSERT_EQ(splits.size(), 3u);
  EXPECT_EQ(splits[0].cls, L::InverseTrig);
  EXPECT_EQ(splits[0].dv, pool.mul({s("(^ x 2)"), s("(exp x)")}));
  EXPECT_EQ(splits[1].cls, L::Algebraic);
  EXPECT_EQ(splits[2].cls, L::Exponential);
  auto xe = by_parts::candidate_splits(s("(* x (exp x))"), x, pool);
  ASSERT_EQ(xe.size(), 2u);
  EXPECT_EQ(xe[0].u, x);
  auto whole = by_parts::candidate_splits(s("(* 3 (log x))"), x, pool);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].whole);
  EXPECT_EQ(whole[0].cls, L::Log);
}

TEST_F(ByParts, OwnFreeTestTreatsOpaqueNodesAsDependent) {
  // Unlike the driver's memoised test, a Piecewise, predicate, quantifier or
  // BigO is never free of x here, whatever it holds.
  const ExprId y = s("y");
  const ExprId opaque[] = {pool.piecewise({{pool.gt(y, pool.integer(0)), y}}, pool.integer(0)), pool.gt(y, y),
                           pool.forall(y, pool.gt(y, pool.integer(0))), pool.big_o(y)};
  for (ExprId e : opaque) {
    EXPECT_FALSE(by_parts::is_free_of_var(e, x, pool)) << show(e);
    EXPECT_TRUE(engine::is_free_of_var_hashed(e, x, pool)) << show(e);
  }
  EXPECT_TRUE(by_parts::is_free_of_var(s("(sin (* y 2))"), x, pool));
  EXPECT_TRUE(by_parts::contains(s("(* 2 (sqrt x))"), s("(sqrt x)"), pool));
}

TEST_F(ByParts, TierResultsStepAndNestedDecline) {
  std::vector<RewriteStep> steps;
  const ExprId f = s("(* (log x) (sin x))");
  auto F = by_parts::integrate_by_parts_tier(f, x, pool, steps, production);
  ASSERT_TRUE(F);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rule, std::string("int_by_parts"));
  EXPECT_EQ(steps[0].before, f);
  EXPECT_NE(engine::check_antiderivative(*F, f, x, pool), engine::Verdict::Failed);
  // x and constants are the earlier tiers' business.
  for (const char* declined : {"x", "(* 3 y)"})
    EXPECT_FALSE(by_parts::integrate_by_parts_tier(s(declined), x, pool, steps, production)) << declined;

  // A driver call made while an attempt runs declines this tier: the Risch
  // tier, made to apply to the chain's driver call on exp(x), tries the
  // by-parts tier from inside with the integrator it was given.
  static int nested = 0, nested_declined = 0;
  const Integrator probing = production.with_applies("risch", [](ExprId, ExprId, const ExprPool&, const Integrator&) {
    return true;
  }).with_run(
      "risch", [](ExprId g, ExprId var, ExprPool& p, const Integrator& integrator) -> TierOutcome {
        std::vector<RewriteStep> inner;
        ++nested;
        if (!by_parts::integrate_by_parts_tier(g, var, p, inner, integrator)) ++nested_declined;
        return std::unexpected(IntegrateError::not_implemented("toy"));
      });
  steps.clear();
  auto G = by_parts::integrate_by_parts_tier(s("(* x (exp x))"), x, pool, steps, probing);
  EXPECT_TRUE(G);
  EXPECT_GT(nested, 0);
  EXPECT_EQ(nested_declined, nested);
  // The caller's integrator is not nested.
  EXPECT_TRUE(by_parts::integrate_by_parts_tier(s("(log x)"), x, pool, steps, production));
}

}  // namespace
}  // namespace vantorel
