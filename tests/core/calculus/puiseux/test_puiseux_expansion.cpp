// Puiseux series arithmetic, the expander, the rung test and the entry.
#include <gtest/gtest.h>

#include "core/calculus/puiseux/puiseux.hpp"
#include "core/jit/interp.hpp"

namespace vantorel::puiseux {
namespace {

// GoogleTest builds a new fixture for each test, so the pool and the handles made from it last for
// one test. make and expect are a pair: one builds a series from rational terms, the other reads
// it back as numbers.
struct PuiseuxExpansionTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId zero = pool.integer(0);
  BigRat r(long n, long d = 1) { return rational(n, d); }
  // {exponent: rational coefficient} + O(h^order), the coefficients as numbers.
  PuiseuxSeries make(std::vector<std::pair<BigRat, BigRat>> terms, BigRat order) {
    PuiseuxSeries s = PuiseuxSeries::empty(order);
    // Terms go in through add_term, so the rules tested in Arithmetic hold here too: a zero
    // coefficient leaves no entry.
    for (auto& [q, c] : terms) add_term(s.terms, q, pool.from_big_rational(c), pool);
    return s;
  }
  // want must list its terms in the iteration order of s.terms, because the two are matched by
  // position. Coefficients are compared as doubles, so an unevaluated form such as 4^(−1/2)
  // matches 1/2.
  void expect(const PuiseuxSeries& s, std::vector<std::pair<BigRat, BigRat>> want, BigRat order) {
    EXPECT_EQ(s.order, order);
    // Guards the want[i] accesses below. A failed ASSERT leaves only this helper, and the calling
    // test runs on.
    ASSERT_EQ(s.terms.size(), want.size());
    std::size_t i = 0;
    for (const auto& [q, c] : s.terms) {
      EXPECT_EQ(q, want[i].first) << i;
      const auto value = jit::eval_f64(c, {}, pool);
      ASSERT_TRUE(value) << i;
      EXPECT_DOUBLE_EQ(*value, want[i].second.to_double()) << i;
      ++i;
    }
  }
};

TEST_F(PuiseuxExpansionTest, Arithmetic) {
  // A coefficient cancelling the stored one removes the entry.
  auto s = make({{r(1), r(2)}}, r(5));
  add_term(s.terms, r(1), pool.integer(-2), pool);
  EXPECT_TRUE(s.terms.empty());
  // Adding zero at an absent exponent must not create an entry either.
  add_term(s.terms, r(1), zero, pool);
  EXPECT_TRUE(s.terms.empty());

  // The sum is known only to the smaller order, min(3, 2) = 2, and orders are exclusive, so the
  // 3h^2 term is dropped.
  expect(series_add(make({{r(0), r(1)}, {r(2), r(3)}}, r(3)), make({{r(1), r(1)}}, r(2)), pool),
         {{r(0), r(1)}, {r(1), r(1)}}, r(2));
  // (h^-1 + 1 + O(h^2)) (h + O(h^3)): order min(2 + 1, 3 - 1).
  expect(series_mul(make({{r(-1), r(1)}, {r(0), r(1)}}, r(2)), make({{r(1), r(1)}}, r(3)), pool),
         {{r(0), r(1)}, {r(1), r(1)}}, r(2));

  PuiseuxSeries t = make({{r(0), r(1)}, {r(1, 2), r(4)}, {r(3), r(1)}}, r(5));
  // The cut is exclusive as well: the term h^3 goes when truncating to order 3.
  t.truncate(r(3));
  expect(t, {{r(0), r(1)}, {r(1, 2), r(4)}}, r(3));
  // With no terms to give a leading exponent, the valuation is the order itself.
  EXPECT_EQ(PuiseuxSeries::empty(r(7, 2)).valuation(), r(7, 2));
  EXPECT_TRUE(PuiseuxSeries::constant(zero, r(1), pool).terms.empty());
}

TEST_F(PuiseuxExpansionTest, BinomialPower) {
  struct Case {
    std::vector<std::pair<BigRat, BigRat>> base;
    BigRat base_order, power, target;
    std::vector<std::pair<BigRat, BigRat>> want;
    BigRat order;
  };
  // The leading term is factored out, so the first base is h^2·(1 + h) and its root h·(1 + h/2 −
  // h^2/8 + h^3/16 …). The last of these lands on h^4, which is the exclusive target, and is left
  // out.
  const std::vector<Case> cases = {
      // (h^2 + h^3)^(1/2) to 4: h + h^2/2 − h^3/8.
      {{{r(2), r(1)}, {r(3), r(1)}}, r(10), r(1, 2), r(4), {{r(1), r(1)}, {r(2), r(1, 2)}, {r(3), r(-1, 8)}}, r(4)},
      // (4 + O(h))^(−1/2): no binomial step, the single term 4^(−1/2).
      {{{r(0), r(4)}}, r(1), r(-1, 2), r(1), {{r(0), r(1, 2)}}, r(1)},
      // A target at or below r·v gives no term and order r·v.
      {{{r(2), r(1)}}, r(5), r(3, 2), r(3), {}, r(3)},
      // (1 + h)^2 stops contributing after k = 2.
      {{{r(0), r(1)}, {r(1), r(1)}}, r(9), r(2), r(6), {{r(0), r(1)}, {r(1), r(2)}, {r(2), r(1)}}, r(6)},
  };
  for (const auto& c : cases) {
    auto p = series_pow(make(c.base, c.base_order), c.power, c.target, pool);
    ASSERT_TRUE(p);
    expect(*p, c.want, c.order);
  }
  // A fractional power of a series with no known term is refused, but a positive integer power is
  // not: O(h^2) cubed is O(h^6). That order is not lowered to the target 4.
  auto none_half = series_pow(PuiseuxSeries::empty(r(2)), r(1, 2), r(4), pool);
  ASSERT_FALSE(none_half);
  EXPECT_EQ(none_half.error(), PuiseuxError::ceiling());
  auto none_cube = series_pow(PuiseuxSeries::empty(r(2)), r(3), r(4), pool);
  ASSERT_TRUE(none_cube);
  expect(*none_cube, {}, r(6));
  // A tail without positive valuation cannot be expanded binomially.
  auto bad = series_pow(make({{r(0), r(1)}, {r(-1), r(1)}}, r(3)), r(1, 2), r(2), pool);
  // The leading term is the h^-1 one here, so the tail is h^1: fine.
  ASSERT_TRUE(bad);
  // More than 96 binomial terms is refused.
  auto many = series_pow(make({{r(0), r(1)}, {r(1, 8), r(1)}}, r(100)), r(1, 2), r(13), pool);
  // The tail starts at h^(1/8), so reaching order 13 would take about 13 / (1/8) = 104 terms.
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error(), PuiseuxError::ceiling());
}

