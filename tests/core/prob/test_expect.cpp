// What Python cannot reach of characteristic functions and expectations: the
// complex evaluator, the polynomial helpers, the kinks, the gate's labels and
// the way a budget stop and a declined integral leave the reduction. The
// SymPy and mpmath oracles are in tests/python/test_prob_expect.py.
#include <gtest/gtest.h>

#include <cmath>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/charfun.hpp"
#include "core/prob/complex_eval.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/expect.hpp"
#include "core/simplify/rules.hpp"
#include "core/startup/startup.hpp"

namespace vantorel {
namespace {

using verify::ComplexFloat;

class ExpectTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), t = pool.symbol("t"), mu = pool.symbol("mu"), sigma = pool.symbol("sigma");
  ExprId a = pool.symbol("a"), K = pool.symbol("K"), I = pool.imaginary_unit();
  ExprId n(int v) { return pool.integer(v); }
  ExprId exp(ExprId e) { return pool.func(fn::exp, {e}); }
  ExprId simp(ExprId e) { return rules::simplify(e, pool).value; }
  static BigFloat fl(double v) { return BigFloat::from_double(v, 192); }

  std::optional<ComplexFloat> eval(ExprId e, const AdmissiblePoint& pt = {}) {
    auto r = verify::eval_complex_float(e, pt, pool);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }
  // |got − want| below 2^-180 in both parts.
  static void near(const std::optional<ComplexFloat>& value, const BigFloat& re, const BigFloat& im) {
    ASSERT_TRUE(value.has_value());
    const ComplexFloat& got = *value;
    BigFloat d(192);
    mpfr_sub(d.get(), got.re.get(), re.get(), MPFR_RNDN);
    EXPECT_LT(std::fabs(d.to_double()), std::ldexp(1.0, -180)) << got.re.to_double() << " vs " << re.to_double();
    mpfr_sub(d.get(), got.im.get(), im.get(), MPFR_RNDN);
    EXPECT_LT(std::fabs(d.to_double()), std::ldexp(1.0, -180)) << got.im.to_double() << " vs " << im.to_double();
  }
  static BigFloat q(long num, long den) {
    BigFloat r(192);
    mpfr_set_si(r.get(), num, MPFR_RNDN);
    mpfr_div_si(r.get(), r.get(), den, MPFR_RNDN);
    return r;
  }
  const char* withheld_text(const ProbResult<verify::VerifyEvidence>& r) {
    const auto* e = std::get_if<ProbError>(&r.error());
    const auto* w = e ? e->get_if<prob_error::Withheld>() : nullptr;
    return w ? w->reason.text.c_str() : "";
  }
};

TEST_F(ExpectTest, ComplexEvaluatorValuesAndRefusals) {
  AdmissiblePoint at{{t, fl(0.4)}, {mu, fl(0)}, {sigma, fl(1)}};
  // exp(I·t·mu − sigma²t²/2) at t = 0.4, mu = 0, sigma = 1: (e^−0.08, 0).
  ExprId normal = exp(pool.add({pool.mul({I, t, mu}), pool.mul({pool.rational(-1, 2), pool.pow(sigma, n(2)),
                                                                 pool.pow(t, n(2))})}));
  // (MPFR's macros end the life of a temporary argument early: named values.)
  const BigFloat t04 = fl(0.4);
  BigFloat e008(192), zero(192);
  mpfr_set(e008.get(), t04.get(), MPFR_RNDN);
  mpfr_sqr(e008.get(), e008.get(), MPFR_RNDN);
  mpfr_div_ui(e008.get(), e008.get(), 2, MPFR_RNDN);
  mpfr_neg(e008.get(), e008.get(), MPFR_RNDN);
  mpfr_exp(e008.get(), e008.get(), MPFR_RNDN);
  mpfr_set_zero(zero.get(), 1);
  near(eval(normal, at), e008, zero);
  // (1 − I·t)^−1 = (1/1.16, 0.4/1.16), t the double nearest 0.4.
  BigFloat s(192), re(192), im(192);
  mpfr_sqr(s.get(), t04.get(), MPFR_RNDN);
  mpfr_add_ui(s.get(), s.get(), 1, MPFR_RNDN);
  mpfr_ui_div(re.get(), 1, s.get(), MPFR_RNDN);
  mpfr_div(im.get(), t04.get(), s.get(), MPFR_RNDN);
  near(eval(pool.pow(prob::sub(n(1), pool.mul({I, t}), pool), n(-1)), at), re, im);
  near(eval(pool.pow(n(-2), n(3))), q(-8, 1), zero);
  near(eval(pool.pow(n(0), n(0))), q(1, 1), zero);
  // cos and sin of a real argument by exponentials; π bound.
  near(eval(pool.func(fn::cos, {pool.pi()})), q(-1, 1), zero);
  near(eval(pool.func(fn::sin, {pool.mul({pool.rational(1, 2), pool.pi()})})), q(1, 1), zero);
  struct Nothing {
    ExprId e;
    const char* why;
  };
  Nothing nothing[] = {
      {pool.func(fn::sqrt, {n(-1)}), "sqrt(-1): the principal log is undefined on the negative axis"},
      {pool.pow(n(-2), pool.rational(1, 2)), "(-2)^(1/2)"},
      {pool.func(fn::log, {n(0)}), "log 0"},
      {pool.pow(n(0), n(-1)), "0^-1"},
      {pool.symbol("I", Domain::Real), "a real symbol named I is unbound"},
      {pool.func(fn::tan, {n(1)}), "tan is not covered"},
      {pool.piecewise({{pool.gt(x, n(0)), n(1)}}, n(0)), "piecewise"},
  };
  for (const auto& c : nothing) EXPECT_FALSE(eval(c.e).has_value()) << c.why;
  // 64 nested exp around a number are evaluated, 65 are not (the number
  // would lie at depth 65).
  ExprId nest = n(0);
  for (int i = 0; i < 64; ++i) nest = exp(nest);
  EXPECT_TRUE(eval(nest).has_value());
  EXPECT_FALSE(eval(exp(nest)).has_value());
}

