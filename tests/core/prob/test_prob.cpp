// The parts of the probability module that Python cannot reach directly: the
// admissible points, the comparison thresholds, the double-exponential
// quadrature and the defining sums, and a closed form perturbed by hand. The
// SymPy and mpmath oracles of the moments are in tests/python/test_prob.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/moments.hpp"
#include "core/prob/verify.hpp"

namespace vantorel {
namespace {

using verify::QuadOutcome;
using verify::QuadRange;

// Fixture for the probability tests. `pool` is declared first because the symbols below are built
// from it during initialisation, and members are initialised in declaration order. Each test gets
// its own pool, so ids must not be carried from one test to another.
class ProbTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), mu = pool.symbol("mu"), sigma = pool.symbol("sigma"), a = pool.symbol("a");
  ExprId p = pool.symbol("p");
  ExprId n(int v) { return pool.integer(v); }
  // The double is converted at 192 bits without further rounding, so fl(0.1) is the double nearest
  // 0.1, not the decimal 0.1.
  static BigFloat fl(double v) { return BigFloat::from_double(v, 192); }
  static double d(const BigFloat& v) { return v.to_double(); }
  // A ball of the value v with radius r.
  static ArbBall ball(double v, double r) { return ArbBall::from_parts(fl(v), fl(r), 192); }
  verify::QuadIntegrand fn_of(ExprId e) {
    // The prepared integrand is held by a shared pointer, so copies of the returned function share
    // it and it lives as long as any of them. The point is empty: an expression passed here may
    // contain no free symbol but x.
    auto f = std::make_shared<verify::PointIntegrand>(verify::integrand(e, x, {}, pool));
    // `ball::` names the namespace even though the fixture has a function called ball, because a
    // name before `::` is looked up without regard to functions.
    return [f](const BigFloat& v) { return ball::eval_at_point(*f, v); };
  }
  // Drops the symbols and keeps the values in the order the point stores them, so the expected
  // lists below also fix that order.
  std::vector<double> values(const AdmissiblePoint& pt) {
    std::vector<double> out;
    for (const auto& [s, v] : pt) out.push_back(v.to_double());
    return out;
  }
};