TEST_F(PuiseuxExpansionTest, RungOffsetsAndOutcomes) {
  EXPECT_EQ(rung_offsets(1.0), (std::vector<double>{1e-3, 1e-5, 1e-7, 1e-9, 1e-10, 1e-11}));
  const auto five = rung_offsets(5.0);
  ASSERT_EQ(five.size(), 6u);
  // The offsets for p are the p-th roots of those for 1, capped at 0.25: 1e-3^(1/5) is about 0.251
  // and is cut, while 1e-5^(1/5) = 0.1 stays.
  EXPECT_EQ(five[0], 0.25);
  EXPECT_DOUBLE_EQ(five[1], std::pow(1e-5, 0.2));
  const std::vector<double> defaults = {0.25, 0.0625, 0.015625, 0.00390625, 0.0009765625};
  // For p = 20 even the smallest root, 1e-11^(1/20) ≈ 0.28, lies above the cap, so the fixed
  // powers of 1/4 are used. Very small and negative p fall back to them too.
  EXPECT_EQ(rung_offsets(20.0), defaults);
  EXPECT_EQ(rung_offsets(0.25), defaults);
  EXPECT_EQ(rung_offsets(-1.0), defaults);

  // r = h^2 exactly: slope 2 from the last two strong samples.
  std::vector<Sample> clean;
  // Each sample is {h, residual, noise floor}. The last two give log(1e-4 / 1e-6) / log(0.01 /
  // 0.001) = 2.
  for (double h : {0.1, 0.01, 0.001}) clean.push_back({h, h * h, 1e-11});
  auto o = rung_outcome(clean, 2.0);
  EXPECT_EQ(o.kind, RungKind::Slope);
  EXPECT_NEAR(o.rate, 2.0, 1e-12);
  EXPECT_EQ(rung_outcome({clean[0]}, 2.0).kind, RungKind::TooFewSamples);
  // Above, then below, then above the noise floor.
  std::vector<Sample> bounce = {{0.1, 1e-3, 1e-11}, {0.01, 1e-13, 1e-11}, {0.001, 1e-5, 1e-11}};
  EXPECT_EQ(rung_outcome(bounce, 1.0).kind, RungKind::NoiseThenSignal);
  // With p ≤ 0 all records are used, noise or not.
  EXPECT_EQ(rung_outcome(bounce, 0.0).kind, RungKind::Slope);
  // Two samples are enough in number, but zero residuals have no logarithm to take a slope from.
  std::vector<Sample> flat = {{0.1, 0, 1e-11}, {0.01, 0, 1e-11}};
  EXPECT_EQ(rung_outcome(flat, 1.0).kind, RungKind::NoSlope);
}

