// One row per function serves every numeric domain: a function registered
// once, by a test, is evaluated in doubles, complex doubles, intervals and
// balls and is sampled by the ODE gate; built-in special functions reach the
// interval evaluator through their ball values, checked against MPFR.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <mutex>

#include "core/ball/float_ops.hpp"
#include "core/dsolve/verify.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/registry.hpp"
#include "core/solver/verify.hpp"
#include "core/startup/startup.hpp"
#include "core/validated/interval/interval.hpp"

namespace vantorel {
namespace {

constexpr char kName[] = "test_xexp";

// t(u) = u·e^u, known to no built-in row, with an evaluator for every domain.
std::optional<Interval> t_interval(std::span<const Interval> a) {
  if (a.size() != 1) return std::nullopt;
  auto e = Interval::exp(a[0]);
  if (!e) return std::nullopt;
  return Interval::mul(a[0], *e);
}

class XExp final : public Primitive {
 public:
  std::string_view name() const override { return kName; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(args, pool);
  }
  // t'(u) = (1 + u)·e^u, written without t so that a residual keeps t itself.
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, std::span<const ExprId> du,
                                     ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    return pool.mul({pool.add({pool.integer(1), args[0]}), pool.func("exp", {args[0]}), du[0]});
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return v[0] * std::exp(v[0]);
  }
  std::optional<std::complex<double>> numeric_c64(std::span<const std::complex<double>> v) const override {
    if (v.size() != 1) return std::nullopt;
    return v[0] * std::exp(v[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    if (b.size() != 1) return std::nullopt;
    return ArbBall::mul(b[0], ArbBall::exp(b[0]));
  }
  bool principal_on_real_axis() const override { return true; }
  IntervalKernel numeric_interval() const override { return t_interval; }
};

class NumericDomains : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::once_flag once;
    std::call_once(once, [] {
      startup::install_hooks();
      PrimitiveRegistry::extend(std::make_unique<XExp>());
    });
  }
  ExprId t(ExprId u) { return pool.func(kName, {u}); }

