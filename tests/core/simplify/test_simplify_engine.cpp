// The rule engine: iterations, memo, log order, the per-node rewrite limit,
// batch simplification, and deep recursion on stack segments.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "core/budget/budget.hpp"
#include "core/runtime/stack.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::Sexpr;

// A rule given by a lambda, for engine behaviour that no built-in rule shows.
class FnRule final : public SimplifyRule {
 public:
  using Fn = std::function<std::optional<ExprId>(ExprId, ExprPool&)>;
  // The name is kept as a pointer, so it must outlive the rule; the tests pass string literals.
  // Lambdas that capture locals by reference need those locals to outlive the rule too.
  FnRule(const char* name, Fn fn) : name_(name), fn_(std::move(fn)) {}
  const char* name() const override { return name_; }
  // The rule accepts nodes of every kind, which the tests that count calls rely on.
  std::uint16_t kind_mask() const override { return kind_bits::kAll; }
  std::optional<RuleOutput> apply(ExprId e, ExprPool& pool) const override {
    auto r = fn_(e, pool);
    // A lambda that returns its own input counts as not applying. Without this, such a rule would
    // log steps that change nothing and use up the rewrite limit.
    if (!r || *r == e) return std::nullopt;
    return RuleOutput{*r, rules::single_step(name_, e, *r)};
  }

 private:
  const char* name_;
  Fn fn_;
};

RuleList list_of(std::unique_ptr<SimplifyRule> r) {
  RuleList l;
  l.push_back(std::move(r));
  return l;
}

// Joins the names with single spaces in log order, so one string comparison checks both which
// rules fired and when. An empty log gives an empty string.
std::string rule_names(const std::vector<RewriteStep>& steps) {
  std::string out;
  for (const auto& s : steps) out += std::string(out.empty() ? "" : " ") + s.rule;
  return out;
}

SimplifyConfig iterations(std::size_t n) {
  SimplifyConfig c;
  c.max_iterations = n;
  return c;
}

TEST(Engine, SimplifiesToAFixedPoint) {
  ExprPool pool;
  Sexpr sx(pool);
  const auto r = rules::simplify(sx("(+ x 0)"), pool);
  EXPECT_EQ(r.value, sx("x"));
  EXPECT_EQ(rule_names(r.steps), "add_zero");
  EXPECT_EQ(r.steps[0].before, sx("(+ x 0)"));

  // Several rules, several iterations: 2·(x + x) + 3·x·1 → 7·x.
  const auto r2 = rules::simplify(sx("(+ (* 2 (+ x x)) (* 3 x 1))"), pool);
  EXPECT_EQ(r2.value, sx("(* 7 x)"));
  // Running again on the result must change nothing and log nothing, which is what makes it a
  // fixed point.
  const auto again = rules::simplify(r2.value, pool);
  EXPECT_EQ(again.value, r2.value);
  EXPECT_TRUE(again.steps.empty());
}

// Runs that remember the nodes earlier runs left unchanged give the same
// values and steps as plain runs; only the revisits are skipped.
TEST(Engine, RememberingRunsMatchPlainRuns) {
  ExprPool pool;
  Sexpr sx(pool);
  // The set lives across the loop, so later inputs that contain 7·x meet a node already known from
  // the first one. It holds ids, so it belongs to this pool.
  rules::NormalForms known;
  for (const char* text : {"(+ (* 2 (+ x x)) (* 3 x 1))", "(* (+ x 0) (sin (+ (* 2 (+ x x)) (* 3 x 1))))",
                           "(+ (* 7 x) (* y 0) (sin (* 7 x)))", "(^ (* 7 x) 1)"}) {
    const ExprId e = sx(text);
    const auto plain = rules::simplify(e, pool);
    const auto remembering = rules::simplify_remembering(e, pool, known);
    EXPECT_EQ(remembering.value, plain.value) << text;
    EXPECT_EQ(rule_names(remembering.steps), rule_names(plain.steps)) << text;
  }
  EXPECT_TRUE(known.contains(sx("(* 7 x)")));
}