TEST_F(ProbTest, ConstructorsRefuseOnlyDecidedViolationsNamingTheParameter) {
  struct Case {
    std::expected<Distribution, ProbError> got;
    const char* name;
    const char* constraint;
  };
  // 2^32, one past the largest 32-bit unsigned value. It is a literal non-negative integer, yet it
  // is refused as a binomial n.
  ExprId big = pool.integer_big(*BigInt::parse("4294967296"));
  // The table covers boundaries as well as clear violations: sigma = 0 and a = b are refused
  // because the constraints are strict. With both gamma parameters negative, the first one, k, is
  // named. A float 3.0 does not count as a literal integer.
  Case cases[] = {
      {dists::normal(n(0), n(0), pool), "sigma", "> 0"},
      {dists::normal(n(0), n(-1), pool), "sigma", "> 0"},
      {dists::uniform(n(2), n(1), pool), "b", "a < b"},
      {dists::uniform(n(1), n(1), pool), "b", "a < b"},
      {dists::gamma(n(-1), n(-1), pool), "k", "> 0"},
      {dists::beta(n(1), n(0), pool), "beta", "> 0"},
      {dists::bernoulli(pool.rational(3, 2), pool), "p", "0 ≤ p ≤ 1"},
      {dists::bernoulli(pool.rational(-1, 10), pool), "p", "0 ≤ p ≤ 1"},
      {dists::binomial(x, n(2), pool), "n", "a literal non-negative integer"},
      {dists::binomial(pool.rational(5, 2), p, pool), "n", "a literal non-negative integer"},
      {dists::binomial(pool.float_(3.0, 53), p, pool), "n", "a literal non-negative integer"},
      {dists::binomial(big, p, pool), "n", "a literal non-negative integer"},
      {dists::poisson(n(0), pool), "lambda", "> 0"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.name;
    const auto* v = c.got.error().get_if<prob_error::ParameterViolation>();
    ASSERT_NE(v, nullptr);
    // These are C strings, so STREQ compares their text and not their addresses.
    EXPECT_STREQ(v->name, c.name);
    EXPECT_STREQ(v->constraint, c.constraint);
    EXPECT_EQ(c.got.error().code(), "E-PROB-001");
  }
  EXPECT_EQ(cases[0].got.error().message(), "prob: parameter `sigma` violates the constraint > 0");
  // Undecided parameters are accepted and their constraints listed.
  auto sym = dists::normal(n(0), sigma, pool);
  ASSERT_TRUE(sym.has_value());
  // Only sigma appears: the mean of a normal law carries no constraint.
  EXPECT_EQ(dists::constraints(*sym, pool), IdList{pool.gt(sigma, n(0))});
  // The closed ends are allowed: p = 0, p = 1 and a binomial with n = 0 are laws, if degenerate
  // ones.
  EXPECT_TRUE(dists::bernoulli(n(0), pool) && dists::bernoulli(n(1), pool) && dists::binomial(n(0), p, pool));
  // (2^200 + 1) − 2^200 is positive, not 0: the law is built.
  ExprId two200 = pool.integer_big(*BigInt::parse("1606938044258990275541962092341162602522202993782792835301376"));
  // 2^200 + 1 needs 201 bits, so 192-bit rounding would lose the 1 and make the difference look
  // like zero. The sign must come from exact arithmetic.
  ExprId s = prob::sub(pool.add({two200, n(1)}), two200, pool);
  EXPECT_EQ(prob::decide_sign(s, pool), BallSign::Positive);
  // Through the balls alone (pi in the sum keeps the exact pass out) the
  // literals keep their exact values: undecided, never zero.
  ExprId lit = prob::sub(pool.add({two200, n(1)}), pool.add({two200, pool.mul({n(0), pool.pi()})}), pool);
  EXPECT_EQ(prob::decide_sign(lit, pool), BallSign::Undecided);
  // The scale here is s, the difference that exact arithmetic found positive, so the constructor
  // must not take it for zero.
  EXPECT_TRUE(dists::normal(n(0), s, pool).has_value());
  // sqrt(2) − 1.414 is a tiny positive ball.
  ExprId tiny = prob::sub(pool.func(fn::sqrt, {n(2)}), pool.rational(1414, 1000), pool);
  // The difference is about 0.0002, so the ball must be narrower than that to leave zero out.
  EXPECT_EQ(prob::decide_sign(tiny, pool), BallSign::Positive);
}

TEST_F(ProbTest, PointEvaluableOnSharedDags) {
  // e(k+1) = e(k) + sigma·exp(e(k)): 2^60 leaves as a tree, ~180 distinct nodes.
  auto dag = [&](ExprId leaf) {
    // Each step uses `leaf` twice but adds only three nodes. A walk that does not remember visited
    // nodes would take about 2^60 steps, so finishing at all is part of the test.
    for (int k = 0; k < 60; ++k) leaf = pool.add({leaf, pool.mul({sigma, pool.func("exp", {leaf})})});
    return leaf;
  };
  EXPECT_TRUE(verify::point_evaluable(dag(x), pool));
  // The unknown function sits at the very bottom, so the refusal has to travel up through all 60
  // levels, again without walking the tree.
  EXPECT_FALSE(verify::point_evaluable(dag(pool.func("f", {x})), pool));
  const ExprId lt = pool.piecewise({{pool.lt(x, n(0)), x}}, n(1));
  const ExprId eq = pool.piecewise({{pool.pred_eq(x, n(0)), x}}, n(1));
  const ExprId bad_value = pool.piecewise({{pool.lt(x, n(0)), pool.func("f", {x})}}, n(1));
  EXPECT_TRUE(verify::point_evaluable(dag(lt), pool));
  // A strict inequality as the condition is accepted, but an equality is not, even though the
  // branch values are the same.
  EXPECT_FALSE(verify::point_evaluable(eq, pool));
  // The condition is fine here; the unknown f in the branch value is enough for a refusal.
  EXPECT_FALSE(verify::point_evaluable(bad_value, pool));
}

TEST_F(ProbTest, DensitiesAndFreshVariables) {
  auto bin = *dists::binomial(n(5), p, pool);
  auto has_integer = [&](ExprId e, int v) {
    // Reads the density as a product, which holds only while its constant stays a separate factor
    // instead of the whole collapsing to a number.
    for (ExprId f : pool.node(e).as<node::Mul>().factors)
      if (f == n(v)) return true;
    return false;
  };
  // Seven successes in five trials are impossible: C(5, 7) = 0 stays in the product as a literal
  // factor.
  EXPECT_TRUE(has_integer(dists::pdf(bin, n(7), pool), 0));
  // C(5, 2) = 10.
  EXPECT_TRUE(has_integer(dists::pdf(bin, n(2), pool), 10));
  auto uni = *dists::uniform(a, mu, pool);
  // The density is the constant 1/(b − a). It says nothing about the interval, so callers must
  // take the limits from the support.
  EXPECT_FALSE(dists::occurs(dists::pdf(uni, x, pool), x, pool));
  ExprId z = pool.symbol("_prob_z");
  // The default name is already used in the expression, so a number is appended. Reusing it would
  // let the integration variable capture the caller's symbol.
  EXPECT_EQ(pool.node(dists::fresh_var({pool.add({z, x})}, pool)).as<node::Symbol>().name, "_prob_z1");
  EXPECT_EQ(dists::support(bin, pool).m, 5u);
  // A discrete law has no standard form, and the function says so with an empty result.
  EXPECT_FALSE(dists::standard_form(*dists::poisson(a, pool), x, pool).has_value());
}

TEST_F(ProbTest, ExpressionPreparation) {
  ExprId mn = verify::max_min_to_piecewise(pool.func(fn::min, {x, n(2)}), pool);
  auto at = [&](ExprId e, double v) {
    return verify::eval_ball(e, {{x, fl(v)}}, pool)->mid().to_double();
  };
  // Each rewritten call is tested on both sides of its switch: min(x, 2) gives 1 at x = 1 and 2 at
  // x = 3.
  EXPECT_EQ(at(mn, 1), 1.0);
  EXPECT_EQ(at(mn, 3), 2.0);
  ExprId mx = verify::max_min_to_piecewise(pool.func(fn::max, {prob::sub(x, n(1), pool), n(0)}), pool);
  EXPECT_EQ(at(mx, 0.5), 0.0);
  EXPECT_EQ(at(mx, 3), 2.0);
  ExprId three = pool.func(fn::max, {x, n(1), n(2)});
  // Only two-argument calls are rewritten; with three arguments the very same id comes back.
  EXPECT_EQ(verify::max_min_to_piecewise(three, pool), three);
  // The normal density at a point: only exp, the power of x − mu and x
  // itself stay. Constant parts with an exact value at the point (−mu, the
  // factor 1/(2·sigma²)) become numbers; the normalising factor with
  // sqrt(2π) becomes the frozen symbol "_prob_k0".
  auto normal = *dists::normal(mu, sigma, pool);
  verify::FrozenList frozen;
  AdmissiblePoint point{{mu, fl(0.5)}, {sigma, fl(1.5)}};
  // Everything that does not depend on x is worked out once for this point, so that the
  // quadrature, which evaluates the integrand many times, does not repeat it.
  ExprId e = verify::freeze_constants(dists::pdf(normal, x, pool), x, point, pool, frozen);
  EXPECT_EQ(frozen.size(), 1u);
  EXPECT_EQ(pool.node(frozen[0].first).as<node::Symbol>().name, "_prob_k0");
  IdList syms;
  matrix::collect_free_symbols(pool, e, syms);
  // Neither parameter may remain, since the point fixes both.
  EXPECT_EQ(std::count(syms.begin(), syms.end(), mu), 0);
  EXPECT_EQ(std::count(syms.begin(), syms.end(), sigma), 0);
}

TEST_F(ProbTest, AdmissiblePoints) {
  auto normal = *dists::normal(mu, sigma, pool);
  auto pts = verify::admissible_points(mu, x, x, normal, nullptr, {}, pool);
  ASSERT_EQ(pts.size(), 3u);
  // The values are mu, then sigma: mu takes both signs, while each sigma is positive as the law
  // demands.
  EXPECT_EQ(values(pts[0]), (std::vector<double>{0, 1}));
  EXPECT_EQ(values(pts[1]), (std::vector<double>{2, 0.5}));
  EXPECT_EQ(values(pts[2]), (std::vector<double>{-1.5, 2}));
  // Uniform(a, 0) needs a < 0. Points that break a constraint are not offered, so only two remain
  // here.
  auto uni = *dists::uniform(a, n(0), pool);
  pts = verify::admissible_points(a, x, x, uni, nullptr, {}, pool);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(values(pts[0]), std::vector<double>{-2});
  EXPECT_EQ(values(pts[1]), std::vector<double>{-0.5});
  IdList five{pool.symbol("s1"), pool.symbol("s2"), pool.symbol("s3"), pool.symbol("s4"), pool.symbol("s5")};
  // Too many free symbols give an empty list, so a caller must treat an empty list as "cannot
  // check" and not as "nothing to check".
  EXPECT_TRUE(verify::admissible_points(pool.add(five), x, x, normal, nullptr, {}, pool).empty());
  auto lam = pool.symbol("lam"), c = pool.symbol("c");
  auto ex = *dists::exponential(lam, pool);
  pts = verify::admissible_points(pool.add({lam, c}), x, x, ex, nullptr, {}, pool);
  ASSERT_EQ(pts.size(), 3u);
  // c belongs to no constraint of the law but still receives a value, because it occurs in the
  // expression.
  EXPECT_EQ(values(pts[2]), (std::vector<double>{2.5, 0.35}));
}

TEST_F(ProbTest, ComparisonThresholds) {
  // The gap to 1 is 2e-12, twice the basic limit of 1e-12, so the comparison passes only if the
  // uncertainties widen the limit enough.
  BigFloat q = fl(1 + 2e-12);
  struct Case {
    double rad, err;
    bool passes;
  } cases[] = {{0, 0, false}, {0, 1e-13, false}, {0, 2e-13, true}, {2e-13, 0, true}};
  // The quadrature error counts several times over: 1e-13 is not enough to cover the missing
  // 1e-12, but 2e-13 is. The radius of the ball widens the limit in the same way.
  for (const auto& c : cases)
    EXPECT_EQ(verify::compare_with_quadrature(ball(1, c.rad), q, fl(c.err)).has_value(), c.passes) << c.err;
  // The limit grows with the value: a gap of 5e-10 at 1000 is a relative 5e-13 and passes.
  EXPECT_TRUE(verify::compare_with_quadrature(ball(1000, 0), fl(1000 + 5e-10), fl(0)));
  // Below 1 the limit stops shrinking: 5e-13 at 1e-3 is a relative 5e-10 and still passes, while
  // 2e-12 on the next line does not.
  EXPECT_TRUE(verify::compare_with_quadrature(ball(1e-3, 0), fl(1e-3 + 5e-13), fl(0)));
  auto bad = verify::compare_with_quadrature(ball(1e-3, 0), fl(1e-3 + 2e-12), fl(0));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("(allowed 0.00000000000100000)"), std::string::npos);
  EXPECT_FALSE(verify::check_absolute(fl(1e6), fl(1e6 + 2e-12 * 1e6), fl(0), "x"));
}

