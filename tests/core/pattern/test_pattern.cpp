// Pattern matching: wildcards, order-free sums and products, leftover terms,
// non-linear patterns, positional matching at depth, walk order, and budget
// and cancellation stops in the ordering search.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/pattern/pattern.hpp"

using namespace vantorel;
using pattern::PatternBindings;

namespace {

using Binding = std::vector<std::pair<std::string, ExprId>>;

std::vector<Binding> matches(ExprPool& p, ExprId pat, ExprId e, bool wildcards = true) {
  auto r = pattern::match_pattern(pat, e, p, wildcards);
  EXPECT_TRUE(r.has_value());
  std::vector<Binding> out;
  if (!r) return out;
  for (const PatternBindings& b : *r) out.emplace_back(b.begin(), b.end());
  return out;
}

ExprId nested_f(ExprPool& p, ExprId e, int levels) {
  for (int i = 0; i < levels; ++i) e = p.func("f", {e});
  return e;
}

}  // namespace

TEST(Pattern, WildcardNames) {
  for (const char* name : {"x", "a1", "α", "pi", "ª", "ß", "ǆ"})
    EXPECT_TRUE(pattern::is_wildcard_name(name)) << name;
  for (const char* name : {"X", "Pi", "I", "∞", "_x", "1a", "", "Ω", "ǅ", "\xff", "\xce"})
    EXPECT_FALSE(pattern::is_wildcard_name(name)) << name;
}

TEST(Pattern, Bindings) {
  PatternBindings b;
  EXPECT_TRUE(b.bind("a", ExprId(3)));
  EXPECT_TRUE(b.bind("a", ExprId(3)));
  EXPECT_FALSE(b.bind("a", ExprId(4)));
  EXPECT_TRUE(b.bind("b", ExprId(4)));
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.get("a"), ExprId(3));
  EXPECT_EQ(b.get("c"), std::nullopt);
}

TEST(Pattern, SumsUpToOrder) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  const ExprId a = p.symbol("a"), b = p.symbol("b");
  const ExprId ab = p.add({a, b});
  // The identity ordering binds first stored to first stored; no inner node matches.
  EXPECT_EQ(matches(p, ab, p.add({x, y})), (std::vector<Binding>{{{"a", x}, {"b", y}}}));
  // The trailing wildcard takes the sum of the terms left over.
  const ExprId xyz = p.add({x, y, z});
  EXPECT_EQ(matches(p, ab, xyz), (std::vector<Binding>{{{"a", x}, {"b", p.add({y, z})}}}));
  EXPECT_TRUE(matches(p, ab, x).empty());
  EXPECT_TRUE(matches(p, p.add({}), p.add({})).size() == 1);
  // Wildcards off: a and b are plain symbols.
  EXPECT_TRUE(matches(p, ab, p.add({x, y}), false).empty());
  EXPECT_EQ(matches(p, ab, p.mul({ab, x}), false), (std::vector<Binding>{{}}));
}

TEST(Pattern, ProductsAndLeftovers) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y"), two = p.integer(2), a = p.symbol("a");
  const ExprId two_a = p.mul({two, a});  // stored [2, a]: a is the trailing wildcard
  EXPECT_EQ(matches(p, two_a, p.mul({two, x, y})),
            (std::vector<Binding>{{{"a", p.mul({x, y})}}}));
  EXPECT_TRUE(matches(p, two_a, p.mul({p.integer(3), x, y})).empty());
  // Without a trailing wildcard the counts must agree.
  const ExprId X = p.symbol("X");
  EXPECT_TRUE(matches(p, p.mul({X, two}), p.mul({two, X, y})).empty());
  // Non-commutative factors keep their order, yet match up to order.
  const ExprId nx = p.intern(node::Symbol{"x", Domain::Real, false});
  const ExprId ny = p.intern(node::Symbol{"y", Domain::Real, false});
  const ExprId yx = p.mul({ny, nx});
  ASSERT_EQ(p.node(yx).as<node::Mul>().factors, (IdList{ny, nx}));
  EXPECT_EQ(matches(p, p.mul({x, y}), yx, false).size(), 1u);
  EXPECT_TRUE(matches(p, p.mul({x, p.symbol("z")}), yx, false).empty());
}

