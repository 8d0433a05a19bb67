// The ODE solving context: constants and roll-back, assumption signs, the
// error codes chosen by message prefix, quadrature with fallback forms, and
// the gate's table of edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/dsolve/verify.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using namespace dsolve;

TEST(DsolveContext, ConstantsAvoidEquationSymbolsAndRollBack) {
  ExprPool pool;
  testing::Sexpr s{pool};
  ConstantSupply supply = ConstantSupply::for_equation(s("(+ C1 y x)"), pool);
  EXPECT_EQ(to_text(pool, fresh_constant(supply, pool)), "C2");
  const std::uint32_t next = supply.next;
  const std::size_t len = supply.names.size();
  EXPECT_EQ(to_text(pool, fresh_constant(supply, pool)), "C3");
  EXPECT_EQ(to_text(pool, fresh_constant(supply, pool)), "C4");
  truncate_attempt(supply, next, len);
  EXPECT_EQ(to_text(pool, fresh_constant(supply, pool)), "C3");
  EXPECT_EQ(supply.names, (std::vector<std::string>{"C2", "C3"}));
}

TEST(DsolveContext, AssumedSignUpToANumericFactor) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId a = s("a");
  const std::vector<SideCondition> positive{SideCondition::positive(a)}, nonzero{SideCondition::non_zero(a)};
  struct Case {
    const char* e;
    const std::vector<SideCondition>* facts;
    AssumedSign sign;
  };
  const Case cases[] = {
      {"(* -2 a)", &positive, AssumedSign::Negative}, {"(* 3/2 a)", &positive, AssumedSign::Positive},
      {"a", &nonzero, AssumedSign::NonZero},          {"(* a b)", &positive, AssumedSign::Unknown},
      {"a", nullptr, AssumedSign::Unknown},
  };
  for (const Case& c : cases) {
    DsolveContext ctx;
    if (c.facts) ctx.assumptions = *c.facts;
    EXPECT_EQ(ctx.assumed_sign(s(c.e), pool), c.sign) << c.e;
  }
  DsolveContext ctx;
  ctx.add_note("n");
  ctx.add_note("n");
  ctx.add_nonzero(a);
  ctx.add_nonzero(a);
  EXPECT_EQ(ctx.notes.size(), 1u);
  EXPECT_EQ(ctx.side_conditions.size(), 1u);
}

TEST(DsolveError, CodesAndDisplaysByMessagePrefix) {
  struct Case {
    DsolveError error;
    const char* display;
    const char* code;
  };
  const Case cases[] = {
      {dsolve_error::Unsupported{"required quadrature did not close: ∫ f"}, "dsolve: required quadrature did not close: ∫ f",
       "E-ODE-013"},
      {dsolve_error::Unsupported{"no particular solution available: "}, "dsolve: no particular solution available: ",
       "E-ODE-014"},
      {dsolve_error::Unsupported{"required integral did not close: g"},
       "dsolve: unsupported ODE: required integral did not close: g", "E-ODE-010"},
      {dsolve_error::VerificationFailed{"r"}, "dsolve: candidate failed verification: r", "E-ODE-011"},
      {dsolve_error::Differentiation{"d"}, "dsolve: differentiation error: d", "E-ODE-012"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.code(), c.code) << c.display;
    EXPECT_FALSE(c.error.remediation().empty());
  }
}

// A one-tier integrator that integrates sums only (to 42) and counts its calls.
std::map<ExprId, int> g_calls;
TierOutcome sums_only(ExprId f, ExprId, ExprPool& pool, const Integrator&) {
  ++g_calls[f];
  if (pool.kind(f) == ExprKind::Add) return Derivation{{}, pool.integer(42)};
  return std::unexpected(IntegrateError::not_implemented("not a sum"));
}

TEST(DsolveQuadrature, FallbackFormsAndErrors) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const Integrator sums({Tier{"sums", Tier::Stage::Main, nullptr, sums_only}});
  const ExprId product = s("(* (+ x 1) (+ x -1))"), x = s("x");
  g_calls.clear();
  const ExprId twice[] = {product, product};
  auto r = integrate_quadrature(twice, x, pool, sums);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, pool.integer(42));  // the expanded form's antiderivative
  EXPECT_EQ(g_calls[product], 1);   // the repeated id is tried once
  auto none = integrate_quadrature({}, x, pool, sums);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().detail(), "required integral did not close: no candidate form");
  EXPECT_EQ(none.error().code(), "E-ODE-010");
  const ExprId lone[] = {x};
  auto failed = integrate_quadrature(lone, x, pool, sums);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().detail().starts_with("required integral did not close: integrate: ")) << failed.error().detail();
  // The production integrator on a plain integrand.
  const ExprId square[] = {s("(^ x 2)")};
  auto cube = integrate_quadrature(square, x, pool, testing::production_integrator());
  ASSERT_TRUE(cube);
  EXPECT_EQ(*cube, simplify_light(s("(* 1/3 (^ x 3))"), pool));
}