TEST_F(ProbTest, DoubleExponentialQuadrature) {
  auto normal = *dists::normal(n(0), n(1), pool);
  auto whole = verify::de_integrate(fn_of(dists::pdf(normal, x, pool)), QuadRange::of(QuadRange::Whole));
  ASSERT_EQ(whole.tag, QuadOutcome::Converged);
  // Neighbouring doubles near 1 are about 1e-16 apart, so after conversion this tolerance demands
  // exactly 1.0.
  EXPECT_NEAR(d(whole.value), 1.0, 1e-30);
  auto m = verify::locate_mass(fn_of(dists::pdf(normal, x, pool)), false);
  EXPECT_EQ(d(m.center), 0.0);
  EXPECT_DOUBLE_EQ(d(m.half_width), 8.589934592);
  // The integral of x^(−1/2) over [0, 1] exists and equals 2, but the singularity at 0 leaves the
  // transformed integrand too large at the end, so no value is claimed.
  auto sing = verify::de_integrate(fn_of(pool.pow(x, pool.rational(-1, 2))), QuadRange::finite(fl(0), fl(1)));
  EXPECT_EQ(sing.tag, QuadOutcome::FailsToDecay);
  auto one = verify::de_integrate(fn_of(n(1)), QuadRange::finite(fl(0), fl(1)));
  ASSERT_EQ(one.tag, QuadOutcome::Converged);
  EXPECT_NEAR(d(one.value), 1.0, 1e-40);
  auto expo = verify::de_integrate(fn_of(pool.func(fn::exp, {pool.mul({n(-1), x})})), QuadRange::of(QuadRange::PositiveHalf));
  ASSERT_EQ(expo.tag, QuadOutcome::Converged);
  EXPECT_NEAR(d(expo.value), 1.0, 1e-30);
  // A constant has no integral over the whole line. The outcome is NotConverged, unlike the slowly
  // falling integrand below, so code that inspects the tag must handle both failures.
  EXPECT_EQ(verify::de_integrate(fn_of(n(1)), QuadRange::of(QuadRange::Whole)).tag, QuadOutcome::NotConverged);
  // 1/(1 + |x|) tends to zero, but its integral grows like a logarithm and has no finite value.
  ExprId slow = pool.pow(pool.add({n(1), pool.func(fn::abs, {x})}), n(-1));
  EXPECT_EQ(verify::de_integrate(fn_of(slow), QuadRange::of(QuadRange::Whole)).tag, QuadOutcome::FailsToDecay);
}

