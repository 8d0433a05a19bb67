// The limit engine's bounds and slots, and the small tables of its
// predicates and substitution routes.
#include <gtest/gtest.h>

#include "core/calculus/limits/limits.hpp"
#include <fmt/format.h>

#include "core/kernel/display.hpp"

namespace vantorel::limits {
namespace {

struct LimitFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId n(int v) { return pool.integer(v); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId inv(ExprId a) { return pool.pow(a, n(-1)); }
};

TEST_F(LimitFixture, DepthLimitIsCheckedBeforeAnyStep) {
  ExprId e = pool.add({x, n(1)});
  {
    budget::Scope none(Budget{.max_steps = 0});
    BUDGET_STOP().reset();
    auto r = limit_at(e, x, n(0), std::nullopt, pool, MAX_DEPTH + 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), LimitError::Kind::RefinementDepth);
    EXPECT_FALSE(BUDGET_STOP());  // no step was charged
  }
  auto r = limit_at(e, x, n(0), std::nullopt, pool, MAX_DEPTH);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, n(1));
}

TEST_F(LimitFixture, SlotsOpenWithTheOutermostCallAndSurviveIt) {
  ExprId c = pool.symbol("c");
  auto bad = core_limit(pool.mul({c, inv(pool.pow(x, n(2)))}), x, n(0), std::nullopt, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), LimitError::Kind::CouldNotCompute);
  ASSERT_TRUE(last_sign_dependence());
  EXPECT_EQ(last_sign_dependence()->parameter, "c");
  EXPECT_FALSE(WORK_BASELINE().active);
  // the next outermost call starts with empty slots
  auto ok = core_limit(x, x, n(2), std::nullopt, pool);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(last_sign_dependence());
  // a nested call keeps the baseline and the slots of the outer computation
  WORK_BASELINE() = WorkBaseline{true, 7};
  SIGN_DEPENDENCE() = SignDependence{"k", "k"};
  ASSERT_TRUE(core_limit(x, x, n(3), std::nullopt, pool));
  EXPECT_TRUE(WORK_BASELINE().active);
  EXPECT_EQ(WORK_BASELINE().baseline, 7u);
  EXPECT_EQ(SIGN_DEPENDENCE()->parameter, "k");
  WORK_BASELINE() = WorkBaseline{};
  SIGN_DEPENDENCE().reset();
}