TEST(Engine, SharedPassesGiveTheDefaultValue) {
  // Nested raw terms whose passes the later runs reuse (tan(0) inside
  // tan(tan(0)) …), and terms that simplify over several iterations.
  ExprPool pool;
  Sexpr sx(pool);
  rules::PassMemo passes;
  for (const char* text : {"(tan 0)", "(tan (tan 0))", "(tan (+ (tan (tan 0)) (* 2 (+ x x))))",
                           "(+ (* 2 (+ x x)) (* 3 x 1))", "(* (+ x 0) (sin (+ (* 2 (+ x x)) (* 3 x 1))))",
                           "(+ (* 7 x) (* y 0) (sin (* 7 x)))", "(^ (* 7 x) 1)", "(tan (+ (sin 0) (* pi 1/2)))"}) {
    const ExprId e = sx(text);
    // Values are compared but logs are not, unlike in the test above.
    EXPECT_EQ(rules::simplify_sharing(e, pool, passes).value, rules::simplify(e, pool).value) << text;
  }
  EXPECT_TRUE(passes.contains(sx("(tan (tan 0))")));
}

TEST(Engine, UntouchedExpressionTakesOneIteration) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(+ (sin x) (* 2 y) (^ z 3))");
  std::size_t calls = 0;
  const RuleList counting = list_of(std::make_unique<FnRule>("count", [&](ExprId, ExprPool&) {
    ++calls;
    return std::nullopt;
  }));
  const auto r = rules::simplify_with_rules(e, pool, counting, SimplifyConfig{});
  EXPECT_EQ(r.value, e);
  EXPECT_TRUE(r.steps.empty());
  // The nine are the sum, its three terms, and the leaves x, 2, y, z and 3. A second iteration
  // would bring the count to 18.
  EXPECT_EQ(calls, 9u);  // one pass over the 9 distinct nodes: one iteration
  const auto d = rules::simplify(e, pool);
  EXPECT_EQ(d.value, e);
  EXPECT_TRUE(d.steps.empty());
}

TEST(Engine, ZeroIterationsReturnTheInput) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(+ x 0)");
  // The default rules would remove the zero, so the limit alone keeps the input as it is.
  const auto r = rules::simplify_with_rules(e, pool, rules::default_rules({}), iterations(0));
  EXPECT_EQ(r.value, e);
  EXPECT_TRUE(r.steps.empty());
}

TEST(Engine, IterationLimitReturnsTheExpressionReached) {
  // Each iteration unwraps one level of w(w(w(x))).
  ExprPool pool;
  Sexpr sx(pool);
  // A call of w becomes a call of v with the same arguments. The result no longer matches, so a
  // node is rewritten at most once.
  const RuleList unwrap = list_of(std::make_unique<FnRule>("unwrap", [](ExprId e, ExprPool& p) -> std::optional<ExprId> {
    const auto* f = p.node(e).get_if<node::Func>();
    if (!f || f->name != "w") return std::nullopt;
    return p.func("v", f->args);
  }));
  // Children are handled before their parent within one pass, so a single iteration reaches all
  // three levels and logs three steps.
  const auto r = rules::simplify_with_rules(sx("(w (w (w x)))"), pool, unwrap, iterations(1));
  EXPECT_EQ(r.value, sx("(v (v (v x)))"));
  EXPECT_EQ(r.steps.size(), 3u);
}

TEST(Engine, LogOrderIsChildrenFirstAndSharedNodesOnce) {
  ExprPool pool;
  Sexpr sx(pool);
  // f(x + 0, x + 0, y·1): the shared x + 0 is rewritten once.
  const auto r = rules::simplify(sx("(f (+ x 0) (+ x 0) (* y 1))"), pool);
  EXPECT_EQ(r.value, sx("(f x x y)"));
  // One add_zero for two uses of x + 0 shows that the second use took its result from the memo.
  EXPECT_EQ(rule_names(r.steps), "add_zero mul_one");
  // (2 + 3)·x: the child is folded before the product is looked at.
  const auto r2 = rules::simplify(sx("(* (+ 2 3) x x)"), pool);
  EXPECT_EQ(r2.value, sx("(* 5 (^ x 2))"));
  EXPECT_EQ(rule_names(r2.steps), "const_fold collect_mul_factors");
}