  ExprPool pool;
  ExprId x = pool.symbol("x");
};

BigFloat at(std::uint32_t prec, double v) { return ball::float_from_d(v, prec); }

TEST_F(NumericDomains, OneTestRowIsEvaluatedByEveryRoute) {
  const ExprId e = pool.add({t(x), pool.rational(1, 3)});
  const double want = 0.3 * std::exp(0.3) + 1.0 / 3;
  // Doubles: the gate's sampler and the floating-point interpreter.
  EXPECT_NEAR(*dsolve::verify::eval_f64(e, {{x, 0.3}}, pool), want, 1e-15);
  EXPECT_NEAR(*jit::eval_f64(e, {{x, 0.3}}, pool), want, 1e-15);
  // Complex doubles, off the real axis.
  const std::complex<double> z{0.3, -0.8};
  EXPECT_NEAR(std::abs(*dsolve::verify::eval_c64(e, {{x, z}}, pool) - (z * std::exp(z) + 1.0 / 3)), 0, 1e-15);
  // Intervals: t increases on [1/2, 3/4], so the enclosure is its range.
  auto X = Interval::make(at(64, 0.5), at(64, 0.75), 64);
  auto R = interval::eval_node(t(x), pool, x, *X, 64);
  ASSERT_TRUE(R);
  EXPECT_NEAR(R->lo.to_double(), 0.5 * std::exp(0.5), 1e-15);
  EXPECT_NEAR(R->hi.to_double(), 0.75 * std::exp(0.75), 1e-15);
  // Balls: the expression evaluator and the solver's complex balls.
  BallEnv env(128);
  env.bind(x, ArbBall::from_f64(0.3, 128));
  auto b = env.eval(e, pool);
  ASSERT_TRUE(b);
  BigFloat exact(256), third(256);
  mpfr_exp(exact.get(), at(256, 0.3).get(), MPFR_RNDN);
  mpfr_mul_d(exact.get(), exact.get(), 0.3, MPFR_RNDN);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  mpfr_add(exact.get(), exact.get(), third.get(), MPFR_RNDN);
  EXPECT_LE(mpfr_cmp(b->lower().get(), exact.get()), 0);
  EXPECT_GE(mpfr_cmp(b->upper().get(), exact.get()), 0);
  EXPECT_LT(b->rad().to_double(), 1e-30);
  solver::BallCache cache;
  auto c = solver::ball_eval(cache, t(pool.rational(1, 2)), pool);
  ASSERT_TRUE(std::holds_alternative<solver::ComplexBall>(c));
  const auto& cb = std::get<solver::ComplexBall>(c);
  EXPECT_NEAR(cb.re.mid().to_double(), 0.5 * std::exp(0.5), 1e-15);
  EXPECT_TRUE(cb.im.is_exact() && cb.im.mid().is_zero());
  // A complex argument reaches no real ball: unsupported, not refuted.
  const ExprId i = pool.imaginary_unit();
  auto off = solver::ball_eval(cache, t(pool.add({pool.integer(1), i})), pool);
  ASSERT_TRUE(std::holds_alternative<solver::BallEvalFailure>(off));
  EXPECT_EQ(std::get<solver::BallEvalFailure>(off), solver::BallEvalFailure::Unsupported);
}

TEST_F(NumericDomains, TheOdeGateSamplesTheTestRow) {
  // y' − y − e^x = 0 has y = t(x) + C1·e^x; the residual keeps t (the
  // simplifier knows nothing of it), so only sampling can accept it.
  const ExprId y = pool.symbol("y"), yp = pool.symbol("yp"), c1 = pool.symbol("C1");
  const ExprId ex = pool.func("exp", {x});
  const auto minus = [&](ExprId a) { return pool.mul({pool.integer(-1), a}); };
  const dsolve::ScalarOde ode{{yp}, x, y, pool.add({yp, minus(y), minus(ex)})};
  const ExprId good = pool.add({t(x), pool.mul({c1, ex})});
  auto verdict = dsolve::verify::verify_solution(ode, good, {c1}, pool);
  ASSERT_TRUE(verdict) << verdict.error().detail();
  EXPECT_EQ(*verdict, dsolve::verify::Verdict::Sampled);
  EXPECT_FALSE(dsolve::verify::verify_solution(ode, pool.add({good, x}), {c1}, pool));
  // With the imaginary unit the gate samples in complex arithmetic.
  const ExprId i = pool.imaginary_unit();
  const dsolve::ScalarOde complex_ode{{yp}, x, y, pool.add({yp, minus(y), minus(pool.mul({i, ex}))})};
  const ExprId complex_good = pool.add({pool.mul({i, t(x)}), pool.mul({c1, ex})});
  auto complex_verdict = dsolve::verify::verify_solution(complex_ode, complex_good, {c1}, pool);
  ASSERT_TRUE(complex_verdict) << complex_verdict.error().detail();
  EXPECT_EQ(*complex_verdict, dsolve::verify::Verdict::Sampled);
  EXPECT_FALSE(dsolve::verify::verify_solution(complex_ode, pool.add({complex_good, x}), {c1}, pool));
}

// erf, Γ and Ei are monotone on [1/2, 3/4]: the interval of each must hold
// MPFR's values at both ends (at 256 bits), and be no wider than a little
// beyond them.
TEST_F(NumericDomains, SpecialFunctionsGetIntervalsThroughTheirBalls) {
  using Mpfr = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  const std::pair<const char*, Mpfr> cases[] = {{"erf", mpfr_erf}, {"gamma", mpfr_gamma}, {"Ei", mpfr_eint}};
  auto X = Interval::make(at(128, 0.5), at(128, 0.75), 128);
  for (const auto& [name, f] : cases) {
    auto R = interval::eval_node(pool.func(name, {x}), pool, x, *X, 128);
    ASSERT_TRUE(R) << name;
    for (double end : {0.5, 0.75}) {
      BigFloat v(256);
      f(v.get(), at(256, end).get(), MPFR_RNDN);
      EXPECT_LE(mpfr_cmp(R->lo.get(), v.get()), 0) << name << " at " << end;
      EXPECT_GE(mpfr_cmp(R->hi.get(), v.get()), 0) << name << " at " << end;
    }
    BigFloat a(256), b(256);
    f(a.get(), at(256, 0.5).get(), MPFR_RNDN);
    f(b.get(), at(256, 0.75).get(), MPFR_RNDN);
    EXPECT_NEAR(R->hi.to_double() - R->lo.to_double(), std::abs(b.to_double() - a.to_double()), 1e-12) << name;
  }
  // Si, whose ball exists, likewise has an interval; diracdelta has neither.
  EXPECT_TRUE(interval::eval_node(pool.func("Si", {x}), pool, x, *X, 128));
  EXPECT_FALSE(interval::eval_node(pool.func("diracdelta", {x}), pool, x, *X, 128));
}

}  // namespace
}  // namespace vantorel
