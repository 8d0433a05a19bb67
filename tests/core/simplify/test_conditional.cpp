// The conditional rewriting pass: union-find classes, congruence closure,
// extraction (with finished roots remembered on shared subterms), the nine
// conditional rules under their facts, and the pass as the engine runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/stack.hpp"
#include "core/simplify/conditional.hpp"
#include "core/simplify/congruence.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using conditional::ColoredClasses;
using conditional::ExtractState;
using conditional::UnionFind;
using testing::Sexpr;

// ---- union-find --------------------------------------------------------------------------

TEST(UnionFind, FindMakeSetAndTheTwoMerges) {
  UnionFind u;
  EXPECT_EQ(u.find(ExprId(7)), ExprId(7));  // never inserted: itself, nothing added
  EXPECT_EQ(u.size(), 0u);
  u.make_set(ExprId(1));
  u.make_set(ExprId(1));
  EXPECT_EQ(u.size(), 1u);

  // merge_into: b keeps its root even when b is not a key yet.
  u.merge_into(ExprId(1), ExprId(9));
  EXPECT_EQ(u.find(ExprId(1)), ExprId(9));
  EXPECT_EQ(u.find(ExprId(9)), ExprId(9));
  EXPECT_FALSE(u.contains(ExprId(9)));

  // merge_by_min: the root of the smaller id's class survives, whichever
  // argument comes first.
  UnionFind v;
  v.merge_into(ExprId(2), ExprId(20));  // class {2, 20}, root 20
  v.merge_by_min(ExprId(30), ExprId(2));
  EXPECT_EQ(v.find(ExprId(30)), ExprId(20));
  v.merge_by_min(ExprId(1), ExprId(30));
  EXPECT_EQ(v.find(ExprId(2)), ExprId(1));
}

TEST(UnionFind, PathCompressionPointsEveryIdAtTheRoot) {
  UnionFind u;
  for (std::uint32_t i = 0; i < 50; ++i) u.merge_into(ExprId(i), ExprId(i + 1));
  EXPECT_EQ(u.find(ExprId(0)), ExprId(50));
  for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(u.find(ExprId(i)), ExprId(50));
}

// ---- node sets and classes ---------------------------------------------------------------

TEST(Classes, NodesArePreOrderEachOnceAndRootSumPartsAreNotEntered) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId x = sx("x"), y = sx("y");
  const ExprId e = sx("(f (+! x y) (g x))");
  ColoredClasses c = conditional::build_classes(e, pool);
  const IdList expect = {e, sx("(+! x y)"), x, y, sx("(g x)")};
  EXPECT_EQ(c.nodes.list(), expect);
  for (ExprId id : expect) EXPECT_TRUE(c.base.contains(id) && c.colored.contains(id));

  const ExprId rs = pool.intern(node::RootSum{sx("(+ (^ t 2) 1)"), sx("t"), sx("(log t)")});
  conditional::NodeSet only;
  conditional::collect_nodes(rs, pool, only);
  EXPECT_EQ(only.list(), IdList{rs});
}

TEST(Classes, CongruenceFollowsChildrenByPositionOnly) {
  ExprPool pool;
  Sexpr sx(pool);
  // Empty node set: nothing to do.
  ColoredClasses empty;
  EXPECT_EQ(conditional::congruence_closure(empty, pool, false), 0u);

  // (+! a b) and (+! b a) are different nodes with the same children: never
  // congruent by reordering.
  const ExprId ab = sx("(+! a b)"), ba = sx("(+! b a)");
  ColoredClasses c = conditional::build_classes(pool.func("h", {ab, ba}), pool);
  conditional::congruence_closure(c, pool, false);
  EXPECT_NE(c.base.find(ab), c.base.find(ba));

  // Once a ~ b, f(a) ~ f(b), and then g(f(a)) ~ g(f(b)): the closure runs on
  // the classes until nothing changes. A base merge is mirrored in colored.
  const ExprId a = sx("a"), b = sx("b");
  const ExprId ga = sx("(g (f a))"), gb = sx("(g (f b))");
  ColoredClasses d = conditional::build_classes(pool.func("h", {ga, gb}), pool);
  d.base.merge_into(a, b);
  d.colored.merge_into(a, b);
  conditional::congruence_closure(d, pool, false);
  EXPECT_EQ(d.base.find(ga), d.base.find(gb));
  EXPECT_EQ(d.colored.find(ga), d.colored.find(gb));
  EXPECT_EQ(d.base.find(sx("(f a)")), d.base.find(sx("(f b)")));

  // A merge only in colored closes only in colored.
  ColoredClasses e = conditional::build_classes(pool.func("h", {ga, gb}), pool);
  e.colored.merge_into(a, b);
  conditional::congruence_closure(e, pool, false);
  EXPECT_NE(e.base.find(ga), e.base.find(gb));
  EXPECT_NE(e.colored.find(ga), e.colored.find(gb));
  conditional::congruence_closure(e, pool, true);
  EXPECT_NE(e.base.find(ga), e.base.find(gb));
  EXPECT_EQ(e.colored.find(ga), e.colored.find(gb));
}