TEST(Engine, PartsThatAreNeverRewritten) {
  ExprPool pool;
  Sexpr sx(pool);
  // This reducible sum goes into each position under test: where the engine looks, it turns into
  // x, and where it does not, it stays.
  const ExprId zero_sum = sx("(+ x 0)");
  // Piecewise: the values are simplified, the conditions are not.
  const ExprId cond = pool.gt(zero_sum, pool.integer(0));
  const ExprId pw = pool.piecewise({{cond, zero_sum}}, zero_sum);
  EXPECT_EQ(rules::simplify(pw, pool).value, pool.piecewise({{cond, sx("x")}}, sx("x")));
  // Forall: the body, not the bound variable.
  const ExprId fa = pool.forall(zero_sum, zero_sum);
  EXPECT_EQ(rules::simplify(fa, pool).value, pool.forall(zero_sum, sx("x")));
  // RootSum: nothing inside.
  const ExprId rs = pool.intern(node::RootSum{zero_sum, sx("y"), zero_sum});
  const auto r = rules::simplify(rs, pool);
  EXPECT_EQ(r.value, rs);
  EXPECT_TRUE(r.steps.empty());
  // BigO and Predicate arguments are simplified.
  EXPECT_EQ(rules::simplify(pool.big_o(zero_sum), pool).value, pool.big_o(sx("x")));
  // The same condition that stayed untouched inside the Piecewise is simplified when it stands
  // alone, so its position protects it, not its kind.
  EXPECT_EQ(rules::simplify(cond, pool).value, pool.gt(sx("x"), pool.integer(0)));
}

TEST(Engine, NonCommutativeProductKeepsItsOrder) {
  ExprPool pool;
  Sexpr sx(pool);
  // Interning A first gives it the smaller id. The product B·A then has its ids in descending
  // order, and sorting the factors by id would wrongly turn it into A·B.
  sx("A:nc");
  const ExprId e = sx("(* B:nc A:nc)");  // ids out of order, kept as given
  const auto r = rules::simplify(e, pool);
  EXPECT_EQ(r.value, e);
  EXPECT_TRUE(r.steps.empty());
}

TEST(Engine, CyclingRulesStopAtTheRewriteLimit) {
  ExprPool pool;
  Sexpr sx(pool);
  // f(a) → g(a) → f(a) → …
  const RuleList cycle = list_of(std::make_unique<FnRule>("swap", [](ExprId e, ExprPool& p) -> std::optional<ExprId> {
    const auto* f = p.node(e).get_if<node::Func>();
    if (!f) return std::nullopt;
    return p.func(f->name == "f" ? "g" : "f", f->args);
  }));
  const auto r = rules::simplify_with_rules(sx("(+ (f a) (h b))"), pool, cycle, SimplifyConfig{});
  // The extra step is the marker that the limit was reached. It has equal before and after, so
  // code that replays the log can apply it without effect.
  ASSERT_EQ(r.steps.size(), rules::kMaxRewritesPerNode + 1);
  const RewriteStep& last = r.steps.back();
  EXPECT_STREQ(last.rule, rules::kRewriteLimitRule);
  EXPECT_EQ(last.before, last.after);
  EXPECT_EQ(last.after, sx("(f a)"));  // an even number of swaps
  // The swap rule would have renamed h to f, so the unchanged second term shows that reaching the
  // limit ends the whole run, not just the work on one node.
  EXPECT_EQ(r.value, sx("(+ (f a) (h b))"));

  // f(a) → f(f(a)) grows without end; the run still ends, after one node.
  const RuleList grow = list_of(std::make_unique<FnRule>("grow", [](ExprId e, ExprPool& p) -> std::optional<ExprId> {
    const auto* f = p.node(e).get_if<node::Func>();
    if (!f || f->name != "f") return std::nullopt;
    return p.func("f", {e});
  }));
  const auto g = rules::simplify_with_rules(sx("(+ (f a) (f b))"), pool, grow, SimplifyConfig{});
  EXPECT_EQ(g.steps.size(), rules::kMaxRewritesPerNode + 1);
  EXPECT_STREQ(g.steps.back().rule, rules::kRewriteLimitRule);
  // Depth counts nodes. After kMaxRewritesPerNode rewrites there are that many calls of f plus the
  // first one; the symbol below and the sum above add two more.
  EXPECT_EQ(pool.depth(g.value), rules::kMaxRewritesPerNode + 3);
}