TEST_F(LimitFixture, ParameterConditionsNameTheCoefficientsWhoseZeroChangesTheValue) {
  const ExprId a = pool.symbol("a"), ap = pool.symbol("ap", Domain::Positive);
  const ExprId oo = pool.pos_infinity();
  struct Case {
    ExprId expr, point;
    OptDirection dir;
    std::vector<SideCondition> conditions;
  };
  const Case cases[] = {
      // 1/a at +∞, but x → +∞ at a = 0
      {pool.mul({x, inv(pool.add({pool.mul({a, x}), n(1)}))}), oo, std::nullopt, {SideCondition::non_zero(a)}},
      // 1 at 0⁺, but −∞ at a = 0
      {pool.mul({pool.add({a, pool.mul({n(-1), x})}), inv(pool.add({pool.mul({n(2), x, x}), a}))}), n(0),
       LimitDirection::Plus, {SideCondition::non_zero(a)}},
      // sin(a·x)/x → a is a at a = 0 too
      {pool.mul({f("sin", pool.mul({a, x})), inv(x)}), n(0), std::nullopt, {}},
      // ap ≠ 0 by its domain
      {pool.mul({x, inv(pool.add({pool.mul({ap, x}), n(1)}))}), oo, std::nullopt, {}},
      // atan(x)/a → 0, but at a = 0 there is no expression to take the limit of
      {pool.mul({f("atan", x), inv(a)}), n(0), std::nullopt, {SideCondition::non_zero(a)}},
      {pool.mul({ap, inv(pool.mul({a, x}))}), oo, std::nullopt, {SideCondition::non_zero(a)}},
      // a factor a scales the limit 0 to 0 at a = 0 as well
      {pool.mul({f("atan", x), a}), n(0), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto r = core_limit(c.expr, x, c.point, c.dir, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(last_side_conditions(), c.conditions);
  }
  // The next outermost call starts with no conditions.
  ASSERT_TRUE(core_limit(x, x, n(2), std::nullopt, pool));
  EXPECT_TRUE(last_side_conditions().empty());
}

TEST_F(LimitFixture, BudgetStopIsKept) {
  budget::Scope b(Budget{.max_steps = 3});
  auto r = core_limit(pool.mul({f("sin", x), inv(x)}), x, n(0), std::nullopt, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LimitError::Kind::RefinementDepth);
  ASSERT_TRUE(last_budget_stop());
  EXPECT_EQ(last_budget_stop()->kind(), BudgetExceeded::Kind::StepLimit);
}

TEST_F(LimitFixture, PredicateTables) {
  EXPECT_EQ(linear_coefficient(pool.add({pool.mul({n(3), x}), n(1)}), x, pool), 3.0);
  EXPECT_FALSE(linear_coefficient(pool.pow(x, n(2)), x, pool));
  EXPECT_FALSE(linear_coefficient(pool.mul({n(2), x, x}), x, pool));
  EXPECT_FALSE(linear_coefficient(pool.mul({pool.float_(1e-320, 53), x}), x, pool));

  ExprId y = pool.symbol("y"), z = pool.symbol("z");
  ExprId prod = pool.intern(ExprData(node::Mul{{x, pool.pow(y, n(-2)), pool.pow(z, n(0))}}));
  auto [num, den] = split_fraction(prod, pool);
  EXPECT_EQ(den, pool.pow(y, n(2)));
  EXPECT_EQ(split_fraction(x, pool), std::pair(x, n(1)));

  EXPECT_EQ(fold_special_values(f("exp", f("sin", n(0))), pool), n(1));
  EXPECT_TRUE(is_zero(f("sin", f("tan", n(0))), pool));

  EXPECT_TRUE(is_pos_infinity(pool.symbol("∞", Domain::Real), pool));
  EXPECT_FALSE(is_pos_infinity(pool.symbol("∞", Domain::Complex), pool));
  EXPECT_TRUE(gruntz::is_infinity_symbol(pool.symbol("∞", Domain::Complex), pool));
  EXPECT_FALSE(is_neg_infinity(pool.intern(ExprData(node::Mul{{n(-1), pool.pos_infinity(), n(2)}})), pool));
  EXPECT_FALSE(is_finite_form(pool.add({x, pool.symbol("__lt_inf")}), pool));

  auto half = exact_rational_value(pool.float_(0.5, 53), pool);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, BigRat(BigInt(1), BigInt(2)));
  auto tenth = exact_rational_value(pool.float_(0.1, 53), pool);  // the binary value, not 1/10
  ASSERT_TRUE(tenth);
  EXPECT_EQ(tenth->den(), BigInt::from_u64(std::uint64_t(1) << 55));
  EXPECT_EQ(exact_rational_value(pool.float_(0.0, 53), pool), BigRat(BigInt(0), BigInt(1)));
  EXPECT_FALSE(exact_rational_value(pool.float_(std::nan(""), 53), pool));
  EXPECT_FALSE(exact_rational_value(x, pool));
}

TEST_F(LimitFixture, ContainsTestsOnSharedDags) {
  // Each test true at the bottom of a DAG that is 2^60 copies as a tree, and
  // false on the DAG over x alone: each shared node is looked at once.
  auto shared = [&](ExprId e) {
    for (int k = 0; k < 60; ++k) e = pool.add({e, pool.mul({x, e})});
    return e;
  };
  const ExprId plain = shared(x);
  const ExprId y = pool.symbol("y");
  EXPECT_TRUE(has_parameter(shared(y), x, pool));
  EXPECT_FALSE(has_parameter(plain, x, pool));
  EXPECT_TRUE(has_zero_power_pole(shared(pool.intern(node::Pow{n(0), n(-1)})), pool));
  EXPECT_FALSE(has_zero_power_pole(plain, pool));
  EXPECT_TRUE(has_reciprocal_zero(shared(inv(f("sin", n(0)))), pool));
  EXPECT_FALSE(has_reciprocal_zero(plain, pool));
  EXPECT_TRUE(has_special_function(shared(f("erf", x)), pool));
  EXPECT_FALSE(has_special_function(plain, pool));
  EXPECT_TRUE(has_internal_symbol(shared(pool.symbol("__lt_inf")), pool));
  EXPECT_FALSE(has_internal_symbol(plain, pool));
  EXPECT_TRUE(has_radical(shared(f("sqrt", x)), pool));
  EXPECT_FALSE(has_radical(plain, pool));
}

TEST_F(LimitFixture, DomainSideAndRamification) {
  ExprId s = f("sqrt", x);
  EXPECT_TRUE(side_outside_domain(s, x, n(0), LimitDirection::Minus, pool));
  EXPECT_FALSE(side_outside_domain(s, x, n(0), LimitDirection::Plus, pool));
  EXPECT_TRUE(side_outside_domain(f("log", x), x, n(0), LimitDirection::Minus, pool));
  EXPECT_FALSE(side_outside_domain(s, x, pool.symbol("a"), LimitDirection::Minus, pool));

  std::uint32_t e = 1;
  EXPECT_TRUE(ramification_index(pool.add({pool.pow(x, pool.rational(1, 2)), pool.pow(x, pool.rational(1, 3))}),
                                 x, e, pool));
  EXPECT_EQ(e, 6u);
  e = 1;
  EXPECT_FALSE(ramification_index(pool.mul({pool.pow(x, pool.rational(1, 5)), pool.pow(x, pool.rational(1, 7))}),
                                  x, e, pool));
}

TEST_F(LimitFixture, ClearDenominatorPowersGivesUp) {
  ExprId t = pool.symbol("t");
  ExprId e = pool.mul({f("sin", t), inv(pool.add({t, n(1)}))});
  auto r = clear_denominator_powers(e, t, pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, e);
  {
    budget::Scope b(Budget{.max_steps = 5});
    BUDGET_STOP().reset();
    auto stopped = clear_denominator_powers(e, t, pool);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), LimitError::Kind::RefinementDepth);
    EXPECT_TRUE(BUDGET_STOP());
  }
  // the powers t^0 … t^40 are tried, no more: t^-40 + 1 is cleared, t^-41 + 1 is not
  ExprId cleared = pool.add({pool.pow(t, n(-40)), n(1)});
  auto c40 = clear_denominator_powers(cleared, t, pool);
  ASSERT_TRUE(c40);
  EXPECT_NE(*c40, cleared);
  EXPECT_FALSE(has_zero_power_pole(pool.subs(split_fraction(*c40, pool).first, {{t, n(0)}}), pool));
  ExprId kept = pool.add({pool.pow(t, n(-41)), n(1)});
  EXPECT_EQ(clear_denominator_powers(kept, t, pool), LimitResult(kept));
  ExprId flat = flatten_integer_powers(pool.pow(pool.pow(t, n(-1)), n(2)), pool);
  EXPECT_EQ(flat, pool.pow(t, n(-2)));
}