TEST(Classes, ClosureStopsAfterSixteenPasses) {
  // Each pass files every node under the roots its children had when the
  // pass began, so a long chain of congruences whose merges keep moving the
  // roots needs one pass per level and meets the bound.
  ExprPool pool;
  Sexpr sx(pool);
  ExprId a = sx("a"), b = sx("b");
  IdList as{a}, bs{b};
  for (int i = 0; i < 40; ++i) {
    bs.push_back(pool.func("f", {bs.back()}));
    as.push_back(pool.func("f", {as.back()}));
  }
  ColoredClasses c = conditional::build_classes(pool.func("h", {as.back(), bs.back()}), pool);
  c.base.merge_into(b, a);
  c.colored.merge_into(b, a);
  EXPECT_EQ(conditional::congruence_closure(c, pool, false), conditional::kMaxCongruencePasses);
  EXPECT_NE(c.base.find(as.back()), c.base.find(bs.back()));
  EXPECT_EQ(c.base.find(as[1]), c.base.find(bs[1]));
}

// ---- extraction --------------------------------------------------------------------------

TEST(Extract, RebuildsFromRepresentativesThroughTheConstructors) {
  ExprPool pool;
  Sexpr sx(pool);
  // Nothing merged: a constructor-built input comes back as itself; a sum
  // built out of order, with one child, or nested comes back canonical.
  const ExprId e = sx("(f (+ x y) (^ z 1))");
  ColoredClasses c = conditional::build_classes(e, pool);
  EXPECT_EQ(conditional::extract(c, e, pool, false), e);  // z^1 stays a power

  for (const char* raw : {"(+! y x)", "(+! x)", "(+! x (+! y z))", "(*!)", "(+!)"}) {
    const ExprId r = sx(raw);
    ColoredClasses k = conditional::build_classes(r, pool);
    const ExprId out = conditional::extract(k, r, pool, false);
    const std::string s(raw);
    const ExprId expect = s == "(+! y x)"           ? sx("(+ x y)")
                          : s == "(+! x)"           ? sx("x")
                          : s == "(+! x (+! y z))" ? sx("(+ x y z)")
                          : s == "(*!)"            ? sx("1")
                                                   : sx("0");
    EXPECT_EQ(out, expect) << raw;
  }

  // Non-commuting factors keep their order.
  const ExprId nc = sx("(*! B:nc A:nc)");
  ColoredClasses k = conditional::build_classes(nc, pool);
  EXPECT_EQ(conditional::extract(k, nc, pool, false), nc);
}

TEST(Extract, CyclesAreCutAtTheRootOnThePath) {
  ExprPool pool;
  Sexpr sx(pool);
  // The class of x also holds exp(log x) with x as representative, and the
  // class of log x holds log(exp(log x))... build a genuine cycle: the class
  // of g(x) is merged into x's child position by making x's root g(x).
  const ExprId x = sx("x"), gx = sx("(g x)");
  ColoredClasses c = conditional::build_classes(gx, pool);
  c.colored.merge_into(x, gx);  // x ~ g(x), represented by g(x)
  ExtractState st;
  const ExprId out = conditional::extract(c, gx, pool, true, st);
  // g(x) → g(root of x) = g(g(x)) is cut at g(x), the root on the path.
  EXPECT_EQ(out, pool.func("g", {gx}));
  EXPECT_EQ(st.cuts, 1u);
  EXPECT_TRUE(st.in_progress.empty());
  EXPECT_TRUE(st.finished.empty());  // nothing below a cut is remembered
}

// e₀ = u, eₖ₊₁ = sin(eₖ) + exp(eₖ): 3k + 1 distinct nodes, 2^k paths.
ExprId shallow_dag(ExprPool& pool, ExprId u, int k) {
  ExprId e = u;
  for (int i = 0; i < k; ++i) e = pool.add({pool.func("sin", {e}), pool.func("exp", {e})});
  return e;
}