TEST_F(ProbTest, DistributionFunctionQuadrature) {
  auto ex = *dists::exponential(n(1), pool);
  auto at1 = verify::cdf_quadrature(dists::pdf(ex, x, pool), x, dists::support(ex, pool), fl(1), {}, pool);
  ASSERT_EQ(at1.tag, QuadOutcome::Converged);
  // The tolerance is wider than elsewhere because the reference value, about 0.632, is itself
  // computed in double.
  EXPECT_NEAR(d(at1.value), 1 - std::exp(-1.0), 1e-15);
  auto at0 = verify::cdf_quadrature(dists::pdf(ex, x, pool), x, dists::support(ex, pool), fl(0), {}, pool);
  ASSERT_EQ(at0.tag, QuadOutcome::Converged);
  // At the lower end of the support the range is empty: the result is exactly 0 and counts as
  // converged, not as a failure.
  EXPECT_EQ(d(at0.value), 0.0);
  auto normal = *dists::normal(n(0), n(1), pool);
  auto half = verify::cdf_quadrature(dists::pdf(normal, x, pool), x, dists::support(normal, pool), fl(0), {}, pool);
  ASSERT_EQ(half.tag, QuadOutcome::Converged);
  EXPECT_NEAR(d(half.value), 0.5, 1e-30);
  auto pois = *dists::poisson(n(1), pool);
  // A discrete law has a mass function and not a density, so integrating it is refused; the gate
  // used in the next test sums it instead.
  EXPECT_EQ(verify::cdf_quadrature(dists::pdf(pois, x, pool), x, dists::support(pois, pool), fl(1), {}, pool).tag,
            QuadOutcome::NotConverged);
}