// ---- cancellation and budgets ---------------------------------------------------

struct CancelGuard {
  // Clearing in a destructor also covers a test that returns early from a failed ASSERT or leaves
  // by an exception.
  ~CancelGuard() { budget::clear_cancel(); }
};

TEST(Budget, CancellationBeforeTheCallReturnsTheInput) {
  ExprPool pool;
  Sexpr sx(pool);
  CancelGuard guard;
  budget::request_cancel();
  const ExprId e = sx("(+ x 0 (* 2 3))");
  const auto r = rules::simplify(e, pool);
  // The sequential engine reports a stop by returning what it has reached, here the input with an
  // empty log, and not by an error. A batch likewise still returns an entry for its input.
  EXPECT_EQ(r.value, e);
  EXPECT_TRUE(r.steps.empty());
  const auto b = engine::simplify_batch({e}, pool);
  EXPECT_EQ(b[0].value, e);
  EXPECT_TRUE(b[0].steps.empty());
}

TEST(Budget, StepsAreChargedPerIterationAndPerRewrite) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(f (+ x 0) (+ y 0))");
  struct Case {
    std::uint64_t max_steps;
    const char* value;
    std::size_t steps;
  };
  // One step per iteration and one per rewrite (charged after it is made):
  // iteration, x + 0, y + 0, and the iteration that finds nothing to do.
  const Case cases[] = {{0, "(f (+ x 0) (+ y 0))", 0}, {1, "(f x (+ y 0))", 1},
                        {2, "(f x y)", 2}, {3, "(f x y)", 2}, {4, "(f x y)", 2}};
  // With a limit of 1, the iteration uses the one step; x + 0 is then rewritten, and its charge
  // stops the run with that rewrite kept. With 3, both rewrites fit and the second iteration is
  // refused, which gives the same result as finishing with 4.
  for (const Case& c : cases) {
    // A new scope for each case starts the count from zero.
    budget::Scope scope(Budget{c.max_steps, std::nullopt, std::nullopt, std::nullopt});
    const auto r = rules::simplify(e, pool);
    EXPECT_EQ(r.value, sx(c.value)) << c.max_steps << ": " << to_text(pool, r.value);
    EXPECT_EQ(r.steps.size(), c.steps) << c.max_steps;
  }
  // An exhausted wall clock stops before the first iteration.
  budget::Scope scope(Budget{std::nullopt, std::nullopt, budget::Duration(0), std::nullopt});
  EXPECT_EQ(rules::simplify(e, pool).value, e);
}

TEST(Budget, RewritesOnSegmentsAreChargedToTheCaller) {
  ExprPool pool;
  ExprId e = pool.symbol("x");
  // This makes 200 levels above x, well past the depth the calling thread handles itself, so the
  // lower rewrites happen on a segment.
  for (int i = 0; i < 100; ++i) e = pool.func("g", {pool.add({e, pool.integer(0)})});
  budget::Scope scope(Budget{1000000, std::nullopt, std::nullopt, std::nullopt});
  const std::uint64_t segments = runtime::segments_opened();
  const auto r = rules::simplify(e, pool);
  EXPECT_GT(runtime::segments_opened(), segments);
  EXPECT_EQ(r.steps.size(), 100u);
  // The count is read from the frame opened above, so steps taken on a segment must be charged to
  // it. The second iteration is the one that finds nothing left to do.
  EXPECT_EQ(budget::top_frame()->steps_taken, 2u + 100u);  // two iterations, 100 rewrites
}