TEST(Extract, SharedSubtermsAreRebuiltOncePerExtraction) {
  ExprPool pool;
  const ExprId u = pool.symbol("u", Domain::Positive);
  const ExprId e = shallow_dag(pool, u, 60);
  ColoredClasses c = conditional::build_classes(e, pool);
  ASSERT_EQ(c.nodes.size(), 3u * 60 + 1);
  // The visit limit is the work budget: rebuilding each path separately
  // would need 2^60 visits and stop at the limit instead of hanging.
  ExtractState st;
  st.visit_limit = 10'000;
  EXPECT_EQ(conditional::extract(c, e, pool, true, st), e);
  EXPECT_EQ(st.visits, c.nodes.size());
  EXPECT_EQ(st.cuts, 0u);
}

TEST(Extract, TheVisitLimitReturnsTheRootAsItStands) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(f (+! y x) z)");
  ColoredClasses c = conditional::build_classes(e, pool);
  ExtractState st;
  st.visit_limit = 1;  // the root only; its children stay as stored
  EXPECT_EQ(conditional::extract(c, e, pool, false, st), e);
}

TEST(Extract, DeepChainsRecurseOnStackSegments) {
  ExprPool pool;
  ExprId e = pool.symbol("x", Domain::Positive);
  for (int i = 0; i < 5000; ++i) e = pool.func("f", {e});
  ColoredClasses c = conditional::build_classes(e, pool);
  const auto before = runtime::segments_opened();
  EXPECT_EQ(conditional::extract(c, e, pool, true), e);
  EXPECT_GT(runtime::segments_opened(), before);

  // The whole pass, with a rewrite at the bottom of the chain.
  const ExprId u = pool.symbol("u", Domain::Positive);
  ExprId in = pool.func("exp", {pool.func("log", {u})}), out = u;
  for (int i = 0; i < 5000; ++i) {
    in = pool.func("f", {in});
    out = pool.func("f", {out});
  }
  const auto r = rules::colored_rebuild(in, pool, {SideCondition::positive(u)});
  EXPECT_EQ(r.value, out);
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_STREQ(r.steps[0].rule, "exp_of_log");
}

// ---- the rules ------------------------------------------------------------------------

TEST(ConditionalRules, HelpersAndFactImplication) {
  ExprPool pool;
  Sexpr sx(pool);
  EXPECT_EQ(conditional::match_unary("log", sx("(log x)"), pool), sx("x"));
  EXPECT_FALSE(conditional::match_unary("log", sx("(log x y)"), pool));
  EXPECT_FALSE(conditional::match_unary("lo", sx("(log x)"), pool));
  EXPECT_TRUE(conditional::is_small_integer(sx("-1"), -1, pool));
  EXPECT_FALSE(conditional::is_small_integer(sx("-1.0"), -1, pool));
  EXPECT_FALSE(conditional::is_small_integer(sx("18446744073709551615"), -1, pool));

  const ExprId x = sx("x"), y = sx("y");
  using SC = SideCondition;
  const std::vector<SC> facts = {SC::positive(x), SC::in_domain(y, Domain::Positive)};
  EXPECT_TRUE(conditional::fact_holds(SC::positive(x), facts));
  EXPECT_TRUE(conditional::fact_holds(SC::non_zero(x), facts));
  EXPECT_FALSE(conditional::fact_holds(SC::positive(y), facts));      // kinds do not cross
  EXPECT_FALSE(conditional::fact_holds(SC::in_domain(x, Domain::Real), facts));
  for (Domain d : {Domain::Real, Domain::Positive, Domain::NonNegative, Domain::NonZero}) {
    EXPECT_TRUE(conditional::fact_holds(SC::in_domain(y, d), facts)) << int(d);
  }
  for (Domain d : {Domain::Complex, Domain::Integer}) {
    EXPECT_FALSE(conditional::fact_holds(SC::in_domain(y, d), facts)) << int(d);
  }
  const std::vector<SC> complex = {SC::in_domain(y, Domain::Complex)};
  EXPECT_FALSE(conditional::fact_holds(SC::in_domain(y, Domain::Real), complex));
  EXPECT_TRUE(conditional::fact_holds(SC::in_domain(y, Domain::Complex), complex));
  EXPECT_FALSE(conditional::fact_holds(SC::positive(x), {}));
}

std::string conditions(const ExprPool& pool, const std::vector<SideCondition>& cs) {
  std::string out;
  for (const auto& c : cs) {
    if (!out.empty()) out += ", ";
    c.fmt(pool, out);
  }
  return out;
}

// One identity: the input, the facts that justify it, the expected result,
// the one step's rule and side conditions; then the same input under
// near-miss facts must stay as it is.
struct IdentityCase {
  const char* input;
  const char* facts;  // "P:x" positive, "NZ:x" non-zero, "D:x" in-domain Positive
  const char* result;
  const char* rule;
  const char* conditions;
  const char* near_miss;
};