TEST(Pattern, NonLinear) {
  ExprPool p;
  const ExprId a = p.symbol("a"), x = p.symbol("x"), y = p.symbol("y");
  const ExprId two = p.integer(2), three = p.integer(3);
  const ExprId faa = p.func("f", {a, a});
  EXPECT_EQ(matches(p, faa, p.func("f", {two, two})), (std::vector<Binding>{{{"a", two}}}));
  EXPECT_TRUE(matches(p, faa, p.func("f", {two, three})).empty());
  // a·a needs the same factor twice; sin(a) + a needs the same a in both terms.
  EXPECT_EQ(matches(p, p.mul({a, a}), p.mul({x, x})), (std::vector<Binding>{{{"a", x}}}));
  EXPECT_TRUE(matches(p, p.mul({a, a}), p.mul({x, y})).empty());
  const ExprId pat = p.add({a, p.func("sin", {a})});
  EXPECT_EQ(matches(p, pat, p.add({y, p.func("sin", {y})})), (std::vector<Binding>{{{"a", y}}}));
  EXPECT_TRUE(matches(p, pat, p.add({x, p.func("sin", {y})})).empty());
  // A wildcard bound earlier constrains the permutation search ...
  const ExprId b = p.symbol("b");
  const ExprId fab = p.func("g", {b, p.add({a, b})});  // sum stored [a, b]
  EXPECT_EQ(matches(p, fab, p.func("g", {y, p.add({x, y})})),
            (std::vector<Binding>{{{"b", y}, {"a", x}}}));
  EXPECT_TRUE(matches(p, fab, p.func("g", {two, p.add({x, y})})).empty());
  // ... and the leftover: the trailing b must equal the sum of what is left.
  const ExprId z = p.symbol("z"), yz = p.add({y, z});
  EXPECT_EQ(matches(p, fab, p.func("g", {yz, p.add({x, y, z})})),
            (std::vector<Binding>{{{"b", yz}, {"a", x}}}));
  EXPECT_TRUE(matches(p, fab, p.func("g", {y, p.add({x, y, z})})).empty());
}

TEST(Pattern, LiteralsAndOpaqueKinds) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y"), three = p.integer(3), a = p.symbol("a");
  const ExprId e = p.add({p.pow(x, three), p.mul({three, y}), p.rational(1, 2)});
  EXPECT_EQ(matches(p, three, e).size(), 2u);
  EXPECT_EQ(matches(p, p.rational(1, 2), e).size(), 1u);
  EXPECT_TRUE(matches(p, p.rational(1, 3), e).empty());
  const ExprId X = p.symbol("X");
  const ExprId sinX = p.func("sin", {X});
  EXPECT_EQ(matches(p, sinX, p.func("sin", {X})).size(), 1u);
  EXPECT_TRUE(matches(p, sinX, p.func("sin", {x})).empty());
  // Wildcards inside opaque kinds are not bound: the node matches only itself.
  const ExprId pw = p.piecewise({{p.lt(a, x), a}}, x);
  EXPECT_EQ(matches(p, pw, pw), (std::vector<Binding>{{}}));
  EXPECT_TRUE(matches(p, pw, p.piecewise({{p.lt(y, x), y}}, x)).empty());
  EXPECT_TRUE(matches(p, p.lt(a, x), p.lt(y, x)).empty());
  // Symbols compare by name only.
  EXPECT_EQ(matches(p, X, p.symbol("X", Domain::Positive)).size(), 1u);
}

TEST(Pattern, WalkOrderAndPaths) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y"), a = p.symbol("a"), b = p.symbol("b");
  const ExprId s = p.pow(x, y), e = p.func("g", {s, p.mul({x, s})});
  // A lone wildcard matches at every visited node, in pre-order, once per path.
  const auto all = matches(p, a, e);
  IdList seen;
  for (const Binding& m : all) seen.push_back(m.at(0).second);
  const ExprId xs = p.mul({x, s});
  EXPECT_EQ(seen, (IdList{e, s, x, y, xs, x, s, x, y}));
  // a^b matches the power twice (two paths).
  EXPECT_EQ(matches(p, p.pow(a, b), e),
            (std::vector<Binding>{{{"a", x}, {"b", y}}, {{"a", x}, {"b", y}}}));
  // Predicates, piecewise and the like are not entered.
  const ExprId q = p.pred_and({p.lt(x, y)});
  EXPECT_EQ(matches(p, a, q).size(), 1u);
}

