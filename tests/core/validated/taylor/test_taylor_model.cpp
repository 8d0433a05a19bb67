// Taylor-model arithmetic, the series tools and the error texts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ball/float_ops.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::taylor_model_test {
namespace {

constexpr std::uint32_t P = 128;

ArbBall num(long v) { return ArbBall::exact_si(v, P); }
BigFloat flt(double v) { return ball::float_from_d(v, P); }
double lo(const ArbBall& b) { return b.lower_f64(); }
double hi(const ArbBall& b) { return b.upper_f64(); }

// c·t^e for one or two variables, exact zero remainder.
TaylorModel monomial(long c, Exponents e, std::size_t order = 6) {
  TaylorModel m = TaylorModel::zero(e.size(), order, P);
  m.add_term(e, num(c));
  return m;
}

TEST(TaylorModel, BoundCoversThePolynomialPartOnly) {
  struct Case {
    long c;
    Exponents e;
    double lo, hi;
  };
  const Case cases[] = {
      {3, {1}, -3, 3},      {3, {2}, 0, 3},       {-3, {2}, -3, 0},
      {2, {1, 1}, -2, 2},   {2, {2, 2}, 0, 2},    {5, {0, 0}, 5, 5},
      {2, {2, 0}, 0, 2},    // a zero exponent counts as even in the bound
  };
  for (const Case& c : cases) {
    ArbBall b = monomial(c.c, c.e).bound();
    EXPECT_NEAR(lo(b), c.lo, 1e-12) << c.c;
    EXPECT_NEAR(hi(b), c.hi, 1e-12) << c.c;
    EXPECT_LE(lo(b), c.lo);
    EXPECT_GE(hi(b), c.hi);
  }
  EXPECT_TRUE(TaylorModel::zero(2, 3, P).bound().is_exact());
  TaylorModel r = TaylorModel::zero(1, 3, P);
  r.remainder = ArbBall::new_(0, 1, P);
  EXPECT_TRUE(r.bound().contains_zero());
  EXPECT_EQ(hi(r.bound()), 0.0);
  EXPECT_GE(hi(r.range()), 1.0);
}

TEST(TaylorModel, ProductsTruncateIntoTheRemainder) {
  // One variable, N = 2: (t + t²)·t² keeps nothing; t³ → [0 ± 1], t⁴ → [0, 1].
  TaylorModel a = TaylorModel::add(monomial(1, {1}, 2), monomial(1, {2}, 2));
  TaylorModel p = TaylorModel::mul(a, monomial(1, {2}, 6));
  EXPECT_EQ(p.order, 2u);
  EXPECT_TRUE(p.coeffs.empty());
  EXPECT_NEAR(lo(p.remainder), -1, 1e-12);
  EXPECT_NEAR(hi(p.remainder), 2, 1e-12);
  // Two variables, N = 1: the dropped t1²·t2⁰ is bounded symmetrically.
  TaylorModel q = TaylorModel::mul(monomial(1, {1, 0}, 1), monomial(1, {1, 0}, 1));
  EXPECT_NEAR(lo(q.remainder), -1, 1e-12);
  // Kept terms: (1 + t)² = 1 + 2t + t².
  TaylorModel s = TaylorModel::add(monomial(1, {0}), monomial(1, {1}));
  TaylorModel sq = TaylorModel::powu(s, 2);
  ASSERT_EQ(sq.coeffs.size(), 3u);
  EXPECT_EQ(sq.coeffs.at({2}).mid_f64(), 1);
  EXPECT_EQ(sq.coeffs.at({1}).mid_f64(), 2);
  // powu 0 is the constant 1 whatever the model; powu 1 a copy.
  TaylorModel wide = s;
  wide.remainder = ArbBall::whole_line(P);
  TaylorModel one = TaylorModel::powu(wide, 0);
  EXPECT_TRUE(one.remainder.is_exact());
  EXPECT_EQ(one.coeffs.at({0}).mid_f64(), 1);
  EXPECT_EQ(TaylorModel::powu(s, 1).coeffs.size(), 2u);
  // c and −c under one exponent leave a zero coefficient.
  TaylorModel z = TaylorModel::sub(monomial(4, {1}), monomial(4, {1}));
  ASSERT_EQ(z.coeffs.size(), 1u);
  EXPECT_TRUE(z.coeffs.begin()->second.contains_zero());
}

TEST(TaylorModel, IntegralOverTheNormalisedInterval) {
  TaylorModel m = TaylorModel::add(TaylorModel::add(monomial(3, {0}), monomial(5, {1})), monomial(3, {2}));
  m.remainder = ArbBall::new_(0, 0.5, P);
  auto v = taylor::integrate_normalized_1d(m);  // 2·3 + 0 + 2·3/3 ± 2·0.5
  ASSERT_TRUE(v);
  EXPECT_NEAR(lo(*v), 7, 1e-12);
  EXPECT_NEAR(hi(*v), 9, 1e-12);
  auto two = taylor::integrate_normalized_1d(monomial(1, {1, 1}));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "invalid request: integrate_normalized_1d requires a univariate Taylor model");
}

