// Assumption frames and sign queries, bindings, explicit contexts (refine
// and simplification under them) and the depth guard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/logic/logic.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/depth_guard.hpp"
#include "core/startup/startup.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using assumptions::AssumptionScope;
using assumptions::SignClass;
using testing::Sexpr;

// Unknown means the query could not decide; the tables below expect it for imaginary, undefined
// and non-finite values as well as for plain symbols.
constexpr SignClass kNeg = SignClass::Negative, kZero = SignClass::Zero,
                    kPos = SignClass::Positive, kUnk = SignClass::Unknown;

// Comparing these words instead of the enum values makes a failed row print a readable sign.
// Unknown goes through the default branch.
const char* name(SignClass s) {
  switch (s) {
    case SignClass::Negative: return "Negative";
    case SignClass::Zero: return "Zero";
    case SignClass::Positive: return "Positive";
    default: return "Unknown";
  }
}

// The frame stack must be empty again after every test.
class Assume : public ::testing::Test {
 protected:
  // Tests run one after another on the same thread, so a frame left behind by one would change the
  // answers of the next.
  void TearDown() override { EXPECT_EQ(assumptions::ambient_depth(), 0u); }
  ExprPool pool;
  // Built from pool, so it has to be declared after it: members are constructed in declaration
  // order.
  Sexpr sx{pool};
  SignClass sign(const char* e) { return assumptions::known_sign(sx(e), pool); }
  // Keeps the operands in the order given, so that a table can state both x > 0 and 0 < x.
  ExprId pred(PredicateKind k, const char* a, const char* b) {
    return pool.predicate(k, {sx(a), sx(b)});
  }
};

// No frame is pushed here, so each answer comes from the expression and the domains of its symbols
// alone. A sum is decided only when its terms agree: u + 2 is positive for a positive u, while u −
// 1 could have either sign.
TEST_F(Assume, SignsFromStructureAndDomains) {
  struct Case {
    const char* expr;
    SignClass want;
  } cases[] = {
      {"3", kPos}, {"-2/3", kNeg}, {"0", kZero}, {"0.0", kZero}, {"-2.5", kNeg},
      {"x", kUnk}, {"u:P", kPos}, {"n:N", kUnk}, {"z:NZ", kUnk},
      {"(+ u:P 2)", kPos}, {"(+ u:P 0)", kPos}, {"(+ u:P -1)", kUnk}, {"(+ x 1)", kUnk},
      {"(+! 0 0)", kZero},
      {"(* -3 u:P)", kNeg}, {"(* -3 x x)", kUnk}, {"(*! -1 -2 u:P)", kPos},
      {"(*! x 0)", kUnk},  // the first undecided factor ends the walk
      {"(*! 0 x)", kZero},
      {"(^ x 2)", kUnk}, {"(^ -2 2)", kPos}, {"(^ -2 3)", kNeg}, {"(^ -2 -3)", kNeg},
      {"(^ u:P 1/2)", kPos}, {"(^ u:P x)", kPos}, {"(^ -2 1/2)", kUnk},
      {"(exp x)", kPos}, {"(cosh (* 2 x))", kPos}, {"(exp (sin u:P))", kPos},
      {"(abs x)", kUnk}, {"(abs -4)", kPos}, {"(abs 0)", kZero},
      {"(sqrt u:P)", kPos}, {"(sqrt 0)", kZero}, {"(cbrt -8)", kNeg},
      {"(sin u:P)", kUnk}, {"(exp x y)", kUnk}, {"(O u:P)", kUnk},
      // Mended answers.
      {"(sqrt -4)", kUnk},                    // imaginary, not negative
      {"(^ 0 0)", kPos},                      // 0⁰ folds to 1
      {"(^ 0 -1)", kUnk}, {"(^ 0 -2)", kUnk},  // undefined
      {"(^ 0 3)", kZero}, {"(^ 0 2)", kZero},
      {"(exp I)", kUnk}, {"(exp z:C)", kUnk},  // exp(iπ) = −1
      {"(exp (log x))", kUnk},                // log x is not known to be real
      {"(^ u:P I)", kUnk},                    // a non-real power is not real
  };
  for (const auto& c : cases) EXPECT_STREQ(name(sign(c.expr)), name(c.want)) << c.expr;
  // A float node can hold a non-finite value. Neither NaN nor even +∞ gets a sign.
  EXPECT_EQ(assumptions::known_sign(pool.float_(std::nan(""), 53), pool), kUnk);
  EXPECT_EQ(assumptions::known_sign(pool.float_(INFINITY, 53), pool), kUnk);
}

