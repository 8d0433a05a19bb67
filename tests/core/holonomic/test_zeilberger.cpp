// Shift quotients, the probe plans, the elimination and the search of
// Zeilberger's algorithm: refusals in their order, the certificate of a
// known sum, minimality, and the budget stopping the search.
#include <gtest/gtest.h>

#include <string>

#include "core/budget/budget.hpp"
#include "core/holonomic/zeilberger/zeilberger.hpp"
#include "core/kernel/display.hpp"

namespace vantorel {
namespace {

using zeilberger::Probe;

// Each test gets its own pool, and n and k are symbols of that pool. Expressions from another pool
// must not be mixed in.
struct Zeil : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n"), k = pool.symbol("k");
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId add(IdList t) { return pool.add(std::move(t)); }
  ExprId mul(IdList t) { return pool.mul(std::move(t)); }
  ExprId f(const char* name, IdList a) { return pool.func(name, std::move(a)); }
  ExprId binom(ExprId a, ExprId b) { return f("binomial", {a, b}); }
  // Brings an expression to a rational function in n and k, so that results are compared by value
  // and not by the shape of their trees. The optional is read unchecked, so the expression must be
  // rational in both symbols.
  BiRatFn rat(ExprId e) { return *zeilberger::birat_from_expr(e, n, k, pool); }
  HyperTerm term(ExprId e) { return *zeilberger::parse_term(e, n, k, pool); }
  ExprId inv(ExprId e) { return pool.pow(e, i(-1)); }
  ExprId neg(ExprId e) { return mul({i(-1), e}); }
};

TEST_F(Zeil, ShiftQuotients) {
  const HyperTerm b = term(binom(n, k));
  // binomial(n, k+1)/binomial(n, k) = (n − k)/(k + 1).
  EXPECT_EQ(*zeilberger::k_ratio(b), rat(mul({add({n, neg(k)}), inv(add({k, i(1)}))})));
  // binomial(n+1, k)/binomial(n, k) = (n + 1)/(n + 1 − k).
  EXPECT_EQ(*zeilberger::n_ratio(b, 1), rat(mul({add({n, i(1)}), inv(add({n, i(1), neg(k)}))})));
  EXPECT_EQ(*zeilberger::k_ratio(term(mul({pool.pow(i(2), k), binom(n, k)}))),
            rat(mul({i(2), add({n, neg(k)}), inv(add({k, i(1)}))})));
  // The second argument is the size of the shift: 3^(n+2)/3^n = 9.
  EXPECT_EQ(*zeilberger::n_ratio(term(pool.pow(i(3), n)), 2), rat(i(9)));
  // the zero term: m = 0 is 1 without looking, the k-quotient is refused
  EXPECT_EQ(*zeilberger::n_ratio(term(i(0)), 0), BiRatFn::one());
  EXPECT_EQ(zeilberger::k_ratio(term(i(0))).error().detail(), "term vanishes identically");
  // shifts past 512
  EXPECT_EQ(zeilberger::k_ratio(term(f("gamma", {mul({i(600), k})}))).error(),
            HolonomicError::search_exhausted("gamma argument shift 600 exceeds the supported limit of 512"));
  // An n-shift by m moves the argument 20n + k by 20m. So m = 1 gives 20 linear factors above, m =
  // −2 gives 40 below, and m = 30 would need 600.
  const HyperTerm wide = term(f("gamma", {add({mul({i(20), n}), k})}));
  EXPECT_EQ(zeilberger::n_ratio(wide, 1)->num.degree(), 20);
  EXPECT_EQ(zeilberger::n_ratio(wide, -2)->den.degree(), 40);
  EXPECT_EQ(zeilberger::n_ratio(wide, 30).error().detail(), "gamma argument shift 600 exceeds the supported limit of 512");
  // Three times this coefficient does not fit in 64 bits. The factor is built by hand to reach the
  // multiplication directly, and the overflow is reported before any limit could be applied to a
  // wrapped number.
  GammaFactor huge{INT64_MAX / 2, 0, BigRat(), 1};
  HyperTerm h;
  h.gammas.push_back(huge);
  EXPECT_EQ(zeilberger::n_ratio(h, 3).error(), HolonomicError::search_exhausted("gamma shift overflow"));
  // Γ(x + s)/Γ(x) of the constant 1
  EXPECT_EQ(zeilberger::gamma_shift_ratio(UniRatFnPoly::one(), -1).error(), HolonomicError::not_proper("gamma pole"));
  // Γ(3)/Γ(1) = 1 · 2 = 2, whereas the shift by −1 above would need Γ(0).
  EXPECT_EQ(*zeilberger::gamma_shift_ratio(UniRatFnPoly::one(), 2), rat(i(2)));
}

TEST_F(Zeil, ProbePlans) {
  const std::vector<Probe> small{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  // Both modes agree here because the largest degree, 2, is below the cost 3 of one more order:
  // going up by cost visits the pairs in the same sequence as going order by order.
  EXPECT_EQ(zeilberger::probe_plan({2, 2}, false), small);
  EXPECT_EQ(zeilberger::probe_plan({2, 2}, true), small);
  const auto plan = zeilberger::probe_plan({4, 16}, false);
  // Four orders with 17 degrees each, 0 to 16, make 68 pairs.
  ASSERT_EQ(plan.size(), 68u);
  const std::vector<Probe> head{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {1, 4}, {2, 1}, {1, 5}, {2, 2}, {1, 6}, {2, 3}, {3, 0}};
  // The cost is degree + 3 · order, and ties go to the lower order: at cost 9 come {1, 6}, {2, 3}
  // and {3, 0}.
  EXPECT_EQ(std::vector<Probe>(plan.begin(), plan.begin() + 12), head);
  EXPECT_EQ(plan.back(), (Probe{4, 16}));
  const auto ordered = zeilberger::probe_plan({4, 16}, true);
  EXPECT_EQ(ordered.size(), 68u);
  // The minimal mode finishes the 17 degrees of order 1 first, so order 2 begins at index 17.
  EXPECT_EQ(ordered[17], (Probe{2, 0}));
  // every pair once, costs ascending
  for (std::size_t j = 1; j < plan.size(); ++j)
    EXPECT_LE(plan[j - 1].degree + 3 * plan[j - 1].order, plan[j].degree + 3 * plan[j].order);
  // enormous bounds stay lazy
  std::size_t seen = 0;
  // The visitor ends the walk by returning false, which it does on its fifth call. A plan built in
  // full could not be held with these bounds.
  zeilberger::for_each_probe({UINT64_MAX, UINT64_MAX}, false, [&](Probe) { return ++seen < 5; });
  EXPECT_EQ(seen, 5u);
  EXPECT_TRUE(zeilberger::order_is_minimal(1, {}, 4, 16));
  // The list counts the degrees tried for each order. Order 2 is minimal if order 1 was tried at
  // each of its 17 degrees; after only 5 of them a relation of order 1 is not ruled out.
  EXPECT_TRUE(zeilberger::order_is_minimal(2, {17, 3}, 4, 16));
  EXPECT_FALSE(zeilberger::order_is_minimal(2, {5, 3}, 4, 16));
}

TEST_F(Zeil, SolveProbe) {
  auto c = [](long v) { return UniRatFn::from_rational(BigRat(BigInt(v), BigInt(1))); };
  const UniRatFn x = UniRatFn::from_poly(RatUniPoly::x());
  // x·u + v = 1, 2u + 2v/x = 2/x: dependent rows, v free → v = 0, u = 1/x
  auto s = zeilberger::solve_probe({{x, c(1)}, {c(2), *UniRatFn::div(c(2), x)}}, {c(1), *UniRatFn::div(c(2), x)});
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)[0], *UniRatFn::div(c(1), x));
  EXPECT_EQ((*s)[1], c(0));
  // The second row is twice the first on the left, but 3 is not 2 · 1, so the system has no
  // solution.
  EXPECT_FALSE(zeilberger::solve_probe({{c(1), c(1)}, {c(2), c(2)}}, {c(1), c(3)}));
  // This system has the solution 1, but the callback returns false and ends the elimination. The
  // result is empty as in the inconsistent case, so the caller has to know from elsewhere whether
  // it was stopped.
  EXPECT_FALSE(zeilberger::solve_probe({{c(1)}, {c(2)}}, {c(1), c(2)}, [] { return false; }));
}