TEST_F(PuiseuxExpansionTest, ExpanderEdges) {
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  auto one = expand(s, s, r(3), 0, pool);
  ASSERT_TRUE(one);
  expect(*one, {{r(1), r(1)}}, r(3));
  // The order may exceed the one asked for: (h + O(h^3))^2 is known to min(1 + 3, 3 + 1) = 4.
  auto sq = expand(pool.mul({s, s}), s, r(3), 0, pool);
  ASSERT_TRUE(sq);
  expect(*sq, {{r(2), r(1)}}, r(4));
  auto root = expand(pool.func("sqrt", {s}), s, r(2), 0, pool);
  ASSERT_TRUE(root);
  expect(*root, {{r(1, 2), r(1)}}, r(2));
  // sin(s)/s: the first pass raises sin's order to 4.
  auto sinc = expand(pool.mul({pool.func("sin", {s}), pool.pow(s, pool.integer(-1))}), s, r(3), 0, pool);
  ASSERT_TRUE(sinc);
  // Dividing by s costs one order. With sin known only to O(h^3) the quotient would stop at O(h^2)
  // and lose the −1/6 term.
  expect(*sinc, {{r(0), r(1)}, {r(2), r(-1, 6)}}, r(3));

  // Gives nullopt when the expansion succeeds, so an unexpected success fails the comparison
  // instead of reading an absent error.
  auto reason = [&](ExprId a) {
    auto e = expand(a, s, r(3), 0, pool);
    return e ? std::optional<PuiseuxError>{} : std::optional<PuiseuxError>{e.error()};
  };
  const ExprId inv = pool.pow(s, pool.integer(-1));
  EXPECT_EQ(reason(pool.func("exp", {inv})), PuiseuxError::no_expansion(NoExpansionReason::PoleUnderHead));
  EXPECT_EQ(reason(pool.func("log", {s})), PuiseuxError::no_expansion(NoExpansionReason::LogarithmicTerm));
  EXPECT_EQ(reason(pool.pow(s, s)), PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));
  EXPECT_EQ(reason(pool.func("foo", {s, s})), PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));
  // Unlike log(s) above, the argument tends to 1, so no logarithmic term arises.
  auto log1p = expand(pool.func("log", {pool.add({pool.integer(1), s})}), s, r(3), 0, pool);
  ASSERT_TRUE(log1p);
  expect(*log1p, {{r(1), r(1)}, {r(2), r(-1, 2)}}, r(3));
  // The depth limit stops a structural recursion with room left in the ceiling.
  ExprId nested = s;
  // Each pass wraps the expression in another product and sum. The value stays linear in s, so
  // only the nesting is hard.
  for (int i = 0; i < 30; ++i) nested = pool.add({pool.integer(1), pool.mul({pool.integer(2), nested})});
  EXPECT_EQ(reason(nested), PuiseuxError::ceiling());
}