// A fact counts only if it compares the queried node itself with the integer 0. So x > 1 says
// nothing here although it implies x > 0, a comparison with 0.0 is not used, and a fact about x +
// 0 is not one about x. Ge and Le leave zero open and Ne leaves both signs open, hence Unknown.
TEST_F(Assume, FramesDecideTheVeryNodeTheyName) {
  const ExprId x = sx("x");
  struct Case {
    PredicateKind kind;
    const char *a, *b;
    SignClass want;
  } cases[] = {
      {PredicateKind::Gt, "x", "0", kPos},  {PredicateKind::Lt, "x", "0", kNeg},
      {PredicateKind::Eq, "x", "0", kZero}, {PredicateKind::Lt, "0", "x", kPos},
      {PredicateKind::Gt, "0", "x", kNeg},  {PredicateKind::Eq, "0", "x", kZero},
      {PredicateKind::Ge, "x", "0", kUnk},  {PredicateKind::Le, "0", "x", kUnk},
      {PredicateKind::Ne, "x", "0", kUnk},  {PredicateKind::Gt, "x", "0.0", kUnk},
      {PredicateKind::Gt, "x", "1", kUnk},  {PredicateKind::Gt, "(+ x 0)", "0", kUnk},
  };
  for (const auto& c : cases) {
    // The scope ends with each iteration and takes its frame along, so a row sees only its own
    // fact.
    AssumptionScope scope({pred(c.kind, c.a, c.b)}, pool);
    EXPECT_STREQ(name(assumptions::known_sign(x, pool)), name(c.want))
        << predicate_kind_name(c.kind) << " " << c.a << " " << c.b;
  }
  // A conjunction is searched in order, nested ones too; a non-predicate
  // says nothing.
  const ExprId conj = pool.pred_and({pred(PredicateKind::Gt, "y", "0"),
                                     pool.pred_and({sx("x"), pred(PredicateKind::Lt, "x", "0")}),
                                     pred(PredicateKind::Gt, "x", "0")});
  // The frame holds x < 0 inside the nested conjunction and x > 0 after it. The walk meets x < 0
  // first and stops there, so the answer is Negative; the contradiction is not noticed.
  AssumptionScope scope({sx("x"), conj}, pool);
  EXPECT_EQ(assumptions::known_sign(x, pool), kNeg);
  // The bare symbol x is no predicate, so it tells nothing even about x itself.
  EXPECT_EQ(assumptions::fact_in_frame(sx("x"), x, pool), kUnk);
}

TEST_F(Assume, NestedFramesOtherPoolsAndOtherThreads) {
  const ExprId x = sx("x");
  {
    AssumptionScope older({pred(PredicateKind::Lt, "x", "0")}, pool);
    {
      // Contradicts the older frame on purpose: the two are not combined, the newer one simply
      // hides the older until its scope closes.
      AssumptionScope newer({pred(PredicateKind::Gt, "x", "0")}, pool);
      EXPECT_EQ(assumptions::known_sign(x, pool), kPos);  // the newest frame decides
      EXPECT_EQ(sign("(* -1 x)"), kNeg);
      EXPECT_EQ(sign("(^ x 3)"), kPos);
      EXPECT_EQ(sign("(sqrt x)"), kPos);
    }
    // The inner scope is gone, so x < 0 holds again and the compound answers below turn with it.
    EXPECT_EQ(assumptions::known_sign(x, pool), kNeg);
    // Without a frame x² is Unknown, since x may be zero or not real. A negative base with an even
    // exponent gives Positive, with an odd one Negative.
    EXPECT_EQ(sign("(^ x 2)"), kPos);
    EXPECT_EQ(sign("(^ x 3)"), kNeg);
    // The square root of a negative number is imaginary and has no sign, while the cube root on
    // the next line stays real and negative.
    EXPECT_EQ(sign("(sqrt x)"), kUnk);
    EXPECT_EQ(sign("(cbrt x)"), kNeg);
    EXPECT_EQ(sign("(+ x -1)"), kNeg);

    // Frames of this thread are invisible elsewhere.
    SignClass elsewhere = kPos;
    // The variable starts as Positive, so the check below passes only if the thread really ran the
    // query and got Unknown. The join comes before the read and before the frame is popped.
    std::thread([&] { elsewhere = assumptions::known_sign(x, pool); }).join();
    EXPECT_EQ(elsewhere, kUnk);
  }
  {
    // A frame of another pool with an equal-looking node says nothing here.
    ExprPool other;
    Sexpr ox(other);
    // The frame belongs to the pool passed with it. A query on the other pool must skip it,
    // because an id has a meaning only within its own pool.
    AssumptionScope foreign({other.gt(ox("x"), ox("0"))}, other);
    EXPECT_EQ(assumptions::known_sign(x, pool), kUnk);
    EXPECT_EQ(assumptions::known_sign(ox("x"), other), kPos);
  }
  {
    // With x = 0 the powers follow the rules for a literal zero: exponent 0 gives 1, a negative
    // exponent is undefined, a positive one gives 0.
    AssumptionScope zero({pred(PredicateKind::Eq, "x", "0")}, pool);
    EXPECT_EQ(sign("(^ x 0)"), kPos);
    EXPECT_EQ(sign("(^ x -2)"), kUnk);
    EXPECT_EQ(sign("(^ x 3)"), kZero);
    EXPECT_EQ(sign("(* 5 x)"), kZero);
  }
  assumptions::pop_assumptions();  // empty stack: nothing happens
  EXPECT_EQ(assumptions::ambient_depth(), 0u);
}