TEST_F(Zeil, BinomialCertificate) {
  for (bool minimal : {false, true}) {
    auto r = zeilberger::zeilberger(binom(n, k), n, k, pool, {}, minimal);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->order, 1u);
    ASSERT_EQ(r->coeffs.size(), 2u);
    // The coefficient at index j belongs to S(n + j): −2·S(n) + S(n+1) = 0, as the sum is 2^n.
    EXPECT_EQ(rat(r->coeffs[0]), rat(i(-2)));
    EXPECT_EQ(rat(r->coeffs[1]), rat(i(1)));
    // The certificate times the summand is −binomial(n, k−1), and its k-difference binomial(n,
    // k−1) − binomial(n, k) equals binomial(n+1, k) − 2·binomial(n, k).
    EXPECT_EQ(rat(r->certificate), rat(mul({k, inv(add({k, neg(n), i(-1)}))})));
    EXPECT_TRUE(r->order_is_minimal);
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_STREQ(r->steps[0].rule, "zeilberger_certificate");
    EXPECT_EQ(r->steps[0].before, binom(n, k));
    EXPECT_EQ(r->steps[0].after, r->certificate);
  }
  const ExprId g = zeilberger::telescoped_term(*zeilberger::zeilberger(binom(n, k), n, k, pool, {}, false), binom(n, k), pool);
  EXPECT_NE(g, binom(n, k));
  const auto lim = zeilberger::default_limits(n, pool);
  EXPECT_EQ(lim, std::pair(i(0), n));
}

