// The coefficient engine and the series entry: routes, valuations, the
// per-thread slots and the work report.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/calculus/series/hurwitz.hpp"
#include "core/calculus/series/series.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::series {
namespace {

struct SeriesEngine : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId zero = pool.integer(0);
  std::optional<BigRat> q(ExprId id) { return pool.as_rational(id); }
  BigRat r(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }
  void expect_coeffs(const TaylorCoefficients& tc, std::int32_t valuation, std::vector<BigRat> want) {
    EXPECT_EQ(tc.valuation, valuation);
    ASSERT_EQ(tc.coefficients.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(q(tc.coefficients[i]), want[i]) << i;
  }
};

TEST_F(SeriesEngine, RoutesAndValuations) {
  const ExprId sinx = pool.func("sin", {x});
  auto s = taylor_coefficients(sinx, x, zero, 4, pool);
  ASSERT_TRUE(s);
  expect_coeffs(*s, 0, {r(0), r(1), r(0), r(-1, 6)});
  auto inv = taylor_coefficients(pool.pow(x, pool.integer(-1)), x, zero, 2, pool);
  ASSERT_TRUE(inv);
  expect_coeffs(*inv, -1, {r(1), r(0), r(0)});
  auto cube = taylor_coefficients(pool.pow(x, pool.integer(3)), x, zero, 2, pool);
  ASSERT_TRUE(cube);
  expect_coeffs(*cube, 3, {});
  auto rescued = taylor_coefficients(pool.mul({sinx, pool.pow(x, pool.integer(-2))}), x, zero, 3, pool);
  ASSERT_TRUE(rescued);
  expect_coeffs(*rescued, -1, {r(1), r(0), r(-1, 6), r(0)});
  auto nothing = taylor_coefficients(zero, x, zero, 3, pool);
  ASSERT_TRUE(nothing);
  expect_coeffs(*nothing, 0, {r(0)});
  auto shifted = taylor_coefficients(x, x, pool.integer(3), 2, pool);
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->shift, pool.add({x, pool.mul({pool.integer(-1), pool.integer(3)})}));
}

// Random compositions of the heads with power-series rules, built so that
// every node is analytic at 0 with rational coefficients: the arithmetic
// route must answer and give the very coefficients (same interned values)
// that repeated differentiation folds to.
struct RandomAnalytic {
  ExprPool& pool;
  ExprId s;
  std::mt19937 rng;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // A series without constant term.
  ExprId small(int depth) {
    const ExprId k = pool.integer(pick(3) + 1);
    if (depth == 0) return pool.mul({k, pick(2) ? s : pool.pow(s, pool.integer(2))});
    const ExprId u = small(depth - 1);
    switch (pick(9)) {
      case 0: return pool.func(fn::sin, {u});
      case 1: return pool.func(fn::tan, {u});
      case 2: return pool.func(fn::atan, {u});
      case 3: return pool.func(fn::sinh, {u});
      case 4: return pool.func(fn::asin, {pool.mul({pool.rational(1, 2), u})});
      case 5: return pool.func(fn::atan, {pool.mul({pool.rational(1, 3), u})});
      case 6: return pool.add({u, pool.mul({pool.integer(-1), small(depth - 1)})});
      case 7: return pool.mul({u, unit(depth - 1)});
      default: return pool.func(fn::log, {pool.add({pool.integer(1), u})});
    }
  }
  // A series with a non-zero rational constant term.
  ExprId unit(int depth) {
    const ExprId u = small(depth);
    const ExprId one_plus = pool.add({pool.integer(1), u});
    switch (pick(9)) {
      case 0: return pool.func(fn::exp, {u});
      case 1: return pool.func(fn::cos, {u});
      case 2: return pool.func(fn::cosh, {u});
      case 3: return pool.pow(pool.add({pool.integer(3), u}), pool.integer(-2));
      case 4: return pool.pow(one_plus, pool.rational(-3, 2));
      case 5: return pool.func(fn::sqrt, {one_plus});
      case 6: return pool.pow(pool.add({pool.rational(-2, 3), u}), pool.integer(3));
      case 7: return pool.pow(pool.add({pool.rational(1, 2), u}), pool.integer(-1));
      default: return pool.mul({pool.integer(2), one_plus, pool.pow(pool.func(fn::cos, {u}), pool.integer(-1))});
    }
  }
};