TEST(Budget, CancellationInsideASegmentStopsTheRun) {
  ExprPool pool;
  CancelGuard guard;
  const ExprId bottom = pool.symbol("bottom");
  ExprId e = bottom;
  for (int i = 0; i < 2000; ++i) e = pool.func("f", {e});
  std::size_t calls = 0;
  // Children come first, so the bottom symbol is the first node the rule sees, deep inside a
  // segment. The rule cancels and still returns a replacement.
  const RuleList cancel = list_of(std::make_unique<FnRule>("cancel", [&](ExprId id, ExprPool& p) -> std::optional<ExprId> {
    ++calls;
    if (id != bottom) return std::nullopt;
    budget::request_cancel();
    return p.symbol("top");
  }));
  const auto r = rules::simplify_with_rules(e, pool, cancel, SimplifyConfig{});
  EXPECT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(calls, 1u);  // no rule ran after the cancellation
  ExprId want = pool.symbol("top");
  for (int i = 0; i < 2000; ++i) want = pool.func("f", {want});
  // The replacement made before the stop is kept, and the 2,000 parents are rebuilt around it on
  // the way up without being offered to the rule.
  EXPECT_EQ(r.value, want);
}

TEST(Engine, ExpandPowNotes) {
  // The per-thread list: at most 64 notes, one per node, drained in order.
  ExprPool pool;
  // The list belongs to the thread, so notes left by an earlier test would otherwise take up some
  // of the 64 places.
  rules::clear_expand_pow_limit_notes();
  for (int i = 0; i < 70; ++i) rules::record_expand_pow_limit({pool.integer(i), 9, 3});
  rules::record_expand_pow_limit({pool.integer(0), 9, 3});
  auto steps = rules::take_expand_pow_limit_notes();
  ASSERT_EQ(steps.size(), rules::kMaxExpandPowNotes);
  EXPECT_STREQ(steps[0].rule, "expand_pow_limit_reached");
  // A note marks a node without changing it, so before and after are the same id. The sixth note
  // is for the integer 5, which shows that the earliest notes are kept in order.
  EXPECT_EQ(steps[5].before, pool.integer(5));
  EXPECT_EQ(steps[5].after, pool.integer(5));
  EXPECT_TRUE(rules::take_expand_pow_limit_notes().empty());
}

TEST(Engine, DistributeIntPow) {
  ExprPool pool;
  Sexpr sx(pool);
  EXPECT_EQ(rules::distribute_int_pow(sx("(^ (* a b) 3)"), pool), sx("(* (^ a 3) (^ b 3))"));
  // A fractional power must not be split: for a = b = -1, (a·b)^(1/2) is 1, while a^(1/2)·b^(1/2)
  // is -1.
  EXPECT_EQ(rules::distribute_int_pow(sx("(^ (* a b) 1/2)"), pool), sx("(^ (* a b) 1/2)"));
  EXPECT_EQ(rules::distribute_int_pow(sx("(^ (+ a b) 3)"), pool), sx("(^ (+ a b) 3)"));
  EXPECT_EQ(rules::distribute_int_pow(sx("(f (+ 1 (^ (* a b) -1)))"), pool),
            sx("(f (+ 1 (* (^ a -1) (^ b -1))))"));
  // Neither depth nor sharing is a problem: a 20,000-deep chain whose every
  // level uses its child twice (2^20000 paths).
  ExprId e = sx("x");
  for (int i = 0; i < 20000; ++i) e = pool.func("f", {e, e});
  // Nothing here can be distributed, so the same id must come back. Visiting each shared node once
  // keeps the work at 20,001 nodes.
  EXPECT_EQ(rules::distribute_int_pow(e, pool), e);
}