TEST(TaylorModel, SplitAndCompose) {
  // x on [1, 3]: x0 = 2 and h = t.
  TaylorModel x = TaylorModel::variable(0, flt(2), flt(1), 1, 4, P);
  TaylorModel::Split sp = x.split_constant();
  EXPECT_EQ(sp.x0.to_double(), 2);
  EXPECT_TRUE(sp.h.constant_term()->contains_zero());
  EXPECT_EQ(sp.h.coeffs.at({1}).mid_f64(), 1);
  // Without a constant term: x0 = 0 and an exact zero constant is added.
  TaylorModel::Split s0 = monomial(2, {1}).split_constant();
  EXPECT_TRUE(s0.x0.is_zero());
  EXPECT_TRUE(s0.h.constant_term()->is_exact());
  // 1 + h plus R = 0.5 in the remainder.
  std::vector<ArbBall> c{num(1), num(1), num(0), num(0), num(0)};
  TaylorModel r = TaylorModel::compose_series(sp.h, c, flt(0.5));
  EXPECT_NEAR(r.coeffs.at({0}).mid_f64(), 1, 1e-12);
  EXPECT_NEAR(r.coeffs.at({1}).mid_f64(), 1, 1e-12);
  EXPECT_NEAR(lo(r.remainder), -0.5, 1e-12);
  EXPECT_NEAR(hi(r.remainder), 0.5, 1e-12);
}

// Σ c_k h^k for h = a·t_1 + ε with a wide remainder ε ∈ [−0.2, 0.2]: the
// exponential series to order 8 must hold e^(a·t + ε) at every t and ε,
// its truncation being inside R.
TEST(TaylorModel, ComposeOfAnAffineArgumentCoversItsRemainder) {
  const std::size_t n = 8;
  TaylorModel h = TaylorModel::zero(2, n, P);
  h.add_term({0, 1}, ArbBall::new_(0.75, 1e-30, P));
  h.remainder = ArbBall::new_(0, 0.2, P);
  std::vector<ArbBall> c;
  for (std::uint32_t k = 0; k <= n; ++k) c.push_back(*taylor::ball_div(num(1), taylor::factorial_ball(k, P)));
  TaylorModel r = TaylorModel::compose_series(h, c, flt(1e-5));  // |u|^9/9!·e ≤ 1e-5 for |u| ≤ 0.95
  for (double t = -1; t <= 1; t += 0.125)
    for (double eps : {-0.2, -0.05, 0.0, 0.2}) {
      double poly = 0;
      for (const auto& [e, k] : r.coeffs) poly += k.mid_f64() * std::pow(t, e[1]) * (e[0] == 0 ? 1 : 0);
      const double gap = std::exp(0.75 * t + eps) - poly;
      EXPECT_LE(lo(r.remainder), gap - 1e-12) << t << " " << eps;
      EXPECT_GE(hi(r.remainder), gap + 1e-12) << t << " " << eps;
    }
  // Not wider than needed: the remainder's own part is at most
  // e^(0.95) − e^(0.75) plus the truncation.
  EXPECT_LE(hi(r.remainder), std::exp(0.95) - std::exp(0.75) + 1e-5 + 1e-9);
}