TEST_F(SeriesEngine, PowerSeriesArithmeticGivesTheCoefficientsOfDifferentiation) {
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  RandomAnalytic gen{pool, s, std::mt19937(43)};
  for (int i = 0; i < 120; ++i) {
    const ExprId f = i % 2 ? gen.small(1 + i % 3) : gen.unit(i % 3);
    const std::uint32_t order = 1 + static_cast<std::uint32_t>(i % 7);
    ASSERT_TRUE(rational_taylor(f, s, order, pool)) << to_text(pool, f);
    auto fast = raw_coefficients(f, s, order, pool);
    auto slow = derivative_coefficients(f, s, order, pool);
    ASSERT_TRUE(fast && slow);
    for (std::size_t j = 0; j < fast->size(); ++j)
      EXPECT_EQ((*fast)[j], (*slow)[j]) << to_text(pool, f) << " | " << to_text(pool, (*fast)[j]) << " vs "
                                        << to_text(pool, (*slow)[j]);
  }
}

// Random compositions of the heads the integer recurrences take, with
// constants from 1 to 10^12 so that part of the family overflows a word
// (the FLINT integers then answer). Every answer must be the coefficients
// differentiation folds to, whichever route gave it.
TEST_F(SeriesEngine, WordRecurrencesAgreeWithDifferentiationOrLeaveItToFlint) {
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  std::mt19937 rng(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* heads[] = {fn::exp, fn::sin, fn::cos, fn::sinh, fn::cosh, fn::tan};
  const long constants[] = {1, -1, 2, 3, 1000003, 1000000000000};
  // A series without constant term, to which every head applies.
  auto small = [&](auto&& self, int depth) -> ExprId {
    const ExprId k = pool.integer_i64(constants[pick(6)]);
    if (depth == 0) return pool.mul({k, pick(3) ? s : pool.pow(s, pool.integer(1 + pick(3)))});
    const ExprId u = self(self, depth - 1);
    switch (pick(4)) {
      case 0: return pool.add({u, pool.mul({pool.integer(-1), self(self, depth - 1)})});
      case 1: return pool.mul({u, pool.func(heads[pick(6)], {self(self, depth - 1)})});
      case 2: return pool.pow(u, pool.integer(2 + pick(2)));
      default: {
        const char* h = heads[pick(6)];  // exp, cos and cosh start at 1
        const ExprId v = pool.func(h, {u});
        return h == fn::exp || h == fn::cos || h == fn::cosh ? pool.add({v, pool.integer(-1)}) : v;
      }
    }
  };
  int in_words = 0, past_words = 0;
  for (int i = 0; i < 60; ++i) {
    const ExprId f = pool.func(heads[pick(6)], {small(small, i % 3)});
    const std::uint32_t order = 1 + static_cast<std::uint32_t>(i * 7 % kMaxWordOrder);
    auto slow = derivative_coefficients(f, s, order, pool);
    ASSERT_TRUE(slow);
    auto words = hurwitz_taylor_words(f, s, order, pool);
    (words ? in_words : past_words)++;
    auto fast = rational_taylor(f, s, order, pool);
    ASSERT_TRUE(fast) << to_text(pool, f);
    for (std::uint32_t j = 0; j < order; ++j) {
      EXPECT_EQ(pool.as_rational((*slow)[j]), (*fast)[j]) << to_text(pool, f) << " at " << j;
      if (words) EXPECT_EQ(BigRat(BigInt::from_i64((*words)[j].num), BigInt::from_i64((*words)[j].den)), (*fast)[j]);
    }
  }
  EXPECT_GT(in_words, 10);
  EXPECT_GT(past_words, 10);
  // Past kMaxWordOrder, and on what the recurrences decline, no words.
  EXPECT_FALSE(hurwitz_taylor_words(pool.func(fn::sin, {s}), s, kMaxWordOrder + 1, pool));
  EXPECT_FALSE(hurwitz_taylor_words(pool.func(fn::atan, {s}), s, 5, pool));
  EXPECT_FALSE(hurwitz_taylor_words(pool.func(fn::exp, {pool.integer(1)}), s, 5, pool));
}

// Under a ceiling the word recurrences look at the budget between nodes: a
// spent step budget ends them as stopped, and the FLINT integers are not
// started after them.
TEST_F(SeriesEngine, ASpentBudgetStopsTheWordRecurrences) {
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  ExprId f = s;
  for (int i = 0; i < 30; ++i) f = pool.func(i % 2 ? fn::sin : fn::tan, {f});
  CeilingScope c(intern_ceiling(kInternCeiling));
  budget::Scope b(Budget{.max_steps = 5});
  bool stopped = false;
  EXPECT_FALSE(hurwitz_taylor_words(f, s, 12, pool, &stopped));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(rational_taylor(f, s, 12, pool, &stopped));
  EXPECT_TRUE(stopped);
}

TEST_F(SeriesEngine, PowerSeriesArithmeticDeclinesWhatItCannotExpandOverQ) {
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  const ExprId one = pool.integer(1);
  const ExprId y = pool.symbol("y");
  const ExprId declined[] = {
      pool.mul({y, s}),                                             // a parameter
      pool.func(fn::exp, {pool.add({one, s})}),                     // e is no rational
      pool.func(fn::log, {pool.add({pool.integer(2), s})}),         // nor is log 2
      pool.func(fn::log, {s}),                                      // a logarithmic singularity
      pool.pow(s, pool.integer(-1)),                                // a pole
      pool.pow(pool.func(fn::sin, {s}), pool.integer(-2)),          // a double pole
      pool.func(fn::sqrt, {s}),                                     // a branch point
      pool.func(fn::sqrt, {pool.add({pool.integer(2), s})}),        // an irrational constant term
      pool.func(fn::sqrt, {pool.add({pool.integer(4), s})}),        // left as sqrt(4) by differentiation
      pool.func(fn::atanh, {s}),                                    // left as atanh(0) by differentiation
      pool.func(fn::tanh, {s}),                                     // and tanh(0)
      pool.func(fn::asinh, {s}),                                    // and asinh(0)
      pool.pow(pool.add({pool.integer(-1), s}), pool.rational(1, 3)),  // a negative radicand
      pool.func(fn::acos, {s}),                                     // π/2
      pool.func(fn::erf, {s}),                                      // no rule
      pool.pow(pool.add({one, s}), s),                              // a symbolic exponent
  };
  for (ExprId f : declined) EXPECT_FALSE(rational_taylor(f, s, 4, pool)) << to_text(pool, f);
  // Past the largest order the arithmetic takes, the derivative route and
  // its work ceiling decide.
  EXPECT_FALSE(rational_taylor(s, s, 5000, pool));
  // A power whose valuation passes the order is 0 there, however large.
  auto high = rational_taylor(pool.pow(pool.func(fn::sin, {s}), pool.integer(1000000000)), s, 6, pool);
  ASSERT_TRUE(high);
  for (const BigRat& c : *high) EXPECT_EQ(c.sign(), 0);
}

TEST_F(SeriesEngine, AStopInsideOneLargeNodeEndsTheExpansion) {
  // (1 + s + s²)^65536 to order 1000 is one power node that squares full
  // series of 10⁵-bit integers, seconds of work. Under a step budget that the
  // walk over the nodes alone fits in, the budget is asked again inside that
  // node, and the expansion declines as stopped instead of running to its
  // end and starting the other map after it.
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  const ExprId f = pool.pow(pool.add({pool.integer(1), s, pool.pow(s, pool.integer(2))}), pool.integer(65536));
  CeilingScope c(intern_ceiling(kInternCeiling));
  budget::Scope b(Budget{.max_steps = 20});
  bool stopped = false;
  EXPECT_FALSE(rational_taylor(f, s, 1000, pool, &stopped));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(budget::check());
}

TEST_F(SeriesEngine, OrderZeroFailsBeforeAnyNode) {
  const std::uint64_t before = pool.len();
  auto tc = taylor_coefficients(x, x, zero, 0, pool);
  ASSERT_FALSE(tc);
  EXPECT_EQ(tc.error().kind(), SeriesError::Kind::OrderUnreachable);
  EXPECT_EQ(pool.len(), before);
  auto s = series(x, x, zero, 0, pool);
  ASSERT_FALSE(s);
  EXPECT_FALSE(take_work_report());
}

TEST_F(SeriesEngine, CeilingAlreadyPassedGivesOneCoefficientAndAReportOnlyInSeries) {
  const ExprId e = pool.func("exp", {x});
  {
    CeilingScope c(0);
    auto tc = raw_coefficients(e, x, 5, pool);
    ASSERT_TRUE(tc);
    EXPECT_EQ(tc->size(), 1u);
    EXPECT_FALSE(WORK_REPORT());
    InSeriesScope f;
    ASSERT_TRUE(raw_coefficients(e, x, 5, pool));
    ASSERT_TRUE(WORK_REPORT());
    EXPECT_EQ(WORK_REPORT()->requested, 5u);
    EXPECT_EQ(WORK_REPORT()->done, 1u);
    EXPECT_TRUE(WORK_REPORT()->reason.is_ceiling());
  }
  EXPECT_FALSE(WORK_CEILING());
  EXPECT_FALSE(IN_SERIES());
  EXPECT_TRUE(take_work_report());
  EXPECT_FALSE(take_work_report());
  // No ceiling: the loop runs to its count whatever the budget says.
  budget::Scope b(Budget{.max_steps = 0});
  auto all = raw_coefficients(e, x, 6, pool);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 6u);
}

