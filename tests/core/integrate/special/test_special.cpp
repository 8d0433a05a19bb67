// Special-function antiderivatives: which family answers, the cases that give
// no candidate, the pieces of the search, and the cap on expansion orders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/special/special.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"
#include "core/startup/startup.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

// Feeds integrands written as s-expressions to the special-function search and checks which
// function answers, when nothing comes back, and what the helper steps return. The search tests go
// through find, which keeps the candidate and checks its verdict, while the tier test enters one
// level higher, with an error that the search may replace. Expected and actual expressions are
// built in the same pool, so most results are compared by id. The pool must be declared before the
// parser and x, which are built from it.
class Special : public ::testing::Test {
 protected:
  // Runs before each test, so install_hooks is called many times in one process.
  void SetUp() override { startup::install_hooks(); }
  std::string show(ExprId e) { return fmt::format("{}", ExprDisplay{pool, e}); }
  // A Failed verdict is reported but does not stop the test: the candidate is still returned for
  // the caller's own checks.
  std::optional<ExprId> find(const char* f) {
    auto r = special::find_special_antiderivative(s(f), x, pool);
    if (!r) return std::nullopt;
    EXPECT_NE(r->second, engine::Verdict::Failed);
    return r->first;
  }
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  const Integrator& production = testing::production_integrator();
};

TEST_F(Special, FamiliesAnswerWithTheirFunction) {
  // The symbol y:P counts as positive, which the erf case needs: the same integrand with a plain y
  // is among the refusals in NoCandidate.
  const std::pair<const char*, const char*> cases[] = {
      {"(* (exp (* 2 x)) (^ x -1))", "Ei"},         {"(* (exp (+ (* 2 x) 1)) (^ x -1))", "Ei"},
      {"(* (exp (+ x 1)) (^ (+ x 1) -1))", "Ei"},   {"(* (exp x) (^ x -3))", "Ei"},
      {"(^ (log (+ (* 2 x) 1)) -1)", "li"},         {"(exp (* -1 (^ x 2)))", "erf"},
      {"(exp (* -1 y:P (^ x 2)))", "erf"},          {"(exp (* -1 pi (^ x 2)))", "erf"},
      {"(* (^ x 2) (exp (* -1 (^ x 2))))", "erf"},  {"(sin (* 3 (^ x 2)))", "fresnels"},
      {"(sin (* -3 (^ x 2)))", "fresnels"},         {"(cos (* -3 (^ x 2)))", "fresnelc"},
      {"(* (log x) (^ (+ x 1) -1))", "dilog"},      {"(* (sinh x) (^ x -2))", "Chi"},
  };
  for (const auto& [f, name] : cases) {
    auto F = find(f);
    ASSERT_TRUE(F) << f;
    // The bracket stops a match on a longer name: "erf(" does not occur in "erfc(".
    EXPECT_NE(show(*F).find(std::string(name) + "("), std::string::npos) << f << " → " << show(*F);
  }
  // π is a positive constant: exp(−π·x²) takes the exact family, no 53-bit floats.
  EXPECT_EQ(show(*find("(exp (* -1 pi (^ x 2)))")).find('.'), std::string::npos);
  // A constant factor stays the first factor of the candidate.
  EXPECT_EQ(*find("(* 3 (exp x) (^ x -1))"), rules::simplify(s("(* 3 (Ei x))"), pool).value);
}

TEST_F(Special, NoCandidate) {
  // Some of these are elementary: x·exp(−x²) integrates to −exp(−x²)/2 and log(x)/x to log(x)²/2.
  // In exp(−y·x²) the sign of y is unknown.
  for (const char* f : {"(* (sin x) (^ (+ x 1) -1))", "(exp (* -1 y (^ x 2)))", "(* x (exp (* -1 (^ x 2))))",
                        "(* (^ x 3) (exp (* -1 (^ x 2))))", "(sin (+ (^ x 2) 1))", "(* (log x) (^ x -1))",
                        "(* (exp x) (sin x) (^ x -1))", "(exp (^ x 2))"})
    EXPECT_FALSE(find(f)) << f;
}

