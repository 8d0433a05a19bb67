// The double evaluator of the integrators, the number texts of their
// messages, the largest-modulus helper and budget stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/ode/numeric/numeric.hpp"

namespace vantorel {
namespace {

using numeric::eval_f64;

TEST(OdeNumericEval, FunctionsMatchTheHostLibrary) {
  ExprPool p;
  const ExprId x = p.symbol("x");
  const numeric::Bindings at{{x, 0.3}};
  const struct {
    const char* name;
    double (*f)(double);
  } rows[] = {{fn::sin, std::sin},   {fn::cos, std::cos},   {fn::tan, std::tan},   {fn::exp, std::exp},
              {fn::log, std::log},   {"ln", std::log},      {fn::sqrt, std::sqrt}, {fn::abs, std::fabs},
              {fn::sinh, std::sinh}, {fn::cosh, std::cosh}, {fn::tanh, std::tanh}, {fn::asin, std::asin},
              {fn::acos, std::acos}, {fn::atan, std::atan}};
  for (const auto& row : rows) EXPECT_EQ(eval_f64(p.func(row.name, {x}), at, p), row.f(0.3)) << row.name;
  // One-argument functions take exactly one (log(x, 2) is not ln(x)); atan2
  // exactly two.
  EXPECT_EQ(eval_f64(p.func(fn::atan2, {x, p.integer(-2)}), at, p), std::atan2(0.3, -2.0));
  for (ExprId none : {p.func(fn::atan2, {x}), p.func(fn::atan2, {x, x, x}), p.func(fn::gamma, {x}),
                      p.func(fn::sin, {}), p.func(fn::sin, {p.symbol("unbound")}), p.func(fn::sin, {x, p.integer(5)}),
                      p.func(fn::log, {x, p.integer(2)})})
    EXPECT_FALSE(eval_f64(none, at, p).has_value());
}

TEST(OdeNumericEval, SignReadsTheSignBitAndNumbersTruncate) {
  ExprPool p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* name : {fn::sign, "signum"}) {
    EXPECT_EQ(eval_f64(p.func(name, {p.float_(0.0, 53)}), {}, p), 1.0);
    EXPECT_EQ(eval_f64(p.func(name, {p.float_(-0.0, 53)}), {}, p), -1.0);
    EXPECT_EQ(eval_f64(p.func(name, {p.float_(-2.5, 53)}), {}, p), -1.0);
    EXPECT_TRUE(std::isnan(*eval_f64(p.func(name, {p.float_(nan, 53)}), {}, p)));
  }
  // 2^54 + 3 lies nearer to 2^54 + 4, but the conversion truncates.
  const BigInt big = *BigInt::parse("18014398509481987");
  EXPECT_EQ(eval_f64(p.integer_big(big), {}, p), 18014398509481984.0);
  EXPECT_EQ(eval_f64(p.integer_big(*BigInt::parse("-18014398509481987")), {}, p), -18014398509481984.0);
  EXPECT_EQ(eval_f64(p.rational_big(big, BigInt(2)), {}, p), 18014398509481984.0 / 2);
  // Parts beyond the double range would divide inf by inf: (10^400 + 1)/10^399
  // is 10, and a rational too large as a whole is inf, not NaN.
  const BigInt e399 = *BigInt::parse("1" + std::string(399, '0')), e400p1 = *BigInt::parse("1" + std::string(399, '0') + "1");
  EXPECT_EQ(eval_f64(p.rational_big(e400p1, e399), {}, p), 10.0);
  EXPECT_EQ(eval_f64(p.rational_big(e400p1, BigInt(3)), {}, p), INFINITY);
  // A later binding of the same symbol wins inside the right-hand sides:
  // the state bound after the time variable.
  const ExprId t = p.symbol("t");
  auto ode = ode::ODE::make({t}, {p.mul({p.integer(2), t})}, t, p);
  ASSERT_TRUE(ode.has_value());
  const double y[] = {5.0};
  EXPECT_EQ(numeric::eval_rhs(*ode, y, p, 1.0), std::vector<double>{10.0});
}

TEST(OdeNumericEval, PositionalTextsAndLargestModulus) {
  const std::pair<double, const char*> rows[] = {
      {0.0, "0"},          {1.0, "1"},    {0.1, "0.1"},   {1e-5, "0.00001"}, {-2.5e21, "-2500000000000000000000"},
      {1.0 / 3, "0.3333333333333333"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "NaN"}};
  for (auto [x, text] : rows) EXPECT_EQ(numeric::positional(x), text);
  using Z = std::pair<double, double>;
  const Z a[] = {{3, 4}, {NAN, 0}}, b[] = {{0, -6}};
  EXPECT_EQ(numeric::max_modulus(a, b, 1.0), 6.0);
  EXPECT_EQ(numeric::max_modulus({}, {}, 2.5), 2.5);
  EXPECT_EQ(numeric::max_modulus(a, {}, NAN), 5.0);
}

TEST(OdeNumericIntegrate, BudgetStopsAreStopsAndNotTrajectories) {
  ExprPool p;
  const ExprId t = p.symbol("t"), y = p.symbol("y");
  auto ode = ode::ODE::make({y}, {y}, t, p);
  ASSERT_TRUE(ode.has_value());
  const double y0[] = {1.0};
  {
    budget::Scope scope(Budget{.max_steps = 20});
    auto r = numeric::rk45(*ode, y0, numeric::Rk45Options{.h_max = 1e-3}, p, 0.0, 1.0);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
  }
  budget::request_cancel();
  auto r = numeric::rk4(*ode, y0, {}, p, 0.0, 1.0);
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
  // Options are refused before anything else is looked at.
  auto bad = numeric::rk45(*ode, {}, numeric::Rk45Options{.h_min = 2, .h_max = 1}, p, 1.0, 0.0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(std::holds_alternative<numeric::InvalidOption>(bad.error()));
}

}  // namespace
}  // namespace vantorel
