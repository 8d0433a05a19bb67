// The equality-saturation engine on hand-written programs.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "core/egraph/egraph.hpp"

namespace {

using vantorel::egraph::Engine;
using vantorel::egraph::ErrorKind;
using vantorel::egraph::Limits;
using vantorel::egraph::Output;
using vantorel::egraph::run_program;

const std::string kExpr =
    "(datatype Expr (Num i64) (Var String) (Add Expr Expr) (Mul Expr Expr) (Pow Expr Expr)"
    " (Sin Expr) (Cos Expr) (Fn String Expr))\n";

// A failed run is recorded as a non-fatal failure and yields an empty Output, so the caller's
// comparison fails as well and nothing dereferences an error result.
Output run_ok(const std::string& text) {
  auto r = run_program(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? *r : Output{};
}

TEST(EgraphReader, LexicalErrorsCarryTheirPosition) {
  struct Case {
    const char* text;
    ErrorKind kind;
    unsigned line, column;
  };
  // Positions count from 1 and point at the token to blame: an unclosed list at its opening
  // parenthesis, an unclosed string at its opening quote (column 13), a bad escape at the
  // backslash (column 15), and an out-of-range number at its first character.
  const Case cases[] = {
      {"(run 1", ErrorKind::Parse, 1, 1},
      {"\n  )", ErrorKind::Parse, 2, 3},
      {"(let x (Var \"abc))", ErrorKind::Parse, 1, 13},
      {"(let x (Var \"a\\qb\"))", ErrorKind::Parse, 1, 15},
      {"; comment (\n(extract (Num 9223372036854775808))", ErrorKind::Literal, 2, 15},
      {"(extract (Num -9223372036854775809))", ErrorKind::Literal, 1, 15},
  };
  for (const Case& c : cases) {
    auto r = run_program(kExpr + c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    // The table counts lines from the start of the case text; the one-line datatype in front
    // shifts each of them by one.
    EXPECT_EQ(r.error().line, c.line + 1) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
}

// Both ends of the i64 range have to survive reading and printing. A leading plus sign is accepted
// but not printed back, and quotes and backslashes inside strings come out escaped again.
TEST(EgraphReader, CommentsAndLiteralExtremes) {
  auto out = run_ok(kExpr +
                    "; a comment line\n"
                    "(extract (Num -9223372036854775808)) ; trailing comment\n"
                    "(extract (Num +7))\n"
                    "(extract (Var \"q\\\"uote\\\\\"))\n");
  EXPECT_EQ(out, (Output{"(Num -9223372036854775808)", "(Num 7)", R"((Var "q\"uote\\"))"}));
}

TEST(EgraphCommands, ErrorsAreValues) {
  struct Case {
    std::string text;
    ErrorKind kind;
  };
  // Constructor names are shared between datatypes, so a second Num is a redefinition even inside
  // a new type T. A variable on the right of a rewrite has to be bound on the left, hence
  // UnknownName for ?z. An overflowing sum in a plain let is a Literal error, whereas inside a
  // rule it only drops the match.
  const Case cases[] = {
      {"(frobnicate)", ErrorKind::UnknownCommand},
      {"42", ErrorKind::Syntax},
      {"(set-option match_limit 3)", ErrorKind::UnknownOption},
      {"(set-option iteration_limit -1)", ErrorKind::Literal},
      {"(set-option iteration_limit)", ErrorKind::Arity},
      {"(datatype Expr (Leaf))", ErrorKind::Redefinition},
      {"(datatype T (Num i64))", ErrorKind::Redefinition},
      {"(datatype T (Node Tree))", ErrorKind::UnknownName},
      {"(let x (Add (Num 1)))", ErrorKind::Arity},
      {"(let x (Num \"one\"))", ErrorKind::Sort},
      {"(let x (Var 3))", ErrorKind::Sort},
      {"(let x (Frob (Num 1)))", ErrorKind::UnknownName},
      {"(let x (Num 1)) (let x (Num 2))", ErrorKind::Redefinition},
      {"(let x y)", ErrorKind::UnknownName},
      {"(let x (Num (+ 9223372036854775807 1)))", ErrorKind::Literal},
      {"(ruleset r) (ruleset r)", ErrorKind::Redefinition},
      {"(rewrite (Add ?x ?y) ?z)", ErrorKind::UnknownName},
      {"(rewrite (Add ?x ?y) ?x :ruleset nope)", ErrorKind::UnknownName},
      {"(rewrite (Add ?x ?y) ?x :name r)", ErrorKind::Syntax},
      {"(rewrite ?x (Num 0))", ErrorKind::Syntax},
      {"(rewrite (Add ?x (Num ?x)) ?x)", ErrorKind::Sort},
      {"(rewrite (Num (+ ?a 1)) (Num 0))", ErrorKind::Syntax},
      {"(rewrite (Add ?x ?y) (Num ?x))", ErrorKind::Sort},
      {"(rule ((= e (Num ?a))) ((union ?a ?a)))", ErrorKind::Sort},
      {"(rule ((= e (Num ?a))) ((delete e)))", ErrorKind::UnknownCommand},
      {"(rule ((= a b)) ())", ErrorKind::Syntax},
      {"(run nope 3)", ErrorKind::UnknownName},
      {"(run 1 2 3)", ErrorKind::Arity},
      {"(run -2)", ErrorKind::Literal},
      {"(extract)", ErrorKind::Arity},
      {"(extract (Num 1) (Num 2))", ErrorKind::Arity},
  };
  for (const Case& c : cases) {
    // The datatype goes first because many rows depend on it: the redefinition rows need an
    // existing Expr and Num, and the arity and sort rows need constructors with known signatures.
    auto r = run_program(kExpr + c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text << " -> " << r.error().to_string();
    EXPECT_GT(r.error().line, 0u) << c.text;
  }
}

// A program is not a transaction: commands take effect one by one, and an error ends the run
// without undoing the earlier ones.
TEST(EgraphCommands, CommandsBeforeAnErrorKeepTheirEffect) {
  Engine e;
  ASSERT_TRUE(e.run_program(kExpr + "(let x (Add (Num 1) (Num 2)))").has_value());
  EXPECT_FALSE(e.run_program("(let y (Num 5)) (bogus)").has_value());
  // y was bound just before the unknown command failed, and x in an earlier call. Both are still
  // there, so the same engine can go on after an error.
  auto out = e.run_program("(extract y) (extract x)");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (Output{"(Num 5)", "(Add (Num 1) (Num 2))"}));
}

// A rewrite without :ruleset belongs to the default ruleset, which is also what a run without a
// name executes. Extract takes primitive values too: 6 * 7 is evaluated to 42, and a string keeps
// its quotes.
TEST(EgraphRun, DefaultRulesetAndPrimitiveValues) {
  auto out = run_ok(kExpr +
                    "(rewrite (Add ?x (Num 0)) ?x)\n"
                    "(let e (Add (Var \"a\") (Num 0)))\n"
                    "(run 4)\n"
                    "(extract e) (extract (* 6 7)) (extract \"s\")");
  EXPECT_EQ(out, (Output{"(Var \"a\")", "42", "\"s\""}));
}

TEST(EgraphRun, SaturationStopsEarly) {
  Engine e;
  auto out = e.run_program(kExpr +
                           "(ruleset comm)\n"
                           "(rewrite (Add ?x ?y) (Add ?y ?x) :ruleset comm)\n"
                           "(rewrite (Mul ?x ?y) (Mul ?y ?x) :ruleset comm)\n"
                           "(let e (Add (Mul (Var \"a\") (Var \"b\")) (Var \"c\")))\n"
                           "(run comm 100)\n"
                           "(extract e)");
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  EXPECT_EQ(*out, Output{"(Add (Mul (Var \"a\") (Var \"b\")) (Var \"c\"))"});  // ties keep the input
  auto st = e.stats();
  // One entry is kept per run command. This one asked for 100 iterations, and performed holds the
  // number that really ran.
  ASSERT_EQ(st.runs.size(), 1u);
  EXPECT_TRUE(st.runs[0].saturated);
  EXPECT_EQ(st.runs[0].performed, 2u);  // one iteration adds the swaps, the next finds nothing new
  EXPECT_EQ(st.classes, 5u);            // a, b, c, a*b, a*b+c
  // Three Var nodes, plus the product and the sum in both argument orders: 3 + 2 + 2 = 7. The
  // swapped forms join existing classes, so the class count stays at 5.
  EXPECT_EQ(st.nodes, 7u);
}

TEST(EgraphRun, NonLinearPatternsNeedEqualClasses) {
  // ?x occurs twice in the first pattern, so both places must hold the same class. The second rule
  // supplies the equality of b and a that makes this true for e.
  const std::string rules = kExpr +
                            "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0))\n"
                            "(rewrite (Var \"b\") (Var \"a\"))\n";
  // a + (-1)*b is not a cancellation until b and a are known equal.
  auto out = run_ok(rules +
                    "(let e (Add (Var \"a\") (Mul (Num -1) (Var \"b\"))))\n"
                    "(let f (Add (Var \"a\") (Mul (Num -1) (Var \"c\"))))\n"
                    "(run 1) (extract e) (run 1) (extract e) (extract f)");
  // The first iteration only merges b into a, because the cancellation is not yet visible to its
  // matching; the second iteration finds it. Nothing equates c with a, so f stays as written.
  EXPECT_EQ(out, (Output{"(Add (Var \"a\") (Mul (Num -1) (Var \"a\")))", "(Num 0)",
                         "(Add (Var \"a\") (Mul (Num -1) (Var \"c\")))"}));
}

TEST(EgraphRun, CongruenceClosure) {
  // Merging b into a must merge sin(b) with sin(a) and (Fn "g" sin(b)) with
  // (Fn "g" sin(a)): the closure runs upwards through every parent.
  Engine e;
  auto out = e.run_program(kExpr +
                           "(let x (Fn \"g\" (Sin (Var \"a\"))))\n"
                           "(let y (Fn \"g\" (Sin (Var \"b\"))))\n"
                           "(rule ((= e (Var \"b\"))) ((union e (Var \"a\"))))\n"
                           "(run 1)\n(extract y)");
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  EXPECT_EQ(*out, Output{"(Fn \"g\" (Sin (Var \"a\")))"});
  // The classes are {a, b}, the sine and the Fn term. After the merge the two Sin nodes have the
  // same child and become one, and the same then happens to the two Fn nodes above them.
  EXPECT_EQ(e.stats().classes, 3u);
  EXPECT_EQ(e.stats().nodes, 4u);  // the two Var nodes stay, the duplicates go
}

TEST(EgraphRun, MultiFactRulesJoinOnSharedVariables) {
  // A variable shared between facts must stand for the same class in each of them. The bare fact
  // (Sin ?b) binds nothing new; it only demands that such a node exists in the graph.
  auto out = run_ok(kExpr +
                    "(rule ((= e (Add ?a ?b)) (= ?b (Num 0))) ((union e ?a)))\n"
                    "(rule ((= e (Mul ?a ?b)) (Sin ?b) (= ?b (Cos ?c))) ((union e ?c)))\n"
                    "(let p (Add (Var \"x\") (Mul (Num 0) (Num 1))))\n"
                    "(let q (Add (Var \"x\") (Num 0)))\n"
                    "(let r (Mul (Var \"y\") (Cos (Var \"z\"))))\n"
                    "(let s (Mul (Var \"y\") (Cos (Var \"w\"))))\n"
                    "(let t (Sin (Cos (Var \"z\"))))\n"
                    "(run 3) (extract p) (extract q) (extract r) (extract s)");
  // p stays because no rule says that 0 * 1 equals 0, so its second argument is not in the class
  // of (Num 0). r becomes z because t put sin(cos z) into the graph; s has no matching sin(cos w)
  // and is left alone.
  EXPECT_EQ(out, (Output{"(Add (Var \"x\") (Mul (Num 0) (Num 1)))", "(Var \"x\")", "(Var \"z\")",
                         "(Mul (Var \"y\") (Cos (Var \"w\")))"}));
}

TEST(EgraphRun, ConstantFoldingSkipsOverflowingMatches) {
  // The new number is computed in the rule's action. If it does not fit in 64 bits, that one match
  // is skipped, while the run and the other matches go on.
  const std::string fold = kExpr +
                           "(ruleset cf)\n"
                           "(rule ((= e (Add (Num ?a) (Num ?b)))) ((union e (Num (+ ?a ?b)))) :ruleset cf)\n"
                           "(rule ((= e (Mul (Num ?a) (Num ?b)))) ((union e (Num (* ?a ?b)))) :ruleset cf)\n";
  auto out = run_ok(fold +
                    "(let a (Add (Mul (Num 6) (Num 7)) (Num -2)))\n"
                    "(let b (Add (Num 9223372036854775807) (Num 1)))\n"
                    "(let c (Mul (Num 4294967296) (Num 4294967296)))\n"
                    "(let d (Mul (Num -9223372036854775808) (Num -1)))\n"
                    "(let f (Add (Num -9223372036854775807) (Num -1)))\n"
                    "(run cf 5)\n"
                    "(extract a) (extract b) (extract c) (extract d) (extract f)");
  // a needs two iterations: 6 * 7 gives 42, then 42 - 2 gives 40. b, c and d would be 2^63, 2^64
  // and 2^63, all too large, so they keep their form. f lands exactly on the smallest i64 and is
  // folded.
  EXPECT_EQ(out, (Output{"(Num 40)", "(Add (Num 9223372036854775807) (Num 1))",
                         "(Mul (Num 4294967296) (Num 4294967296))",
                         "(Mul (Num -9223372036854775808) (Num -1))", "(Num -9223372036854775808)"}));
}

TEST(EgraphRun, IterationLimitCapsLaterRuns) {
  // Each iteration of this rule builds one more number, so nothing saturates.
  const std::string grow = kExpr + "(rule ((= e (Num ?a))) ((Num (+ ?a 1))))\n(let z (Num 0))\n";
  Engine e;
  // The limit is a budget for the runs that follow the option; the 2 iterations before it do not
  // count. Of the 3 allowed, the next run takes 2, the one after it gets 1 of its 5, and the last
  // gets none. Running out is not an error.
  auto out = e.run_program(grow + "(run 2) (set-option iteration_limit 3) (run 2) (run 5) (run 4)");
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  auto st = e.stats();
  ASSERT_EQ(st.runs.size(), 4u);
  EXPECT_EQ(st.runs[0].performed, 2u);
  EXPECT_EQ(st.runs[1].performed, 2u);
  EXPECT_EQ(st.runs[2].performed, 1u);
  EXPECT_EQ(st.runs[3].performed, 0u);
  // 2 + 2 + 1 + 0: the total also includes the iterations done before the limit was set.
  EXPECT_EQ(st.iterations, 5u);
  EXPECT_EQ(st.nodes, 6u);  // the numbers 0 .. 5
}

TEST(EgraphRun, RunawayRulesHitTheCaps) {
  // Here each new number is also merged with the one it came from, so z's class keeps growing and
  // the run cannot saturate. Only a cap can end it.
  const std::string grow = kExpr + "(rule ((= e (Num ?a))) ((union e (Num (+ ?a 1)))))\n(let z (Num 0))\n";
  Engine e(Limits{.node_limit = 40});
  auto r = e.run_program(grow + "(run 1000)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Limit);
  // The bound is one above the limit, which leaves room for the node that crosses it.
  EXPECT_LE(e.stats().nodes, 41u);
  // The instance stays usable for commands that add nothing.
  auto out = e.run_program("(extract z)");
  ASSERT_TRUE(out.has_value());
  // All numbers in the class have the same size, so the tie goes to the oldest one, the 0 that z
  // was bound to.
  EXPECT_EQ(*out, Output{"(Num 0)"});
  // Extracting a term that is not in the graph has to add it first, and a full graph refuses that.
  // Extracting z added nothing.
  EXPECT_FALSE(e.run_program("(extract (Var \"v\"))").has_value());

  // Associativity and commutativity on a long sum explode combinatorially.
  std::string sum = "(Var \"x0\")";
  // Builds a left-nested sum of twelve different variables; after two rounds it reads (x0 + x1) +
  // x2.
  for (int i = 1; i < 12; ++i) sum = "(Add " + sum + " (Var \"x" + std::to_string(i) + "\"))";
  const std::string ac = kExpr +
                         "(rewrite (Add ?a (Add ?b ?c)) (Add (Add ?a ?b) ?c))\n"
                         "(rewrite (Add (Add ?a ?b) ?c) (Add ?a (Add ?b ?c)))\n"
                         "(rewrite (Add ?a ?b) (Add ?b ?a))\n"
                         "(let s " + sum + ")\n(run 50)";
  // The same program is stopped twice, once by each cap. The limit that is not named keeps its
  // default.
  auto nodes = run_program(ac, Limits{.node_limit = 20000});
  ASSERT_FALSE(nodes.has_value());
  EXPECT_EQ(nodes.error().kind, ErrorKind::Limit);
  auto matches = run_program(ac, Limits{.match_limit = 5000});
  ASSERT_FALSE(matches.has_value());
  EXPECT_EQ(matches.error().kind, ErrorKind::Limit);
  // No run is needed here: three variables and two sums make 5 nodes, so the let itself goes over
  // the limit of 3.
  auto size = run_program(kExpr + "(set-option node_limit 3) (let s (Add (Var \"a\") (Add (Var \"b\") (Var \"c\"))))");
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(size.error().kind, ErrorKind::Limit);
}

TEST(EgraphExtract, CyclesAndSharing) {
  // x*1 = x puts a cycle into x's class; sin(u) = sin(sin(u)) another one.
  auto out = run_ok(kExpr +
                    "(rewrite (Mul ?x (Num 1)) ?x)\n"
                    "(rewrite (Sin ?x) (Sin (Sin ?x)))\n"
                    "(let a (Mul (Mul (Var \"x\") (Num 1)) (Num 1)))\n"
                    "(let b (Sin (Sin (Sin (Var \"u\")))))\n"
                    "(run 10) (extract a) (extract b)");
  EXPECT_EQ(out, (Output{"(Var \"x\")", "(Sin (Var \"u\"))"}));
}

TEST(EgraphExtract, CostIsTreeSizeNotSharedSize) {
  // c + c shares c, but as a tree it has 7 nodes; the chain of five h's has
  // 6 and wins, although it would lose if shared children counted once.
  auto out = run_ok(kExpr +
                    "(let c (Add (Var \"a\") (Var \"b\")))\n"
                    "(let big (Add c c))\n"
                    "(rule ((= e (Add ?x ?x)))\n"
                    "      ((union e (Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Var \"q\")))))))))\n"
                    "(run 1) (extract big)");
  // The sum costs 1 + 3 + 3 = 7 and the chain 5 + 1 = 6. Counting c once would make the sum 1 + 3
  // = 4, and the wrong term would win.
  EXPECT_EQ(out, Output{"(Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Var \"q\"))))))"});
  // With one more h both have 7 nodes, and the tie goes to the older term.
  auto keep = run_ok(kExpr +
                     "(let c (Add (Var \"a\") (Var \"b\")))\n"
                     "(let big (Add c c))\n"
                     "(rule ((= e (Add ?x ?x)))\n"
                     "      ((union e (Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Fn \"h\" (Var \"q\"))))))))))\n"
                     "(run 1) (extract big)");
  EXPECT_EQ(keep, Output{"(Add (Add (Var \"a\") (Var \"b\")) (Add (Var \"a\") (Var \"b\")))"});
}

// Runs f on a thread with a small stack, as a recursive reader or printer
// would overflow it on the deep terms below.
template <class F>
void on_small_stack(F f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t th;
  // pthread_create takes a plain function pointer. The lambda captures nothing, so it converts to
  // one, and f travels through the void pointer argument.
  auto trampoline = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, trampoline, &f), 0);
  // The thread works on f and on locals of the caller by reference, so it must have finished
  // before this function returns.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(EgraphLimits, DeepTermsNeedNoDeepStack) {
  // A left-nested sum of 30000 terms, as a long sum is printed.
  const int n = 30000;
  std::string text;
  // For n = 3 the two loops give (Add (Add (Var "a0") (Num 0)) (Num 0)). The spacing has to match
  // the printer's, because the text is later compared with the extracted term.
  for (int i = 1; i < n; ++i) text += "(Add ";
  text += "(Var \"a0\")";
  for (int i = 1; i < n; ++i) text += " (Num 0))";
  Output out, echo;
  on_small_stack([&] {
    // The first program covers reading, matching and a long chain of merges at this depth. The
    // second has no rules, so the whole depth also has to go through extraction and printing.
    out = run_ok(kExpr + "(rewrite (Add ?x (Num 0)) ?x)\n(let e " + text + ")\n(run 2)\n(extract e)");
    echo = run_ok(kExpr + "(let e " + text + ")\n(extract e)");
  });
  EXPECT_EQ(out, Output{"(Var \"a0\")"});
  ASSERT_EQ(echo.size(), 1u);  // the unchanged deep term comes back in full
  EXPECT_EQ(echo[0], text);
}

TEST(EgraphDeterminism, SameTextSameResultAcrossInstancesAndThreads) {
  std::string term = "(Var \"a0\")";
  // Only seven variable names are used for 40 factors and terms, so subterms repeat. That gives
  // the cancellation rule and the swaps many equal-cost choices, where an unstable order would
  // show.
  for (int i = 1; i < 40; ++i) {
    std::string v = "(Var \"a" + std::to_string(i % 7) + "\")";
    term = i % 3 == 0 ? "(Add " + term + " (Mul (Num -1) " + v + "))" : "(Mul " + term + " (Add " + v + " (Num 0)))";
  }
  const std::string text = kExpr +
                           "(rewrite (Add ?x (Num 0)) ?x)\n"
                           "(rewrite (Add ?x ?y) (Add ?y ?x))\n"
                           "(rewrite (Mul ?x ?y) (Mul ?y ?x))\n"
                           "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0))\n"
                           "(let e " + term + ")\n(run 6)\n(extract e)";
  Engine first;
  auto expected = first.run_program(text);
  ASSERT_TRUE(expected.has_value());
  const auto expected_stats = first.stats();
  std::vector<std::thread> threads;
  // Each thread writes its own int. A vector<bool> would pack the flags into shared words, and the
  // parallel writes would then race.
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads are running. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      Engine e;
      auto r = e.run_program(text);
      auto st = e.stats();
      same[t] = r.has_value() && *r == *expected && st.nodes == expected_stats.nodes &&
                st.classes == expected_stats.classes && st.iterations == expected_stats.iterations;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(same[t]) << "thread " << t;
}

}  // namespace