TEST_F(PuiseuxExpansionTest, EntryRecordAndCeilings) {
  // Arbitrary marker values: the entry must leave both ceilings as the caller set them, after a
  // success and after the failures below.
  NODE_CEILING() = 12345;
  series::WORK_CEILING() = 777;
  // sqrt(sin x) = x^(1/2)·(1 − x^2/12 + x^4/1440 − …), so the exponents are 1/2, 5/2 and 9/2. The
  // next, 13/2, is beyond order 5, and the halves give ramification 2.
  auto e = puiseux_series(pool.func("sqrt", {pool.func("sin", {x})}), x, zero, 5, pool);
  EXPECT_EQ(NODE_CEILING(), 12345u);
  EXPECT_EQ(series::WORK_CEILING(), std::optional<std::uint64_t>(777));
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->ramification, 2u);
  ASSERT_EQ(e->terms.size(), 3u);
  EXPECT_EQ(e->terms[0].first, r(1, 2));
  EXPECT_EQ(e->terms[1].first, r(5, 2));
  EXPECT_EQ(pool.as_rational(e->terms[1].second), r(-1, 12));
  EXPECT_EQ(pool.as_rational(e->terms[2].second), r(1, 1440));
  EXPECT_TRUE(e->power_check_passed);
  EXPECT_GE(e->conclusive_rungs, 1u);
  EXPECT_EQ(e->remainder_order, r(5));
  EXPECT_EQ(e->h, x);

  auto bad = puiseux_series(x, x, zero, 0, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "puiseux order must be >= 1 (exclusive truncation exponent in h)");
  // The zero function equals its empty series, so the residual gives no rate to measure and the
  // result is reported as unverified.
  auto zero_fn = puiseux_series(zero, x, zero, 3, pool);
  ASSERT_FALSE(zero_fn);
  EXPECT_EQ(zero_fn.error(), PuiseuxError::unverified(UnverifiedReason::NoRateMeasured));
  EXPECT_EQ(NODE_CEILING(), 12345u);
  EXPECT_EQ(series::WORK_CEILING(), std::optional<std::uint64_t>(777));
  // The ceilings outlive the fixture, so they are lifted again for the tests that follow.
  NODE_CEILING() = std::numeric_limits<std::uint64_t>::max();
  series::WORK_CEILING().reset();
}

TEST_F(PuiseuxExpansionTest, StepErrorConversion) {
  EXPECT_EQ(diff::diff_error_into_step_error(series::SeriesError::order_unreachable()), PuiseuxError::ceiling());
  {
    // The same series error now converts to a budget stop: the conversion looks at the current
    // budget state as well as its argument. The block ends the scope before the cancellation case.
    budget::Scope scope(Budget{.max_steps = 0});
    const auto e = diff::diff_error_into_step_error(series::SeriesError::order_unreachable());
    ASSERT_NE(e.budget_stop(), nullptr);
    EXPECT_TRUE(e.budget_stop()->is<budget::stop::StepLimit>());
  }
  budget::request_cancel();
  const auto c = diff::diff_error_into_step_error(series::SeriesError::order_unreachable());
  // Cleared before the assertions, since a failed ASSERT returns at once and would leave the
  // request pending for later tests.
  budget::clear_cancel();
  ASSERT_NE(c.budget_stop(), nullptr);
  EXPECT_TRUE(c.budget_stop()->is<budget::stop::Cancelled>());
}

}  // namespace
}  // namespace vantorel::puiseux