TEST_F(ProbTest, DefiningSums) {
  ExprId k = pool.symbol("k");
  auto pois = *dists::poisson(n(1), pool);
  // For a discrete support the gate adds up the terms. Here they are the Poisson masses
  // themselves, so the total must be 1.
  auto sum = verify::quadrature_gate(dists::pdf(pois, k, pool), k, dists::support(pois, pool), nullptr, {}, {}, pool);
  ASSERT_EQ(sum.tag, QuadOutcome::Converged);
  EXPECT_NEAR(d(sum.value), 1.0, 1e-50);
  // Stopped at k = 42: error 2·e^−1/42!.
  EXPECT_NEAR(d(sum.error) / (2 * std::exp(-1.0) / std::tgamma(43.0)), 1.0, 1e-9);
  // A support past 2000 terms is refused before any term is evaluated: the
  // mass at an unbound p could not be evaluated anyway, so only the refusal
  // can give NotConverged without a budget step.
  auto big = *dists::binomial(n(3000), p, pool);
  // Opened only now so that the Poisson sum above runs without a limit; it stays in force to the
  // end of the test.
  budget::Scope scope(Budget{.max_steps = 1});
  auto refused = verify::quadrature_gate(dists::pdf(big, k, pool), k, dists::support(big, pool), nullptr, {}, {}, pool);
  EXPECT_EQ(refused.tag, QuadOutcome::NotConverged);
}