std::vector<SideCondition> parse_facts(Sexpr& sx, std::string_view text) {
  std::vector<SideCondition> out;
  while (!text.empty()) {
    const auto sp = text.find(' ');
    const std::string_view tok = text.substr(0, sp);
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
    const auto colon = tok.find(':');
    const std::string_view kind = tok.substr(0, colon);
    const ExprId id = sx(tok.substr(colon + 1));
    out.push_back(kind == "P"    ? SideCondition::positive(id)
                  : kind == "NZ" ? SideCondition::non_zero(id)
                                 : SideCondition::in_domain(id, Domain::Positive));
  }
  return out;
}

TEST(ConditionalPass, EachIdentityAppliesExactlyUnderItsFacts) {
  const IdentityCase cases[] = {
      {"(sqrt (^ x 2))", "P:x", "x", "sqrt_of_square_positive", "x > 0", "NZ:x D:x"},
      {"(abs x)", "P:x", "x", "abs_of_positive", "x > 0", "NZ:x"},
      {"(log (* x y))", "P:x P:y", "(+ (log x) (log y))", "log_of_product_positive",
       "x > 0, y > 0", "P:x NZ:y"},
      {"(exp (log x))", "P:x", "x", "exp_of_log", "x > 0", "NZ:x"},
      {"(+ (log x) (log y))", "P:x P:y", "(log (* x y))", "sum_of_logs", "x > 0, y > 0", "P:y"},
      {"(log (^ x a))", "P:x", "(* a (log x))", "log_of_pow", "x > 0", "P:a"},
      {"(^ x 0)", "NZ:x", "1", "pow_zero_nonzero", "x ≠ 0", "D:x"},
      {"(^ x 0)", "P:x", "1", "pow_zero_nonzero", "x ≠ 0", ""},
      {"(*! x (^ x -1))", "NZ:x", "1", "mul_inverse_nonzero", "x ≠ 0", "NZ:y"},
      {"(*! (^ x -1) x)", "NZ:x", "1", "mul_inverse_nonzero", "x ≠ 0", "P:y"},
  };
  for (const auto& c : cases) {
    ExprPool pool;
    Sexpr sx(pool);
    const ExprId in = sx(c.input);
    const auto r = rules::colored_rebuild(in, pool, parse_facts(sx, c.facts));
    EXPECT_EQ(r.value, sx(c.result)) << c.input;
    ASSERT_EQ(r.steps.size(), 1u) << c.input;
    EXPECT_STREQ(r.steps[0].rule, c.rule);
    EXPECT_EQ(r.steps[0].before, in);
    EXPECT_EQ(r.steps[0].after, sx(c.result));
    EXPECT_EQ(conditions(pool, r.steps[0].side_conditions), c.conditions) << c.input;

    // Near-miss facts: only the canonical rebuild, as with no facts at all.
    const auto miss = rules::colored_rebuild(in, pool, parse_facts(sx, c.near_miss));
    const auto bare = rules::colored_rebuild(in, pool, {});
    EXPECT_EQ(miss.value, bare.value) << c.input << " under " << c.near_miss;
    for (const auto& s : miss.steps) EXPECT_STREQ(s.rule, "colored_rebuild") << c.input;
  }
}

TEST(ConditionalPass, QuotientsProductsOfPowersAndUnmatchedShapes) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId x = sx("x"), y = sx("y");
  const std::vector<SideCondition> xy = {SideCondition::positive(x), SideCondition::positive(y)};

  // log(x·y⁻¹): the product rule wants y⁻¹ > 0, which no fact states; the
  // quotient rule splits the power.
  const ExprId q = sx("(log (* x (^ y -1)))");
  auto r = rules::colored_rebuild(q, pool, xy);
  EXPECT_EQ(r.value, sx("(+ (log x) (* -1 (log y)))"));
  ASSERT_FALSE(r.steps.empty());
  EXPECT_STREQ(r.steps[0].rule, "log_of_quotient");
  EXPECT_EQ(r.steps[0].before, q);
  EXPECT_EQ(conditions(pool, r.steps[0].side_conditions), "x > 0, y > 0");

  // log(x²·y): facts are matched by id, never derived, so x² > 0 is unknown.
  const ExprId sq = sx("(log (* (^ x 2) y))");
  r = rules::colored_rebuild(sq, pool, xy);
  EXPECT_EQ(r.value, sq);
  EXPECT_TRUE(r.steps.empty());

  // Exactly two factors for the inverse rule.
  const ExprId three = sx("(* x (^ x -1) y)");
  r = rules::colored_rebuild(three, pool, {SideCondition::non_zero(x)});
  EXPECT_EQ(r.value, three);

  // Nested: the inner rewrite happens at its own site; steps name subterms.
  const ExprId nested = sx("(sin (exp (log x)))");
  r = rules::colored_rebuild(nested, pool, xy);
  EXPECT_EQ(r.value, sx("(sin x)"));
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].before, sx("(exp (log x))"));
  EXPECT_EQ(r.steps[0].after, x);
}

