// The checks of the distribution functions and quantiles against closed
// forms perturbed by hand, the literal and table helpers, and the support
// containment of the divergences. The SymPy and mpmath oracles are in
// tests/python/test_prob_info.py.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/cdf.hpp"
#include "core/prob/entropy.hpp"
#include "core/prob/genfun.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {
namespace {

class ProbInfoTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId z = pool.symbol("_prob_z"), theta = pool.symbol("theta"), lam = pool.symbol("lam");
  ExprId n(int v) { return pool.integer(v); }
  ExprId simplified(ExprId e) { return rules::simplify(e, pool).value; }
  static std::string code(const ProbFailure& f) { return std::string(std::get<ProbError>(f).code()); }
};

TEST_F(ProbInfoTest, DistributionFunctionChecksCatchPerturbedForms) {
  auto g = *dists::gamma(n(3), theta, pool);
  ExprId right = simplified(*moments::cdf_table(g, z, pool));
  EXPECT_TRUE(verify::check_cdf(g, right, z, pool).has_value());
  // A shift shows in the level, a wrong shape in the increments.
  for (ExprId wrong : {pool.add({right, pool.rational(1, 1000000)}),
                       simplified(*moments::cdf_table(*dists::gamma(n(2), theta, pool), z, pool))}) {
    auto r = verify::check_cdf(g, wrong, z, pool);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(code(r.error()), "E-PROB-005");
  }
  auto e = *dists::exponential(lam, pool);
  ExprId q = simplified(*moments::quantile_table(e, z, pool));
  EXPECT_TRUE(verify::check_quantile(e, q, z, pool).has_value());
  auto off = verify::check_quantile(e, pool.mul({pool.rational(11, 10), q}), z, pool);
  ASSERT_FALSE(off.has_value());
  EXPECT_NE(std::get<ProbError>(off.error()).message().find("quantile round-trip"), std::string::npos);
  // A stop inside the check is the stop, not a refusal.
  budget::Scope scope(Budget{.max_steps = 2});
  auto stopped = verify::check_cdf(g, right, z, pool);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(stopped.error()));
}

TEST_F(ProbInfoTest, LiteralsAndTables) {
  EXPECT_EQ(moments::positive_int_literal(pool.integer_big(BigInt(4294967295LL)), pool), 4294967295u);
  for (ExprId bad : {n(0), n(-3), pool.integer_big(BigInt(4294967296LL)), pool.rational(5, 2), pool.float_(3.0, 53)})
    EXPECT_FALSE(moments::positive_int_literal(bad, pool).has_value());
  // Each central form, at the central moments of a unit normal law
  // (μ2 = 1, μ3 = 0, μ4 = 3, μ5 = 0, μ6 = 15), gives κ_n = 0.
  const double mu[] = {1, 0, 1, 0, 3, 0, 15};
  for (std::uint32_t order = 3; order <= 6; ++order) {
    double total = 0;
    for (const auto& term : genfun::cumulant_central_form(order)) {
      double v = term.coefficient;
      for (auto [r, k] : term.factors)
        for (std::uint32_t i = 0; i < k; ++i) v *= mu[r];
      total += v;
    }
    EXPECT_EQ(total, 0) << order;
  }
  EXPECT_EQ(genfun::mgf_sample_arguments(*dists::normal(n(0), n(1), pool), pool).size(), 2u);
}

TEST_F(ProbInfoTest, SupportContainmentKeepsOnlyUndecidedRequirements) {
  ExprId a = pool.symbol("a"), b = pool.symbol("b");
  auto u = [&](ExprId lo, ExprId hi) { return *dists::uniform(lo, hi, pool); };
  auto kept = entropy::support_containment(u(a, b), u(n(0), n(5)), pool);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_STREQ((*kept)[0].text, "a₁ ≥ a₂");
  EXPECT_EQ((*kept)[0].expr, a);  // a − 0, simplified
  EXPECT_FALSE((*kept)[1].strict);
  // Decided and nested: nothing kept; the very same law: nothing evaluated.
  EXPECT_TRUE(entropy::support_containment(u(n(1), n(2)), u(n(0), n(5)), pool)->empty());
  EXPECT_TRUE(entropy::support_containment(u(a, b), u(a, b), pool)->empty());
  auto edge = entropy::support_containment(*dists::bernoulli(pool.rational(1, 2), pool),
                                           *dists::bernoulli(n(1), pool), pool);
  ASSERT_FALSE(edge.has_value());
  EXPECT_NE(edge.error().message().find("(q(0) > 0 fails)"), std::string::npos);
  // The base: conditions for a symbolic one, refusals for decided ones.
  auto lb = entropy::log_base(pool.symbol("B"), pool);
  ASSERT_TRUE(lb.has_value());
  EXPECT_EQ(lb->conditions.size(), 2u);
  EXPECT_FALSE(entropy::log_base(pool.rational(1, 2), pool)->factor == std::nullopt);
  EXPECT_FALSE(entropy::log_base(n(1), pool).has_value());
}

}  // namespace
}  // namespace vantorel