TEST_F(Zeil, Refusals) {
  const ExprId franel = pool.pow(binom(n, k), i(3));
  // The first row breaks two rules at once, equal symbols and max_order 0. Its expected message
  // shows that the symbols are checked before the bounds.
  const struct {
    ExprId term, n, k;
    zeilberger::ZeilbergerOpts opts;
    HolonomicError error;
  } cases[] = {
      {binom(n, k), n, n, {0, 16},
       HolonomicError::invalid_input("the outer index n and the summation index k must be distinct symbols")},
      {binom(n, k), n, k, {0, 16}, HolonomicError::invalid_input("max_order and max_degree must both be at least 1")},
      {binom(n, k), n, k, {4, 0}, HolonomicError::invalid_input("max_order and max_degree must both be at least 1")},
      {f("sin", {k}), n, k, {4, 16},
       HolonomicError::not_proper("function `sin/1` is not part of the proper hypergeometric class (supported: gamma, "
                                  "factorial, binomial, pochhammer)")},
      {franel, n, k, {1, 1},
       HolonomicError::search_exhausted("no verified P-recursive relation of order <= 1 with certificate degree <= 1 "
                                        "in k was found for " + to_text(pool, franel))},
      // an n-quotient's refusal ends the search when its order is first built
      {f("gamma", {add({mul({i(600), n}), k})}), n, k, {4, 16},
       HolonomicError::search_exhausted("gamma argument shift 600 exceeds the supported limit of 512")},
  };
  // Whole errors are compared, kind and text together, so a change of wording shows up here as
  // well.
  for (const auto& c : cases) EXPECT_EQ(zeilberger::zeilberger(c.term, c.n, c.k, pool, c.opts, false).error(), c.error);
}

TEST_F(Zeil, FranelIsOrderTwo) {
  auto r = zeilberger::zeilberger(pool.pow(binom(n, k), i(3)), n, k, pool, {}, true);
  ASSERT_TRUE(r) << r.error().message();
  // The true flag exhausts the degrees of order 1 first, which is what allows the result to be
  // called minimal.
  EXPECT_EQ(r->order, 2u);
  EXPECT_TRUE(r->order_is_minimal);
  // (n+2)^2 S(n+2) − (7n^2+21n+16) S(n+1) − 8(n+1)^2 S(n) = 0, up to sign
  const BiRatFn a2 = rat(r->coeffs[2]);
  // This fixes the sign: the coefficient of S(n+2) is +(n + 2)². With the sums 1, 2, 10 the
  // relation at n = 0 reads 4 · 10 − 16 · 2 − 8 · 1 = 0.
  EXPECT_EQ(a2, rat(pool.pow(add({n, i(2)}), i(2))));
  EXPECT_EQ(rat(r->coeffs[0]), rat(mul({i(-8), pool.pow(add({n, i(1)}), i(2))})));
}

TEST_F(Zeil, BudgetStopsTheSearch) {
  budget::take_pending_error();
  {
    budget::Scope scope(Budget{.max_steps = 3});
    auto r = zeilberger::zeilberger(pool.pow(binom(n, k), i(3)), n, k, pool, {}, false);
    ASSERT_FALSE(r);
    // The kind is the same as for a search that ran out of probes. What tells the two apart is the
    // pending error taken after the scope.
    EXPECT_EQ(r.error().kind(), HolonomicError::Kind::SearchExhausted);
  }
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->is<budget::stop::StepLimit>());
  // cancellation reaches the search through the same checks
  budget::request_cancel();
  auto c = zeilberger::zeilberger(binom(n, k), n, k, pool, {}, false);
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
  // request would then cancel later tests too.
  budget::clear_cancel();
  ASSERT_FALSE(c);
  EXPECT_TRUE(budget::take_pending_error()->is<budget::stop::Cancelled>());
}

}  // namespace
}  // namespace vantorel