TEST_F(ProbTest, WrongClosedFormIsWithheldAndStopsPassThrough) {
  auto g = *dists::gamma(a, mu, pool);
  ExprId z = pool.symbol("_prob_z");
  ExprId integrand = pool.mul({pool.pow(z, n(2)), dists::pdf(g, z, pool)});
  // The second moment of a gamma law with shape a and scale mu is mu²·a·(a + 1); for a = 2 and mu
  // = 1 that is 6.
  ExprId right = pool.mul({pool.pow(mu, n(2)), a, pool.add({a, n(1)})});
  EXPECT_TRUE(verify::verify_expectation(right, integrand, z, g, {}, pool).has_value());
  // The shift of 1e-9 is tiny but far above the basic limit of 1e-12, so the numerical check has
  // to notice it.
  ExprId wrong = pool.add({right, pool.rational(1, 1000000000)});
  auto refused = verify::verify_expectation(wrong, integrand, z, g, {}, pool);
  ASSERT_FALSE(refused.has_value());
  const auto& err = std::get<ProbError>(refused.error());
  EXPECT_EQ(err.code(), "E-PROB-005");
  EXPECT_NE(err.message().find("disagrees"), std::string::npos);
  // A budget stop inside a gate is the stop, not E-PROB-005.
  budget::Scope scope(Budget{.max_steps = 3});
  // The same correct form passed above without a limit, so only the budget can be the cause of
  // this failure.
  auto stopped = verify::verify_expectation(right, integrand, z, g, {}, pool);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(stopped.error()));
}