TEST_F(LimitFixture, UndefinedCoefficientsGiveNoLimit) {
  // 0⁻¹ among the coefficients up to the leading one: a pole absorbed by a
  // zero, no power of the variable can be read off (not the integer 0).
  ExprId pole = pool.pow(n(0), n(-1));
  EXPECT_EQ(laurent_limit({pool.add({pole, n(1)})}, 1, x, std::nullopt, pool), Tried(std::nullopt));
  EXPECT_EQ(laurent_limit({pool.mul({n(0), pole}), n(3)}, 0, x, std::nullopt, pool), Tried(std::nullopt));
  // a logarithm of the pole times a vanishing power still vanishes
  auto r = laurent_limit({n(0), f("log", pole)}, 0, x, std::nullopt, pool);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, n(0));
  // a leading coefficient without a value gives 0 only after a true zero at the point
  EXPECT_EQ(laurent_limit({n(0), pool.add({pole, n(1)})}, 0, x, std::nullopt, pool), Tried(std::nullopt));
  EXPECT_EQ(laurent_limit({n(0), pool.add({pole, n(1)})}, 0, x, std::nullopt, pool, true), Tried(n(0)));
  // (2 + 2/x)·x^(1/2)/x: the numerator at 0 is a 0·∞ form, not a zero, so no L'Hôpital step
  ExprId q = pool.mul({pool.add({n(2), pool.mul({n(2), inv(x)})}), pool.pow(x, pool.rational(1, 2)), inv(x)});
  EXPECT_EQ(lhopital(q, x, n(0), LimitDirection::Plus, pool, 0), Tried(std::nullopt));
  // x²·(x⁻² + x⁻¹) at 0: the simplifier would fold 0²·(0⁻² + 0⁻¹) to 0
  ExprId e = pool.mul({pool.pow(x, n(2)), pool.add({pool.pow(x, n(-2)), inv(x)})});
  EXPECT_FALSE(direct_substitution(e, x, n(0), pool));
  auto l = core_limit(e, x, n(0), std::nullopt, pool);
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, n(1));
}

TEST_F(LimitFixture, JumpTheRulesMissIsRefusedByTheNumericCheck) {
  ExprId e = f("floor", x);
  ASSERT_TRUE(limit_at(e, x, n(1), std::nullopt, pool, 0));
  auto r = core_limit(e, x, n(1), std::nullopt, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LimitError::Kind::CouldNotCompute);
}