TEST_F(ExpectTest, IntegerPowersGoBySquaringAndChargeTheBudget) {
  // (e^(i/1000))^(2^32 − 1) = e^(i·(2^32 − 1)/1000): 32 squarings, not 2^32 products.
  ExprId z = exp(pool.mul({I, pool.rational(1, 1000)}));
  ExprId e = pool.pow(z, pool.integer_i64(4294967295LL));
  auto got = eval(e);
  ASSERT_TRUE(got.has_value());
  BigFloat angle(192), c(192), s(192);
  mpfr_set_ui(angle.get(), 4294967295UL, MPFR_RNDN);
  mpfr_div_ui(angle.get(), angle.get(), 1000, MPFR_RNDN);
  mpfr_sin_cos(s.get(), c.get(), angle.get(), MPFR_RNDN);
  // The rounding of 64 products on a unit-modulus value.
  EXPECT_NEAR(got->re.to_double(), c.to_double(), 1e-40);
  EXPECT_NEAR(got->im.to_double(), s.to_double(), 1e-40);
  budget::Scope scope(Budget{.max_steps = 5});
  auto stopped = verify::eval_complex_float(e, {}, pool);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-002");
}

TEST_F(ExpectTest, PolynomialCoefficientLimits) {
  auto len = [&](ExprId e) -> int {
    auto c = expect::poly_coeffs(e, x, pool);
    return c ? static_cast<int>(c->size()) : -1;
  };
  IdList thirteen(13, x);
  struct Case {
    ExprId e;
    int entries;  // -1: no list
  } cases[] = {
      {pool.pow(x, n(12)), 13},
      {pool.pow(x, n(13)), -1},
      {pool.pow(x, n(-1)), -1},
      {pool.pow(x, pool.rational(1, 2)), -1},
      {exp(x), -1},
      {pool.mul(thirteen), -1},
      {pool.pow(pool.add({x, n(1)}), n(12)), 13},
      {pool.pow(pool.add({pool.pow(x, n(2)), n(1)}), n(7)), 15},  // powers have no ceiling
      {a, 1},
      {x, 2},
      {pool.pow(pool.add({x, a}), a), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(len(c.e), c.entries) << to_text(pool, c.e);
  auto lin = *expect::poly_coeffs(pool.add({pool.mul({n(3), x}), a}), x, pool);
  EXPECT_EQ((IdList{simp(lin[0]), simp(lin[1])}), (IdList{a, n(3)}));
  // Products distribute over sums up to 64 products; powers stay.
  auto product_of = [&](int k) {
    IdList f;
    for (int i = 0; i < k; ++i) f.push_back(pool.add({x, n(i + 1)}));
    return pool.mul(f);
  };
  ExprId six = expect::expand_products(product_of(6), pool);
  ASSERT_TRUE(pool.node(six).is<node::Add>());
  EXPECT_EQ(pool.node(six).as<node::Add>().terms.size(), 64u);
  EXPECT_EQ(expect::expand_products(product_of(7), pool), product_of(7));
  ExprId sq = pool.pow(pool.add({x, n(1)}), n(2));
  EXPECT_EQ(expect::expand_products(sq, pool), sq);
  // The constant factor and the merged exponentials.
  ExprId z = pool.symbol("z");
  auto [c, d] = expect::split_constant_factor(
      pool.mul({n(3), z, exp(z), exp(pool.mul({n(-1), pool.pow(z, n(2))}))}), z, pool);
  EXPECT_EQ(c, n(3));
  EXPECT_EQ(d, pool.mul({z, exp(pool.add({z, pool.mul({n(-1), pool.pow(z, n(2))})}))}));
  EXPECT_EQ(expect::split_constant_factor(exp(a), z, pool), std::pair(exp(a), n(1)));
  EXPECT_EQ(expect::split_constant_factor(n(5), z, pool), std::pair(n(5), n(1)));
}

TEST_F(ExpectTest, KinksOfMaxAndMin) {
  ExprId zero = n(0);
  ExprId call = pool.func(fn::max, {prob::sub(x, K, pool), zero});
  auto k = expect::find_kink(pool.mul({n(2), call}), x, pool);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ((IdList{k->node, k->below, k->above, k->root}), (IdList{call, zero, prob::sub(x, K, pool), K}));
  // Negative slope: K − x below the root, 0 above it.
  auto put = expect::find_kink(pool.func(fn::max, {prob::sub(K, x, pool), zero}), x, pool);
  ASSERT_TRUE(put.has_value());
  EXPECT_EQ((IdList{put->below, put->above, put->root}), (IdList{prob::sub(K, x, pool), zero, K}));
  auto m = expect::find_kink(pool.func(fn::min, {pool.mul({n(2), x}), x}), x, pool);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((IdList{m->below, m->above, m->root}), (IdList{pool.mul({n(2), x}), x, zero}));
  EXPECT_FALSE(expect::find_kink(pool.func(fn::max, {pool.pow(x, n(2)), zero}), x, pool));
  EXPECT_FALSE(expect::find_kink(pool.func(fn::max, {pool.mul({a, x}), zero}), x, pool));  // slope undecided
}

TEST_F(ExpectTest, CharacteristicFunctionGateLabelsAndFourierFlag) {
  auto normal = *dists::normal(mu, sigma, pool);
  // The right form passes with the Fourier cross-check; its conjugate fails
  // on the imaginary part at the first argument.
  ExprId right = rules::simplify(*charfun::closed_form(normal, t, pool), pool).value;
  auto ok = verify::charfun_gate(right, t, normal, pool);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->fourier);
  EXPECT_EQ(ok->passed, 20u);  // five arguments over three points, 2 + 2 each
  ExprId conj = pool.subs(right, SubstMap{{I, pool.mul({n(-1), I})}});
  auto bad = verify::charfun_gate(conj, t, normal, pool);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(std::string(withheld_text(bad)).rfind("Im φ(t) against ∫p(x)sin(tx)dx: closed form ", 0), 0u)
      << withheld_text(bad);
  // No Fourier route for Gamma: only the quadrature comparisons.
  auto gamma = *dists::gamma(pool.symbol("k"), pool.symbol("theta"), pool);
  auto g = charfun::characteristic_function(gamma, t, pool);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->steps.size(), 2u);
  auto e = charfun::characteristic_function(*dists::exponential(pool.symbol("lam"), pool), t, pool);
  ASSERT_TRUE(e.has_value());
  EXPECT_STREQ(e->steps[1].rule, "prob_charfun_matches_fourier_transform_at_minus_t_over_two_pi");
  // Forms off by a relative 1e-9, far below the 1e-12 confirmation's reach
  // yet far above the enclosures' radii, are refuted by the enclosures
  // themselves, with no Fourier route to fall back on for Gamma.
  const ExprId near_one = pool.add({n(1), pool.rational(1, 1000000000)});
  for (const auto& law : {gamma, *dists::exponential(pool.symbol("lam"), pool), normal}) {
    ExprId phi = rules::simplify(*charfun::closed_form(law, t, pool), pool).value;
    auto off = verify::charfun_gate(pool.mul({near_one, phi}), t, law, pool);
    ASSERT_FALSE(off.has_value()) << to_text(pool, phi);
    EXPECT_EQ(std::string(withheld_text(off)).rfind("Re φ(t) against ∫p(x)cos(tx)dx: closed form ", 0), 0u)
        << withheld_text(off);
  }
}