TEST_F(Assume, QueriesStopTwentyFourLevelsDown) {
  // abs(…abs(u)…): u sits at level n below the query.
  auto wrapped = [&](int n) {
    ExprId e = sx("u:P");
    for (int i = 0; i < n; ++i) e = pool.func("abs", {e});
    return e;
  };
  // Level 24 is the last one examined: u is still reached here, and one more abs puts it out of
  // reach.
  EXPECT_EQ(assumptions::known_sign(wrapped(24), pool), kPos);
  EXPECT_EQ(assumptions::known_sign(wrapped(25), pool), kUnk);
  EXPECT_EQ(assumptions::known_sign(wrapped(25), pool, 0), kUnk);
  // The third argument is the level the query starts at, so 5 + 20 puts u at level 25, past the
  // cut.
  EXPECT_EQ(assumptions::known_sign(wrapped(20), pool, 5), kUnk);

  // Shared subterms are examined once per level: gₖ₊₁ = gₖ·gₖ has 2^24
  // paths to u within the levels but one node per level.
  ExprId g = sx("u:P");
  // Interning the node directly keeps the product g·g as it is, so each round adds exactly one
  // level and u ends at level 24.
  for (int i = 0; i < 24; ++i) g = pool.intern(node::Mul{{g, g}});
  EXPECT_EQ(assumptions::known_sign(g, pool), kPos);
  EXPECT_EQ(assumptions::known_sign(pool.func("exp", {g}), pool), kUnk);  // u is below the cut
  // The factor −1 is known, but g now starts one level lower and its u sits at level 25, so the
  // product stays undecided.
  EXPECT_EQ(assumptions::known_sign(pool.intern(node::Mul{{g, sx("-1")}}), pool), kUnk);
}

TEST_F(Assume, BindingsOfSymbolsToNumbers) {
  const ExprId x = sx("x"), y = sx("y"), z = sx("z");
  std::vector<assumptions::Binding> out;
  assumptions::with_ambient(pool, out);
  EXPECT_TRUE(out.empty());
  ExprPool other;
  AssumptionScope foreign({other.pred_eq(other.symbol("w"), other.integer(9))}, other);
  // Only an equation between a symbol and a number binds. x = y names no number and yields
  // nothing.
  AssumptionScope a({pred(PredicateKind::Eq, "x", "2"), pred(PredicateKind::Eq, "x", "y")}, pool);
  // The number may stand on either side, and conjunctions are searched. z > 0 binds nothing, and x
  // + 1 = 2 is not solved for x.
  AssumptionScope b({pool.pred_and({pred(PredicateKind::Eq, "3/4", "y"), pred(PredicateKind::Gt, "z", "0"),
                                    pred(PredicateKind::Eq, "z", "1.5")}),
                     pred(PredicateKind::Eq, "(+ x 1)", "2")},
                    pool);
  assumptions::with_ambient(pool, out);
  // Bindings come out from the older frame to the newer one, and in the order written within a
  // frame. The frame of the other pool adds no w.
  const std::vector<assumptions::Binding> want = {{x, sx("2")}, {y, sx("3/4")}, {z, sx("1.5")}};
  EXPECT_EQ(out, want);
}

// ---- explicit contexts ---------------------------------------------------------------------

assumptions::SatVerdict always_unsat(ExprId, ExprPool&) {
  // A fixed verdict that ignores the formula, so a test can tell what refine does with an answer
  // from what a solver would find.
  return assumptions::SatVerdict::Unsatisfiable;
}
assumptions::SatVerdict always_sat(ExprId, ExprPool&) { return assumptions::SatVerdict::Satisfiable; }