TEST(Pattern, PositionalFromDepthSix) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y");
  const ExprId sin_y = p.func("sin", {y});
  const ExprId a = p.symbol("a"), b = p.symbol("b");
  const ExprId pat_sum = p.add({sin_y, a});  // stored [sin(y), a]
  const ExprId expr_sum = p.add({x, sin_y});  // stored [x, sin(y)]
  // Five calls put the sum at depth 5: still matched up to order.
  EXPECT_EQ(matches(p, nested_f(p, pat_sum, 5), nested_f(p, expr_sum, 5)).size(), 1u);
  // Six calls put it at depth 6: term by term, so sin(y) meets x and fails.
  EXPECT_TRUE(matches(p, nested_f(p, pat_sum, 6), nested_f(p, expr_sum, 6)).empty());
  // Positional still matches equal-length sums term by term ...
  const ExprId ab = p.add({a, b});
  EXPECT_EQ(matches(p, nested_f(p, ab, 6), nested_f(p, p.add({x, y}), 6)),
            (std::vector<Binding>{{{"a", x}, {"b", y}}}));
  // ... and has no leftover wildcard.
  const ExprId xyz = p.add({x, y, p.symbol("z")});
  EXPECT_TRUE(matches(p, nested_f(p, ab, 6), nested_f(p, xyz, 6)).empty());
  EXPECT_EQ(matches(p, nested_f(p, ab, 5), nested_f(p, xyz, 5)).size(), 1u);
  // Depth counts through powers as well.
  ExprId pat = ab, ex = xyz;
  for (int i = 0; i < 6; ++i) {
    pat = p.pow(pat, p.integer(2));
    ex = p.pow(ex, p.integer(2));
  }
  EXPECT_TRUE(matches(p, pat, ex).empty());
}

class PatternBudget : public ::testing::Test {
 protected:
  void TearDown() override { budget::clear_cancel(); }
  // Ten plain symbols against ten others: every one of the 10! orderings fails.
  ExprPool p;
  ExprId pat = sum_of("X"), expr = sum_of("Y");
  ExprId sum_of(const char* prefix) {
    IdList terms;
    for (int i = 0; i < 10; ++i) terms.push_back(p.symbol(prefix + std::to_string(i)));
    return p.add(std::move(terms));
  }
};

TEST_F(PatternBudget, StepLimitStopsTheOrderingSearch) {
  budget::Scope scope(Budget{.max_steps = 1000});
  auto r = pattern::match_pattern(pat, expr, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

TEST_F(PatternBudget, CancellationStopsTheSearch) {
  budget::request_cancel();
  auto r = pattern::match_pattern(pat, expr, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<BudgetExceeded::Cancelled>());
  auto one = pattern::match_expr(pat, expr, {}, p);
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().code(), "E-BUDGET-003");
}

TEST_F(PatternBudget, LeftoverSearchIsCharged) {
  // Nine wildcards placed on twelve terms in every way, each placement failing
  // only at the end because the trailing w is already bound to 7.
  IdList pt, et;
  for (int i = 0; i < 9; ++i) pt.push_back(p.symbol("a" + std::to_string(i)));
  const ExprId w = p.symbol("w"), seven = p.integer(7);
  pt.push_back(w);
  for (int i = 0; i < 12; ++i) et.push_back(p.symbol("Q" + std::to_string(i)));
  const ExprId pat_g = p.func("g", {w, p.add(pt)}), expr_g = p.func("g", {seven, p.add(et)});
  budget::Scope scope(Budget{.max_steps = 5000});
  auto r = pattern::match_pattern(pat_g, expr_g, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
}

TEST_F(PatternBudget, WalkIsCharged) {
  // A DAG with 2^40 paths: each level applies g to the level below twice.
  ExprId e = p.symbol("x");
  for (int i = 0; i < 40; ++i) e = p.func("g", {e, e});
  // Each distinct node is walked once, so the search ends well within the
  // budget with its (empty) answer; a tiny budget still stops it.
  {
    budget::Scope scope(Budget{.max_steps = 10000});
    auto r = pattern::match_pattern(p.integer(7), e, p);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
  }
  budget::Scope scope(Budget{.max_steps = 10});
  auto r = pattern::match_pattern(p.integer(7), e, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
}