// A tier that uses the whole budget and then says so, as a long integration
// stopped by it would; and a tier that declines.
TierOutcome spin(ExprId, ExprId, ExprPool&, const Integrator&) {
  while (true)
    if (auto st = budget::check(); !st) return std::unexpected(engine::budget_failure(st.error()));
}
TierOutcome decline(ExprId, ExprId, ExprPool&, const Integrator&) {
  return std::unexpected(IntegrateError::not_implemented("no rule here"));
}

TEST_F(ExpectTest, AStopInsideTheIntegralIsTheStopAndADeclineNamesTheIntegral) {
  auto law = *dists::exponential(n(2), pool);
  ExprId f = exp(pool.mul({n(-1), x}));
  auto fine = expect::expectation(f, x, law, pool, startup::integrator());
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->value, pool.rational(2, 3));
  {
    budget::Scope scope(Budget{.max_steps = 1000000});
    auto r = expect::expectation(f, x, law, pool, Integrator({Tier{"spin", Tier::Stage::Main, nullptr, &spin}}));
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
    EXPECT_EQ(std::get<BudgetExceeded>(r.error()).code(), "E-BUDGET-002");
  }
  auto r = expect::expectation(f, x, law, pool, Integrator({Tier{"decline", Tier::Stage::Main, nullptr, &decline}}));
  ASSERT_FALSE(r.has_value());
  const ProbError& e = std::get<ProbError>(r.error());
  EXPECT_EQ(e.code(), "E-PROB-003");
  EXPECT_NE(e.message().find("∫_{0}^{∞} "), std::string::npos) << e.message();
  EXPECT_NE(e.message().find(" d_prob_z — integrate: not implemented: "), std::string::npos) << e.message();
  EXPECT_TRUE(prob::side_conditions().empty());
}

}  // namespace
}  // namespace vantorel