TEST_F(SeriesEngine, SlotsAreRestoredOnEveryPathAndReportsTakenOnce) {
  WORK_CEILING() = 7;
  const ExprId nested = pool.func("sqrt", {pool.add({pool.integer(1), pool.func("sqrt", {pool.add({pool.integer(1), x})})})});
  struct Case {
    ExprId expr;
    std::uint32_t order;
    bool ok;
    bool report;
  };
  const Case cases[] = {
      {pool.func("sin", {x}), 4, true, false},
      {x, 0, false, false},
      {pool.func("sqrt", {x}), 4, false, true},
      {nested, 120, false, true},
  };
  for (const Case& c : cases) {
    auto s = series(c.expr, x, zero, c.order, pool);
    EXPECT_EQ(bool(s), c.ok) << to_text(pool, c.expr);
    EXPECT_EQ(WORK_CEILING(), std::optional<std::uint64_t>(7));
    EXPECT_FALSE(IN_SERIES());
    EXPECT_EQ(bool(take_work_report()), c.report);
    EXPECT_FALSE(take_work_report());
  }
  WORK_CEILING().reset();
  // The slots are per thread.
  std::thread([&] { EXPECT_FALSE(WORK_CEILING()); }).join();
}

TEST_F(SeriesEngine, AStepBudgetStopsHighOrderExpansionsInsideTheirArithmetic) {
  // Seconds of exact series work in a handful of nodes: past the integer
  // recurrences (tan·exp to 1500, exp(sin)·atan to 2500) and on them
  // (tan·exp to 1000). Unchecked, each head and product is one long call
  // and a small step budget is first looked at after the answer; checked,
  // it ends the work part way.
  const ExprId tan_exp = pool.mul({pool.func("tan", {x}), pool.func("exp", {x})});
  const ExprId exp_sin_atan = pool.mul({pool.func("exp", {pool.func("sin", {x})}), pool.func("atan", {x})});
  const std::pair<ExprId, std::uint32_t> cases[] = {{tan_exp, 1500}, {exp_sin_atan, 2500}, {tan_exp, 1000}};
  for (auto [f, order] : cases) {
    CeilingScope ceiling(intern_ceiling(kInternCeiling));
    budget::Scope b(Budget{.max_steps = 40});
    bool stopped = false;
    EXPECT_FALSE(rational_taylor(f, x, order, pool, &stopped)) << order;
    EXPECT_TRUE(stopped) << order;
    EXPECT_FALSE(budget::check());
  }
}

TEST_F(SeriesEngine, StopAndSingularReportTexts) {
  SeriesWorkReport singular{StopReason{}, 4, 1, true};
  EXPECT_EQ(singular.message().substr(0, 40), "coefficient 1 of 4 is an indeterminate f");
  SeriesWorkReport stopped{StopReason{BudgetExceeded(budget::stop::Cancelled{})}, 9, 3, false};
  EXPECT_NE(stopped.message().find("stopped after 3 of 9 Taylor coefficients (budget: "), std::string::npos);
  budget::request_cancel();
  const ExprId nested = pool.func("sqrt", {pool.add({pool.integer(1), pool.func("sqrt", {pool.add({pool.integer(1), x})})})});
  auto s = series(nested, x, zero, 10, pool);
  budget::clear_cancel();
  ASSERT_FALSE(s);
  auto report = take_work_report();
  ASSERT_TRUE(report);
  ASSERT_TRUE(report->reason.budget);
  EXPECT_TRUE(report->reason.budget->is<budget::stop::Cancelled>());
  EXPECT_EQ(report->done, 1u);
}

}  // namespace
}  // namespace vantorel::series