TEST(TaylorModel, SeriesTools) {
  EXPECT_GE(taylor::lagrange_remainder(1, P, ArbBall::new_(0.5, 0.25, P)).to_double(), 0.5625);
  EXPECT_EQ(taylor::factorial_ball(25, P).mid_f64(), 15511210043330985984000000.0);
  EXPECT_TRUE(taylor::factorial_ball(25, P).is_exact());
  // At 8 bits 25! is not representable: the ball still contains it.
  ArbBall f8 = taylor::factorial_ball(25, 8);
  EXPECT_FALSE(f8.is_exact());
  EXPECT_LE(f8.lower_f64(), 1.5511210043330986e25);
  EXPECT_GE(f8.upper_f64(), 1.5511210043330986e25);
  auto bad = taylor::ball_div(num(1), ArbBall::new_(0, 1, P));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "division by an interval containing zero");
  for (double rho : {0.0, -1.0}) {
    EXPECT_FALSE(taylor::log_series_tail_bound(flt(1), flt(rho), 3, P));
    EXPECT_FALSE(taylor::cauchy_tail_bound(num(2), flt(1), flt(rho), 3, P));
  }
  EXPECT_FALSE(taylor::log_series_tail_bound(ball::pos_inf_float(P), flt(2), 3, P));
  EXPECT_FALSE(taylor::log_series_tail_bound(flt(2), flt(2), 3, P));
  EXPECT_GE(taylor::log_series_tail_bound(flt(1), flt(2), 3, P)->to_double(), 1.0 / 12);
  EXPECT_GE(taylor::cauchy_tail_bound(num(2), flt(1), flt(2), 3, P)->to_double(), 0.5);
  EXPECT_EQ(taylor::float_min(flt(1), std::nullopt).to_double(), 1);
  EXPECT_EQ(taylor::float_min(flt(1), flt(0.5)).to_double(), 0.5);
  EXPECT_FALSE(taylor::gamma_endpoint_max(flt(0.5), flt(3), flt(0.5), P));
  auto g = taylor::gamma_endpoint_max(flt(1), flt(3), flt(0.5), P);
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->mid_f64(), 3.3233509704478426, 1e-12);
}

TEST(TaylorModel, FinitenessAndErrorTexts) {
  TaylorModel m = monomial(1, {1});
  EXPECT_TRUE(taylor::check_finite(m, "x"));
  m.remainder = ArbBall::whole_line(P);
  EXPECT_EQ(taylor::check_finite(m, "exp result").error(), ValidatedError::not_finite("exp result"));
  struct Case {
    ValidatedError e;
    const char* message;
    const char* code;
  };
  const Case cases[] = {
      {ValidatedError::no_rule("function `floor`"), "no rigorous Taylor model rule for function `floor`",
       "E-VALIDATED-001"},
      {ValidatedError::unbound_symbol("y"), "symbol `y` has no interval in the box", "E-VALIDATED-002"},
      {taylor::err_sqrt_negative(), "domain violation on the box: sqrt lower bound is negative", "E-VALIDATED-003"},
      {ValidatedError::not_finite("range enclosure"), "enclosure is not finite: range enclosure", "E-VALIDATED-004"},
      {ValidatedError::invalid_request("no enclosure was produced"), "invalid request: no enclosure was produced",
       "E-VALIDATED-005"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.message(), c.message);
    EXPECT_EQ(c.e.code(), c.code);
  }
  EXPECT_NE(ValidatedError::not_finite("x").remediation().find(" \u2014 "), std::string_view::npos);
}

}  // namespace
}  // namespace vantorel::taylor_model_test