TEST_F(Special, HugeOrdersGiveNoCandidatePromptly) {
  // The expansion is k − 1 levels deep: beyond the cap it is not built at all.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(find("(* (exp x) (^ x -200000))"));
  // The exponent is even, like the x² case that gives erf, and exceeds 2^31 − 1, so it does not
  // fit a signed 32-bit integer.
  EXPECT_FALSE(find("(* (^ x 4000000000) (exp (* -1 (^ x 2))))"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A moderate order must still be answered, so the cap cannot be lowered freely.
  EXPECT_TRUE(find("(* (exp x) (^ x -64))"));
  EXPECT_FALSE(special::reciprocal_power_expansion("exp", x, special::kMaxExpansionOrder + 1, pool));
  // Integration by parts lowers a Gaussian moment by two powers at a time, so + 2 is the next
  // order with the cap's parity.
  EXPECT_FALSE(special::gaussian_moment(special::kMaxExpansionOrder + 2, x, x, x, x, pool));
}

TEST_F(Special, Pieces) {
  // −3(x + 1)² = −3x² − 6x − 3, so the square has to be expanded before the coefficients can be
  // read.
  auto q = special::quadratic_coefficients(s("(* -3 (^ (+ x 1) 2))"), x, pool);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->p2, s("-3"));
  EXPECT_EQ(q->p1, s("-6"));
  EXPECT_EQ(q->p0, s("-3"));
  EXPECT_FALSE(special::quadratic_coefficients(s("(+ x 1)"), x, pool));
  EXPECT_FALSE(special::quadratic_coefficients(s("(^ x 3)"), x, pool));

  // Factors free of x go to c, here 2·y; exp(x) and x^−1 stay in D.
  auto [c, D] = special::split_constant_factor(s("(* 2 y (exp x) (^ x -1))"), x, pool);
  EXPECT_EQ(c, pool.mul({s("2"), s("y")}));
  EXPECT_EQ(D.size(), 2u);

  for (const char* pos : {"3/2", "y:P", "(exp y)", "(sqrt 2)", "(+ 1 (^ y:P 3))", "(* 2.5 y:P)", "pi"})
    EXPECT_TRUE(special::is_provably_positive(s(pos), pool)) << pos;
  // A plain y may be zero or negative, so 1 + y and √y prove nothing, whereas exp(y) above is
  // positive for any real y.
  for (const char* no : {"y", "-1", "(+ 1 y)", "(sqrt y)"})
    EXPECT_FALSE(special::is_provably_positive(s(no), pool)) << no;

  EXPECT_NEAR(*special::finite_constant_value(s("(* 2 pi)"), pool), 6.283185307179586, 1e-15);
  EXPECT_FALSE(special::finite_constant_value(s("y"), pool));
  // The constants are gathered around the power: π·(−1/3) ≈ −1.0472, with exponent 2.
  auto m = special::numeric_monomial(s("(* pi -1/3 (^ x 2))"), x, pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->second, 2);
  EXPECT_NEAR(m->first, -1.0471975511965976, 1e-15);
}

TEST_F(Special, TierKeepsOtherErrorsAndReplacesNonElementary) {
  const ExprId f = s("(* (sin x) (^ x -1))");
  // sin(x)/x does have a special-function answer, as the second call shows, so it is the kind of
  // the error that decides here.
  auto kept = engine::special_function_tier(IntegrateError::division_by_zero(), f, x, pool, production);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().kind(), IntegrateError::Kind::DivisionByZero);
  auto replaced = engine::special_function_tier(IntegrateError::non_elementary("note"), f, x, pool, production);
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->steps.size(), 1u);
  EXPECT_EQ(replaced->steps[0].rule, std::string("special_function_integral"));
  // When the search finds nothing, the incoming error is returned with its note intact.
  auto unchanged = engine::special_function_tier(IntegrateError::non_elementary("note"), s("(exp (^ x 2))"), x, pool,
                                                 production);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error(), IntegrateError::non_elementary("note"));
}

}  // namespace
}  // namespace vantorel