// The high-precision check: a true value is confirmed (also a slow,
// logarithmic approach), a false one not borne out, and a value no run of
// samples reaches is left unchecked; a parameter is checked at instances.
TEST_F(LimitFixture, HighPrecisionCheckTellsTrueFalseAndUnreached) {
  const ExprId oo = pool.pos_infinity();
  const ExprId sinc = pool.mul({pool.func(fn::sin, {x}), inv(x)});
  EXPECT_EQ(confirm_limit(sinc, x, n(0), std::nullopt, n(1), pool), Confirmation::Confirmed);
  EXPECT_EQ(confirm_limit(sinc, x, n(0), std::nullopt, n(0), pool), Confirmation::Inconsistent);
  EXPECT_EQ(confirm_limit(inv(pool.func(fn::log, {x})), x, oo, std::nullopt, n(0), pool), Confirmation::Confirmed);
  EXPECT_EQ(confirm_limit(pool.func(fn::log, {x}), x, oo, std::nullopt, oo, pool), Confirmation::Confirmed);
  EXPECT_EQ(confirm_limit(inv(x), x, n(0), LimitDirection::Minus, oo, pool), Confirmation::Inconsistent);
  const ExprId tower = pool.func(fn::exp, {pool.func(fn::exp, {x})});
  EXPECT_EQ(confirm_limit(tower, x, oo, std::nullopt, oo, pool), Confirmation::Unchecked);
  const ExprId a = pool.symbol("a");
  const ExprId sinax = pool.mul({pool.func(fn::sin, {pool.mul({a, x})}), inv(x)});
  EXPECT_EQ(confirm_limit(sinax, x, n(0), std::nullopt, a, pool), Confirmation::Confirmed);
  EXPECT_EQ(confirm_limit(sinax, x, n(0), std::nullopt, n(1), pool), Confirmation::Inconsistent);
}

// Numbers of thousands of bits: 2^2000·x + 1 is near its value at 0 only
// below 2^-2000, and with 2^-2000 in play an absolute tolerance of 1e-15
// would pass 0 for sin(2^-2000·x)/x. Powers stay unevaluated in the pool,
// as a caller writes them.
TEST_F(LimitFixture, HighPrecisionCheckScalesWithHugeAndTinyNumbers) {
  const ExprId oo = pool.pos_infinity();
  const ExprId big = pool.pow(n(2), n(2000)), tiny = pool.pow(n(2), n(-2000)), ten = pool.pow(n(10), n(500));
  const auto over = [&](ExprId a, ExprId b) { return pool.mul({a, inv(b)}); };
  const auto lin = [&](ExprId c, ExprId d) { return pool.add({pool.mul({c, x}), d}); };
  struct Case {
    ExprId f, point, value;
    Confirmation want;
  };
  const Case cases[] = {
      {over(lin(big, n(1)), pool.add({x, n(1)})), n(0), n(1), Confirmation::Confirmed},
      {over(lin(ten, n(1)), pool.add({x, n(1)})), n(0), n(1), Confirmation::Confirmed},
      {over(pool.add({x, big}), pool.add({x, n(1)})), oo, n(1), Confirmation::Confirmed},
      {over(lin(tiny, n(1)), pool.add({x, n(1)})), oo, tiny, Confirmation::Confirmed},
      {over(f(fn::sin, pool.mul({tiny, x})), x), n(0), tiny, Confirmation::Confirmed},
      {over(pool.add({f(fn::exp, pool.mul({big, x})), n(-1)}), x), n(0), big, Confirmation::Confirmed},
      {pool.mul({tiny, x}), oo, oo, Confirmation::Confirmed},
      // Wrong values stay unconfirmed, however small or large.
      {over(f(fn::sin, pool.mul({tiny, x})), x), n(0), n(0), Confirmation::Inconsistent},
      {over(lin(big, n(1)), pool.add({x, n(1)})), n(0), pool.add({n(1), tiny}), Confirmation::Inconsistent},
      {pool.add({big, inv(x)}), oo, oo, Confirmation::Inconsistent},
  };
  for (const Case& c : cases)
    EXPECT_EQ(confirm_limit(c.f, x, c.point, LimitDirection::Plus, c.value, pool), c.want)
        << fmt::format("{} -> {}", ExprDisplay{pool, c.f}, ExprDisplay{pool, c.value});
}

}  // namespace
}  // namespace vantorel::limits