std::string facts_text(const ExprPool& pool, const std::vector<SideCondition>& cs) {
  std::string out;
  for (const auto& c : cs) {
    if (!out.empty()) out += ", ";
    c.fmt(pool, out);
  }
  return out;
}

TEST_F(Assume, RefineAddsPredicatesAndTheFactsTheyImply) {
  assumptions::AssumptionContext ctx;
  const ExprId gt = pred(PredicateKind::Gt, "x", "0");
  // No decision is passed in this first part, so refine falls back on the installed one.
  ASSERT_TRUE(assumptions::refine(ctx, gt, pool));
  ASSERT_TRUE(assumptions::refine(ctx, gt, pool));  // listed twice, one fact
  ASSERT_TRUE(assumptions::refine(ctx, pred(PredicateKind::Ge, "y", "0"), pool));  // no fact
  ASSERT_TRUE(assumptions::refine(ctx, pred(PredicateKind::Lt, "0", "y"), pool));
  ASSERT_TRUE(assumptions::refine(ctx, pred(PredicateKind::Ne, "0", "z"), pool));
  ASSERT_TRUE(assumptions::refine(
      ctx, pool.pred_and({pred(PredicateKind::Ne, "w", "0"), pred(PredicateKind::Lt, "v", "0"),
                          pred(PredicateKind::Gt, "x", "0")}),
      pool));
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_or({pred(PredicateKind::Gt, "q", "0")}), pool));
  ASSERT_TRUE(assumptions::refine(ctx, sx("q"), pool));  // not a predicate: no fact
  // One entry for each call: the repeated x > 0 is kept twice and the conjunction counts once, as
  // a whole.
  EXPECT_EQ(ctx.predicates.size(), 8u);
  EXPECT_EQ(ctx.predicates[0], gt);
  EXPECT_EQ(ctx.predicates[1], gt);
  // Facts are normalized and listed in order of first appearance: 0 < y becomes y > 0, and the x >
  // 0 inside the conjunction is not repeated. v < 0 has no matching fact, and q > 0 is not taken
  // out of the disjunction.
  EXPECT_EQ(facts_text(pool, ctx.facts), "x > 0, y > 0, z ≠ 0, w ≠ 0");

  // A proved contradiction is refused and leaves the context as it was;
  // without a proof (an empty box met through a disjunction) the predicate
  // goes in.
  const assumptions::SatisfiableFn decide = [](ExprId f, ExprPool& pl) {
    // Whatever is not proved either way maps to Undecided, which refine accepts; only a proof of
    // unsatisfiability may refuse a predicate.
    switch (logic::satisfiable(f, pl).outcome) {
      case logic::SatOutcome::Unsatisfiable: return assumptions::SatVerdict::Unsatisfiable;
      case logic::SatOutcome::Satisfiable: return assumptions::SatVerdict::Satisfiable;
      default: return assumptions::SatVerdict::Undecided;
    }
  };
  assumptions::AssumptionContext c2;
  ASSERT_TRUE(assumptions::refine(c2, gt, pool, decide));
  EXPECT_FALSE(assumptions::refine(c2, pred(PredicateKind::Lt, "x", "0"), pool, decide));
  EXPECT_EQ(c2.predicates, IdList{gt});
  EXPECT_TRUE(assumptions::refine(
      c2, pool.pred_or({pred(PredicateKind::Lt, "x", "0"), pred(PredicateKind::Gt, "x", "5")}), pool, decide));
  EXPECT_EQ(c2.predicates.size(), 2u);
  // The conjunction holds at x = 6, yet the solver answers Undecided. The predicate above was
  // therefore accepted for want of a refutation, not because a solution was found.
  EXPECT_EQ(logic::satisfiable(pool.pred_and(c2.predicates), pool).outcome, logic::SatOutcome::Undecided);
}

// The default decision is whatever the logic module installed at start-up,
// and Undecided before: a lower module asks up the layers only through it.
TEST_F(Assume, RefineAsksTheInstalledDecision) {
  const ExprId gt = pred(PredicateKind::Gt, "x", "0");
  assumptions::satisfiable_hook.install(&always_unsat);
  assumptions::AssumptionContext ctx;
  // x > 0 alone is satisfiable, so the refusal can only come from the installed stub.
  EXPECT_FALSE(assumptions::refine(ctx, gt, pool));
  assumptions::satisfiable_hook.install(nullptr);
  EXPECT_EQ(assumptions::decide_satisfiable(gt, pool), assumptions::SatVerdict::Undecided);
  // The same predicate and the same context as in the refused call: without a decision nothing can
  // be refuted, so it goes in.
  EXPECT_TRUE(assumptions::refine(ctx, gt, pool));
  startup::install_hooks();
  EXPECT_TRUE(assumptions::satisfiable_hook.installed());
  EXPECT_EQ(assumptions::decide_satisfiable(gt, pool), assumptions::SatVerdict::Satisfiable);
  EXPECT_EQ(assumptions::decide_satisfiable(pool.pred_and({gt, pred(PredicateKind::Lt, "x", "0")}), pool),
            assumptions::SatVerdict::Unsatisfiable);
  // The hook is not part of the fixture and would outlive it, so it is emptied for the tests that
  // follow.
  assumptions::satisfiable_hook.install(nullptr);
}