TEST(Batch, SharesTheMemoAcrossInputs) {
  ExprPool pool;
  Sexpr sx(pool);
  const IdList inputs = {sx("(f (+ x 0))"), sx("(g (+ x 0))"), sx("y"), sx("(* 2 3)")};
  const auto out = engine::simplify_batch(inputs, pool);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].value, sx("(f x)"));
  EXPECT_EQ(out[1].value, sx("(g x)"));
  EXPECT_EQ(out[2].value, sx("y"));
  EXPECT_EQ(out[3].value, sx("6"));
  EXPECT_EQ(rule_names(out[0].steps), "add_zero");
  // The value is still complete although the log is empty, so the steps of one entry may not
  // explain its result without those of earlier inputs.
  EXPECT_EQ(rule_names(out[1].steps), "");  // x + 0 was already rewritten for the first input
  EXPECT_EQ(rule_names(out[2].steps), "");
  EXPECT_EQ(rule_names(out[3].steps), "const_fold");
  EXPECT_TRUE(engine::simplify_batch({}, pool).empty());
}

// ---- stack segments --------------------------------------------------------------

ExprId chain(ExprPool& pool, int depth) {
  ExprId e = pool.symbol("x");
  // Counting starts at 1 because the symbol is a level itself: depth 20 means 19 calls of f around
  // x.
  for (int i = 1; i < depth; ++i) e = pool.func("f", {e});
  return e;
}

TEST(StackSegments, OpenOnlyBeyondTheCallingThreadsDepth) {
  ExprPool pool;
  const std::size_t limit = runtime::kThreadMaxDepth;
  // The cases sit on both sides of the boundary: exactly the limit opens no segment, and one level
  // more opens the first.
  const std::pair<int, std::uint64_t> cases[] = {{20, 0}, {int(limit), 0}, {int(limit) + 1, 1}, {40, 1}};
  for (auto [depth, segments] : cases) {
    // The counter keeps growing across runs, so the tests compare differences. The chains need no
    // rewrite and take one iteration; a second one would open its segments again.
    const std::uint64_t before = runtime::segments_opened();
    const auto r = rules::simplify(chain(pool, depth), pool);
    EXPECT_EQ(runtime::segments_opened() - before, segments) << "depth " << depth;
    EXPECT_TRUE(r.steps.empty());
  }
  // Segments nest: 2000 levels need ⌈(2000 − 32) / 768⌉ = 3 per iteration.
  const std::uint64_t before = runtime::segments_opened();
  rules::simplify(chain(pool, 2000), pool);
  EXPECT_EQ(runtime::segments_opened() - before, 3u);
}

TEST(StackSegments, TwoChildrenAtTheBoundaryGetOneSegmentEach) {
  ExprPool pool;
  // Wrapping the second chain in k makes it a different node. The bare chain used twice would be
  // one interned node, and the memo would answer the second visit without a segment.
  ExprId e = pool.func("h", {chain(pool, 5), pool.func("k", {chain(pool, 5)})});
  for (std::size_t i = 1; i < runtime::kThreadMaxDepth; ++i) e = pool.func("f", {e});
  // 31 levels of f over h: h is the 32nd open step, both its children would
  // be the 33rd.
  const std::uint64_t before = runtime::segments_opened();
  rules::simplify(e, pool);
  EXPECT_EQ(runtime::segments_opened() - before, 2u);
}

// Builds a 10,000-deep chain with a rewrite at every second level.
ExprId deep_rewritable(ExprPool& pool) {
  ExprId e = pool.symbol("x");
  for (int i = 0; i < 5000; ++i) e = pool.func("g", {pool.add({e, pool.integer(0)})});
  return e;
}

// A pthread receives a single pointer, so the input and the place for the result travel together.
// The struct must stay alive until the thread is joined.
struct HugeStackRun {
  ExprPool* pool;
  ExprId input;
  SimplifyResult result;
};

void* run_without_segments(void* arg) {
  auto* job = static_cast<HugeStackRun*>(arg);
  // Limits of 2^40 are far beyond the depth of the chain, so this run recurses on the thread's own
  // stack without opening a segment. They must be set before the engine starts.
  runtime::current_budget() = runtime::StackBudget{0, std::size_t(1) << 40, 0, std::size_t(1) << 40};
  job->result = rules::simplify(job->input, *job->pool);
  return nullptr;
}