TEST(DsolveFold, ExpOfLogsBecomesPowers) {
  ExprPool pool;
  testing::Sexpr s{pool};
  EXPECT_EQ(exp_fold_logs(s("(* 2 (log x))"), pool), simplify_light(s("(^ x 2)"), pool));
  EXPECT_EQ(to_text(pool, exp_fold_logs(s("(+ (log x) x)"), pool)), to_text(pool, simplify_light(s("(* x (exp x))"), pool)));
  EXPECT_EQ(to_text(pool, exp_fold_logs(s("y"), pool)), to_text(pool, simplify_light(s("(exp y)"), pool)));
}

class Gate : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  // y' + y = 0 and y'' + y = 0.
  ScalarOde first{{s("yp")}, s("x"), s("y"), s("(+ yp y)")};
  ScalarOde second{{s("yp"), s("ypp")}, s("x"), s("y"), s("(+ ypp y)")};
  Result<verify::Verdict> check(const ScalarOde& ode, const char* candidate, IdList constants = {}) {
    return verify::verify_solution(ode, s(candidate), constants, pool);
  }
};

TEST_F(Gate, ProvedSampledAndRefused) {
  // Proved: the residual simplifies to zero without sampling.
  auto proved = check(first, "(* C1 (exp (* -1 x)))", {s("C1")});
  ASSERT_TRUE(proved);
  EXPECT_EQ(*proved, verify::Verdict::Proved);
  // A wrong candidate is refused with the real-pass counts.
  auto wrong = check(second, "(* C1 (sin (* 2 x)))", {s("C1")});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code(), "E-ODE-011");
  EXPECT_NE(wrong.error().detail().find("residual did not reduce to zero (samples: 0 agreeing, 15 disagreeing"),
            std::string::npos)
      << wrong.error().detail();
  // erf is sampled through the primitive registry: a wrong candidate with it
  // is refused by the samples, not for want of a value.
  auto erf = check(first, "(erf x)");
  ASSERT_FALSE(erf);
  EXPECT_NE(erf.error().detail().find("disagreeing"), std::string::npos) << erf.error().detail();
}

TEST_F(Gate, NearMissesAreRefusedAtEverySize) {
  // y = C1·e^(−x) + ε·g leaves a residual ε·(g + g′): below the double
  // tolerance for small ε, yet never zero. Decided in balls, every size is refused.
  for (const char* eps : {"1/1000", "1/1000000000", "1/1000000000000000", "1/1000000000000000000000"}) {
    const std::string candidate = std::string("(+ (* C1 (exp (* -1 x))) (* ") + eps + " (sqrt (+ 1 (^ x 3)))))";
    auto near = check(first, candidate.c_str(), {s("C1")});
    EXPECT_FALSE(near) << eps;
  }
}

TEST_F(Gate, ParametersTakeTheComplexPass) {
  // y' − a·y = 0 with y = C1·e^(a·x)·(1 + sin²x + cos²x − 1): needs sampling
  // over a, and passes.
  const ScalarOde ode{{s("yp")}, s("x"), s("y"), s("(+ yp (* -1 a y))")};
  auto ok = check(ode, "(* C1 (exp (* a x)) (+ (^ (sin x) 2) (^ (cos x) 2)))", {s("C1")});
  ASSERT_TRUE(ok) << ok.error().message();
  auto bad = check(ode, "(* C1 (exp (* a x)) x)", {s("C1")});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().detail().find("over the parameters a ("), std::string::npos) << bad.error().detail();
}

TEST(GateEval, EdgeValues) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId x = s("x");
  verify::ComplexAssignment at{{x, {0, 0}}};
  EXPECT_EQ(*verify::eval_c64(s("(^ x 1/2)"), at, pool), std::complex<double>(0, 0));
  EXPECT_TRUE(std::isinf(verify::eval_c64(s("(^ x -1/2)"), at, pool)->real()));
  EXPECT_EQ(*verify::eval_c64(s("(^ x 0)"), at, pool), std::complex<double>(1, 0));
  // The double nearest -1/e lies below it: no real W.
  EXPECT_FALSE(verify::lambert_w0(-0.36787944117144233));
  EXPECT_FALSE(verify::lambert_w0(-0.368));
  EXPECT_NEAR(*verify::lambert_w0(1.0), 0.5671432904097838, 1e-15);
  EXPECT_NEAR(std::abs(*verify::eval_c64(s("(atan (* I 1/2))"), at, pool) - std::atan(std::complex<double>(0, 0.5))),
              0, 1e-15);
  // Special functions come from the primitive registry.
  EXPECT_NEAR(*verify::eval_f64(s("(erf x)"), {{x, 0.5}}, pool), std::erf(0.5), 1e-15);
  EXPECT_NEAR(*verify::eval_f64(s("(gamma x)"), {{x, 0.5}}, pool), std::tgamma(0.5), 1e-14);
  EXPECT_FALSE(verify::eval_f64(s("(gamma x)"), {{x, 0.0}}, pool));
  EXPECT_FALSE(verify::eval_f64(s("I"), {}, pool));
}

}  // namespace
}  // namespace vantorel