TEST_F(ProbTest, GeneratingFunctionAndCumulantGates) {
  ExprId lam = pool.symbol("lam"), t = pool.symbol("t"), z = pool.symbol("_prob_z");
  auto ex = *dists::exponential(lam, pool);
  // λ/(λ − t) equals the integral only for t < λ; beyond that the integral diverges although the
  // formula still has a value.
  ExprId mgf = prob::div(lam, prob::sub(lam, t, pool), pool);
  ExprId integrand = pool.mul({pool.func(fn::exp, {pool.mul({t, z})}), dists::pdf(ex, z, pool)});
  // Both samples are fractions of λ, so they stay inside the strip whatever positive value λ
  // takes. The form gives 2 at λ/2 and 4/3 at λ/4.
  IdList samples{prob::div(lam, n(2), pool), prob::div(lam, n(4), pool)};
  auto ok = verify::genfun_gate(mgf, integrand, z, t, samples, ex, pool);
  ASSERT_TRUE(ok.has_value());
  // Two samples at three admissible points each make six comparisons.
  EXPECT_EQ(ok->passed, 6u);
  // The wrong form λ/(λ − 2t) has a pole at t = λ/2 and gives 2 instead of 4/3 at t = λ/4.
  auto wrong = verify::genfun_gate(prob::div(lam, prob::sub(lam, pool.mul({n(2), t}), pool), pool), integrand, z, t,
                                   samples, ex, pool);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(std::get<ProbError>(wrong.error()).code(), "E-PROB-005");
  // With no samples nothing has been compared, and that counts as a refusal and not as a pass.
  EXPECT_FALSE(verify::genfun_gate(mgf, integrand, z, t, {}, ex, pool).has_value());
  // Past the strip (t = 2·lam) nothing can confirm the form: refused.
  IdList outside{pool.mul({n(2), lam})};
  EXPECT_FALSE(verify::genfun_gate(mgf, integrand, z, t, outside, ex, pool).has_value());
  // κ2 of a normal law is its second central moment.
  auto normal = *dists::normal(mu, sigma, pool);
  // A term is a coefficient and a list of (order, power) pairs of central moments: this one is
  // 1·m2^1.
  std::vector<verify::CumulantTerm> k2{{1, {{2, 1}}}};
  EXPECT_TRUE(verify::cumulant_gate(pool.pow(sigma, n(2)), k2, mu, z, normal, pool).has_value());
  // σ³ and σ² agree at σ = 1, so a single point there would let the wrong form through; the other
  // points, with σ = 0.5 and 2, tell them apart.
  EXPECT_FALSE(verify::cumulant_gate(pool.pow(sigma, n(3)), k2, mu, z, normal, pool).has_value());
  // κ4 = m4 − 3·m2² vanishes for a normal law.
  std::vector<verify::CumulantTerm> k4{{1, {{4, 1}}}, {-3, {{2, 2}}}};
  // m4 = 3σ⁴ and m2² = σ⁴, so the combination is 3σ⁴ − 3σ⁴ = 0.
  EXPECT_TRUE(verify::cumulant_gate(n(0), k4, mu, z, normal, pool).has_value());
}

TEST_F(ProbTest, MomentTablesAndSideConditions) {
  // Splitting five elements into two non-empty blocks can be done in 2^4 − 1 = 15 ways.
  EXPECT_EQ(moments::stirling2(5, 2), BigInt(15));
  // 3·2·1·0: the product reaches zero once the order exceeds the argument.
  EXPECT_EQ(moments::falling_factorial(3, 4), BigInt(0));
  auto normal = *dists::normal(n(0), sigma, pool);
  // Plants a condition left over from earlier work, to show that even a refused call clears it.
  prob::set_side_conditions({SideCondition::positive(x)});
  auto refused = moments::raw_moment(normal, 13, pool);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(std::get<ProbError>(refused.error()).message().find("moment order 13 exceeds MAX_MOMENT_ORDER = 12"),
            std::string::npos);
  EXPECT_TRUE(prob::side_conditions().empty());
  auto mean = moments::mean(normal, pool);
  ASSERT_TRUE(mean.has_value());
  EXPECT_EQ(mean->value, n(0));
  // The first recorded step starts from the bare integration variable, since the mean is the
  // expectation of that variable itself.
  EXPECT_EQ(pool.node(mean->steps[0].before).as<node::Symbol>().name, "_prob_z");
  // Reading the conditions also empties the store, as the second read below shows, so a caller
  // must keep the result of the first.
  auto published = prob::side_conditions();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0], SideCondition::positive(sigma));
  EXPECT_TRUE(prob::side_conditions().empty());
  // Duplicates merge, and p > 0 absorbs p ∈ NonNegative.
  RewriteStep s1{"a", x, x, {SideCondition::positive(x), SideCondition::in_domain(p, Domain::NonNegative)}};
  RewriteStep s2{"b", x, x, {SideCondition::positive(x), SideCondition::positive(p), SideCondition::in_domain(a, Domain::NonNegative)}};
  // Five conditions become three. Merging works across steps and not only within one: p > 0 in the
  // second step replaces the weaker condition from the first, while a, with no stronger condition,
  // keeps its own.
  auto merged = prob::dedup_conditions({s1, s2});
  EXPECT_EQ(merged, (std::vector<SideCondition>{SideCondition::positive(x), SideCondition::positive(p),
                                                SideCondition::in_domain(a, Domain::NonNegative)}));
}

}  // namespace
}  // namespace vantorel