TEST(StackSegments, DeepChainMatchesAHugeStackThread) {
  ExprPool pool;
  const ExprId e = deep_rewritable(pool);
  ASSERT_GT(pool.depth(e), 10000u);

  const std::uint64_t before = runtime::segments_opened();
  const SimplifyResult segmented = rules::simplify(e, pool);
  // By the arithmetic above, the first iteration needs ⌈(10001 − 32) / 768⌉ = 13 segments.
  EXPECT_GT(runtime::segments_opened() - before, 10u);

  HugeStackRun job{&pool, e, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // About 10,000 levels at 0.6 KiB need roughly 6 MiB, so 64 MiB leaves a wide margin.
  pthread_attr_setstacksize(&attr, std::size_t(64) << 20);  // ~0.6 KiB per level suffices
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, run_without_segments, &job), 0);
  // The join makes the result ready to read. Both runs use the same pool, one after the other, so
  // their ids can be compared directly.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);

  EXPECT_EQ(segmented.value, job.result.value);
  ASSERT_EQ(segmented.steps.size(), 5000u);
  ASSERT_EQ(segmented.steps.size(), job.result.steps.size());
  for (std::size_t i = 0; i < segmented.steps.size(); ++i) {
    EXPECT_STREQ(segmented.steps[i].rule, job.result.steps[i].rule);
    EXPECT_EQ(segmented.steps[i].before, job.result.steps[i].before);
    EXPECT_EQ(segmented.steps[i].after, job.result.steps[i].after);
  }
  ExprId x = pool.symbol("x");
  for (int i = 0; i < 5000; ++i) x = pool.func("g", {x});
  EXPECT_EQ(segmented.value, x);
}

TEST(StackSegments, PanicInASegmentReachesTheCaller) {
  ExprPool pool;
  const ExprId bottom = pool.symbol("bottom");
  ExprId e = bottom;
  for (int i = 0; i < 3000; ++i) e = pool.func("f", {e});
  const RuleList boom = list_of(std::make_unique<FnRule>("boom", [&](ExprId id, ExprPool&) -> std::optional<ExprId> {
    if (id == bottom) panic("ExprPool: ExprId out of range");
    return std::nullopt;
  }));
  // The panic unwinds through several segments, and the depth count must return to this value. If
  // it stayed too high, later runs on this thread would open segments too early.
  const std::size_t depth_before = runtime::current_budget().depth;
  try {
    rules::simplify_with_rules(e, pool, boom, SimplifyConfig{});
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "ExprPool: ExprId out of range");
  }
  EXPECT_EQ(runtime::current_budget().depth, depth_before);
  // The thread is still usable afterwards.
  EXPECT_EQ(rules::simplify(pool.add({bottom, pool.integer(0)}), pool).value, bottom);
}

TEST(StackSegments, NotesRecordedOnASegmentTravelBack) {
  ExprPool pool;
  const ExprId bottom = pool.symbol("bottom");
  ExprId e = bottom;
  for (int i = 0; i < 100; ++i) e = pool.func("f", {e});
  const RuleList noting = list_of(std::make_unique<FnRule>("note", [&](ExprId id, ExprPool&) -> std::optional<ExprId> {
    // The bottom is level 101, so the note is recorded on a segment and has to be carried back to
    // the caller's log.
    if (id == bottom) rules::record_expand_pow_limit({id, 7, 2});
    return std::nullopt;
  }));
  SimplifyConfig config;
  config.expand = true;
  const auto r = rules::simplify_with_rules(e, pool, noting, config);
  // The rule never rewrites anything, so the note is the sole entry, logged once for the one visit
  // to the bottom node.
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_STREQ(r.steps[0].rule, "expand_pow_limit_reached");
  EXPECT_EQ(r.steps[0].before, bottom);
}

}  // namespace
}  // namespace vantorel