TEST(ConditionalPass, AReverseRewriteMeetsTheStandingEquality) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId x = sx("x"), y = sx("y");
  const std::vector<SideCondition> xy = {SideCondition::positive(x), SideCondition::positive(y)};
  // log(xy) → log x + log y; the sum's own rewrite back to log(xy) is already
  // an equality of the class: not merged, not logged.
  auto r = rules::colored_rebuild(sx("(log (* x y))"), pool, xy);
  EXPECT_EQ(r.value, sx("(+ (log x) (log y))"));
  EXPECT_EQ(r.steps.size(), 1u);
  r = rules::colored_rebuild(sx("(+ (log x) (log y))"), pool, xy);
  EXPECT_EQ(r.value, sx("(log (* x y))"));
  EXPECT_EQ(r.steps.size(), 1u);
}

TEST(ConditionalPass, WithoutFactsOnlyTheRebuildHappens) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(exp (log (* x y)))");
  auto r = rules::colored_rebuild(e, pool, {});
  EXPECT_EQ(r.value, e);
  EXPECT_TRUE(r.steps.empty());

  // A sum not in constructor form comes back canonical with one step.
  for (const char* raw : {"(+! y x)", "(+! x)", "(+! x (+! y z))"}) {
    const ExprId in = sx(raw);
    r = rules::colored_rebuild(in, pool, {});
    EXPECT_NE(r.value, in) << raw;
    ASSERT_EQ(r.steps.size(), 1u) << raw;
    EXPECT_STREQ(r.steps[0].rule, "colored_rebuild");
    EXPECT_EQ(r.steps[0].before, in);
    EXPECT_EQ(r.steps[0].after, r.value);
  }
}

TEST(ConditionalPass, RunsAtTheEndOfTheEngineWithSymbolFacts) {
  ExprPool pool;
  Sexpr sx(pool);
  // Positive symbols bring their own facts.
  auto r = rules::simplify(sx("(exp (log u:P))"), pool);
  EXPECT_EQ(r.value, sx("u:P"));
  ASSERT_FALSE(r.steps.empty());
  EXPECT_STREQ(r.steps.back().rule, "exp_of_log");
  EXPECT_EQ(conditions(pool, r.steps.back().side_conditions), "u > 0");

  r = rules::simplify(sx("(log (* a:P b:P))"), pool);
  EXPECT_EQ(r.value, sx("(+ (log a:P) (log b:P))"));

  // A Real symbol brings none.
  const ExprId plain = sx("(exp (log x))");
  EXPECT_EQ(rules::simplify(plain, pool).value, plain);
}

TEST(ConditionalPass, AShallowDagWithAPositiveSymbolSimplifies) {
  // 2^60 paths through 181 nodes: the pass must not rebuild per path. The
  // extraction's visit limit bounds the work, so a regression shows as a
  // wrong answer below rather than a hang.
  ExprPool pool;
  const ExprId u = pool.symbol("u", Domain::Positive);
  const ExprId e = shallow_dag(pool, u, 60);
  const auto r = rules::simplify(e, pool);
  EXPECT_EQ(pool.depth(r.value), pool.depth(e));
  ColoredClasses c = conditional::build_classes(r.value, pool);
  ExtractState st;
  st.visit_limit = 4 * c.nodes.size();
  EXPECT_EQ(conditional::extract(c, r.value, pool, true, st), r.value);
  EXPECT_LE(st.visits, c.nodes.size());

  // With a rewrite site inside the shared chain as well.
  const ExprId v = pool.func("exp", {pool.func("log", {u})});
  const ExprId f = shallow_dag(pool, v, 60);
  const auto rf = rules::colored_rebuild(f, pool, {SideCondition::positive(u)});
  EXPECT_EQ(rf.value, shallow_dag(pool, u, 60));
  ASSERT_EQ(rf.steps.size(), 1u);
  EXPECT_STREQ(rf.steps[0].rule, "exp_of_log");
}

}  // namespace
}  // namespace vantorel