TEST_F(Assume, AProvedContradictionLeavesTheContextAsItWas) {
  assumptions::AssumptionContext ctx;
  const ExprId gt = pred(PredicateKind::Gt, "x", "0");
  ASSERT_TRUE(assumptions::refine(ctx, gt, pool, &always_sat));
  // y ≠ 0 would normally add a fact. The checks below show that a refusal adds neither the
  // predicate nor that fact.
  const auto r = assumptions::refine(ctx, pred(PredicateKind::Ne, "y", "0"), pool, &always_unsat);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "assumption contradicts the current context");
  EXPECT_EQ(ctx.predicates, IdList{gt});
  EXPECT_EQ(facts_text(pool, ctx.facts), "x > 0");
  // The formula checked is the conjunction of everything, interned.
  static ExprId seen;
  // The decision is passed as a plain function pointer, and only a lambda without captures
  // converts to one. That is why the formula is recorded in a static variable.
  auto record = [](ExprId f, ExprPool&) {
    seen = f;
    return assumptions::SatVerdict::Undecided;
  };
  const ExprId lt = pred(PredicateKind::Lt, "y", "1");
  ASSERT_TRUE(assumptions::refine(ctx, lt, pool, +record));
  // Equal formulas built in one pool share an id, so comparing ids compares the whole formula,
  // including the order of its parts.
  EXPECT_EQ(seen, pool.pred_and({gt, lt}));
  assumptions::AssumptionContext fresh;
  ASSERT_TRUE(assumptions::refine(fresh, lt, pool, +record));
  EXPECT_EQ(seen, lt);  // alone, not wrapped in a conjunction
}

TEST_F(Assume, SimplifyInContextUsesTheFacts) {
  assumptions::AssumptionContext ctx;
  ASSERT_TRUE(assumptions::refine(ctx, pred(PredicateKind::Gt, "x", "0"), pool));
  ASSERT_TRUE(assumptions::refine(ctx, pred(PredicateKind::Lt, "0", "y"), pool));

  auto r = assumptions::simplify_in_context(ctx, sx("(exp (log x))"), pool);
  EXPECT_EQ(r.value, sx("x"));
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_STREQ(r.steps[0].rule, "exp_of_log");
  EXPECT_EQ(facts_text(pool, r.steps[0].side_conditions), "x > 0");

  r = assumptions::simplify_in_context(ctx, sx("(log (* x y))"), pool);
  // Splitting the logarithm needs both factors positive; the fact for y came from 0 < y.
  EXPECT_EQ(r.value, sx("(+ (log x) (log y))"));

  // Symbols of domain Positive bring their facts; an empty context is fine.
  r = assumptions::simplify_in_context({}, sx("(sqrt (^ u:P 2))"), pool);
  EXPECT_EQ(r.value, sx("u:P"));

  // Nothing assumed about z: unchanged.
  const ExprId e = sx("(exp (log z))");
  EXPECT_EQ(assumptions::simplify_in_context(ctx, e, pool).value, e);
}

TEST(DepthGuard, RefusesDeepInputsOnlyWithAssumedSymbols) {
  ExprPool pool;
  auto chain = [&](ExprId leaf) {
    ExprId e = leaf;
    // The leaf already has depth 1, so starting at 1 adds 2999 calls and gives a depth of exactly
    // 3000.
    for (int i = 1; i < 3000; ++i) e = pool.func("f", {e});
    return e;
  };
  const ExprId real = chain(pool.symbol("x"));
  EXPECT_EQ(pool.depth(real), 3000u);
  // Well over the limit of 2048, but accepted because x carries no assumption. The same chain over
  // a Positive symbol is refused below.
  EXPECT_TRUE(depth_guard(pool, real));
  const auto refused = depth_guard(pool, chain(pool.symbol("u", Domain::Positive)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().depth, 3000u);
  EXPECT_EQ(refused.error().limit, 2048u);
}

}  // namespace
}  // namespace vantorel
