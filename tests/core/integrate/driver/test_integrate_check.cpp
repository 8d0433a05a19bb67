// The antiderivative check: exact, numeric and failed verdicts.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/integrate/driver/check.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using engine::Verdict;

class Check : public ::testing::Test {
 protected:
  Verdict check(const char* F, const char* f) { return engine::check_antiderivative(s(F), s(f), x, pool); }
  Verdict verify(const char* F, const char* f) { return engine::verify_antiderivative(s(F), s(f), x, pool); }
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

TEST_F(Check, Verdicts) {
  struct Case {
    const char* F;
    const char* f;
    Verdict check, verify;
  };
  const Case cases[] = {
      {"(* (^ x 2) 1/2)", "x", Verdict::Exact, Verdict::Exact},
      {"(* a x)", "a", Verdict::Exact, Verdict::Exact},
      // Correct, but the simplifier does not reduce the difference to 0.
      {"(* (cos (* 2 x)) -1/4)", "(* (sin x) (cos x))", Verdict::Numeric, Verdict::Numeric},
      {"(* (^ x 2) 1/2)", "(* x 2)", Verdict::Failed, Verdict::Failed},
      // Never evaluable: every point is skipped.
      {"(f x)", "(g x)", Verdict::Failed, Verdict::Failed},
      // One parameter, sampled by its domain; verify cannot evaluate it.
      {"(* (cos (* 2 a x)) (^ (* -4 a) -1))", "(* (sin (* a x)) (cos (* a x)))", Verdict::Numeric,
       Verdict::Failed},
      {"(* (cos (* 2 n:Z x)) (^ (* -4 n:Z) -1))", "(* (sin (* n:Z x)) (cos (* n:Z x)))", Verdict::Numeric,
       Verdict::Failed},
      // Three parameters: no probing.
      {"(* (cos (* 2 a b c x)) (^ (* -4 a b c) -1))", "(* (sin (* a b c x)) (cos (* a b c x)))",
       Verdict::Failed, Verdict::Failed},
      // pi and I are not parameters.
      {"(* (cos (* 2 pi x)) (^ (* -4 pi) -1))", "(* (sin (* pi x)) (cos (* pi x)))", Verdict::Numeric,
       Verdict::Numeric},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.F, c.f), c.check) << c.F;
    EXPECT_EQ(verify(c.F, c.f), c.verify) << c.F;
  }
}

TEST_F(Check, NumericAgreementCountsAndStops) {
  // f = log(x - 3.5) is finite only at x = 3.6411: a single agreeing point.
  const ExprId f = s("(log (+ x -7/2))");
  EXPECT_EQ(engine::numeric_agreement(f, f, x, {}, pool), (std::pair<bool, unsigned>{true, 1}));
  // D infinite where f is finite: fails at once.
  auto r = engine::numeric_agreement(s("(^ (+ x -3719/10000) -1)"), s("1"), x, {}, pool);
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.second, 0u);
}

// A cancellation ends the sampled checks between points with no verdict of
// either kind; the same pair is sampled once it is cleared.
TEST_F(Check, SampledChecksStopWithoutAVerdict) {
  const ExprId F = s("(* (cos (* 2 x)) -1/4)"), f = s("(* (sin x) (cos x))");
  budget::request_cancel();
  const engine::Assessment a = engine::assess_antiderivative(F, f, x, pool);
  const auto counted = engine::numeric_agreement(f, f, x, {}, pool);
  budget::clear_cancel();
  EXPECT_EQ(a.evidence, engine::Evidence::Unchecked);
  EXPECT_EQ(counted, (std::pair<bool, unsigned>{true, 0}));
  EXPECT_EQ(engine::assess_antiderivative(F, f, x, pool).evidence, engine::Evidence::Sampled);
}

TEST_F(Check, ParametersAndSamples) {
  IdList params;
  engine::collect_check_parameters(pool.add({s("(+ (* a x) (^ b:P pi) I (sin (* c:Z x)))"), pool.pos_infinity()}),
                                   x, pool, params);
  engine::collect_check_parameters(s("(* a d)"), x, pool, params);
  EXPECT_EQ(params, (IdList{s("a"), s("b:P"), s("c:Z"), s("d")}));
  auto values = engine::parameter_sample_values({s("n:Z"), s("p:P"), s("q:N"), s("r"), s("z:C"), s("w:NZ")}, pool);
  EXPECT_EQ(values[0], (std::vector<double>{-2.0, 1.0, 3.0}));
  EXPECT_EQ(values[1], (std::vector<double>{0.6131, 1.3719, 2.8123}));
  EXPECT_EQ(values[2], values[1]);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(values[i], (std::vector<double>{-1.7231, 0.6131, 2.8123}));
}

}  // namespace
}  // namespace vantorel
