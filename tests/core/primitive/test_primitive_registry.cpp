// The primitive registry: lookup and dispatch, capability probing, the
// dynamic bits and their memo, the coverage report, and the node visit.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/ball/arb_ball.hpp"
#include "core/common/function.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/primitive/bounds.hpp"
#include "core/primitive/registry.hpp"
#include "core/primitive/host_math.hpp"

namespace vantorel {
namespace {

// A one-argument sine with everything but a closed form.
class TestSine : public Primitive {
 public:
  // The view is stored without copying, so the characters behind it must outlive the primitive.
  // The string literals passed in these tests live for the whole program.
  explicit TestSine(std::string_view name = "t_sin") : name_(name) {}
  std::string_view name() const override { return name_; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    return call_text(a, p);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> a, std::span<const ExprId> d,
                                     ExprPool& pool) const override {
    // Refusing a wrong argument count with nullopt, rather than reading a[0] regardless, lets a
    // probe try several arities and read an empty result as "not supported here".
    if (a.size() != 1) return std::nullopt;
    // Chain rule: cos of the argument times its tangent. With a = {x} and d = {1} this is the
    // product cos(x)·1, the same expression the lookup test builds by hand.
    return pool.mul({pool.func("cos", {a[0]}), d[0]});
  }
  std::optional<IdList> diff_reverse(std::span<const ExprId> a, ExprId adj,
                                     ExprPool& pool) const override {
    if (a.size() != 1) return std::nullopt;
    // Reverse mode returns one contribution per argument, here the incoming adjoint times cos(a),
    // so the list has exactly one entry.
    return IdList{pool.mul({adj, pool.func("cos", {a[0]})})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return std::sin(v[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    if (b.size() != 1) return std::nullopt;
    // The ball version is what makes the numeric-ball bit appear for this class; TestAtan2 and
    // TestNary do not override it.
    return ArbBall::sin(b[0]);
  }
  // No proof is consulted here: returning a name is enough for the probe to set kCapLeanTheorem.
  std::optional<std::string_view> lean_theorem() const override { return "Real.deriv_sin"; }

 private:
  std::string_view name_;
};

// Only the two-argument forward derivative, like atan2.
class TestAtan2 : public Primitive {
 public:
  std::string_view name() const override { return "t_atan2"; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    return call_text(a, p);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> a, std::span<const ExprId> d,
                                     ExprPool& pool) const override {
    // One argument gives nullopt, so the forward bit can be found only if the probe goes on to try
    // two.
    if (a.size() != 2) return std::nullopt;
    // The result is just a call node carrying both arguments and both tangents. Nothing in these
    // tests evaluates it; the probe needs only a value to come back.
    return pool.func("t_atan2_d", {a[0], a[1], d[0], d[1]});
  }
};

// Double values from exactly `n` arguments, closed form on [x].
class TestNary : public Primitive {
 public:
  TestNary(std::string_view name, std::size_t n) : name_(name), n_(n) {}
  std::string_view name() const override { return name_; }
  std::string display(std::span<const ExprId> a, const ExprPool& p) const override {
    return call_text(a, p);
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    // The exact match on n_ makes the numeric bit depend on which arities the probe tries: 2 and 3
    // are found, 4 is not.
    if (v.size() != n_) return std::nullopt;
    return v[0];
  }
  std::optional<ExprId> simplify(std::span<const ExprId> a, ExprPool&) const override {
    // This checks for one argument whatever n_ is, so the simplify bit is found even when the
    // numeric probe fails.
    if (a.size() != 1) return std::nullopt;
    return a[0];
  }

 private:
  std::string_view name_;
  std::size_t n_;
};

// Returns a new registry by value, so a test may add entries without affecting another. The
// `false` leaves the static capability bits of the entries unprobed, though lookup and dispatch
// still work.
PrimitiveRegistry registry_with_tests() {
  PrimitiveRegistry r(false);
  r.register_primitive(std::make_unique<TestSine>());
  r.register_primitive(std::make_unique<TestAtan2>());
  r.register_primitive(std::make_unique<TestNary>("t_min", 2));
  r.register_primitive(std::make_unique<TestNary>("T_ellpi", 3));
  return r;
}

TEST(PrimitiveRegistry, UnregisteredNamesAreNotErrors) {
  PrimitiveRegistry r = registry_with_tests();
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  EXPECT_FALSE(r.contains("no_such_fn"));
  // An unknown name yields an empty mask, the same answer as a registered entry with no known
  // capability; contains() is what tells the two apart.
  EXPECT_EQ(r.capabilities("no_such_fn"), 0u);
  const double one[] = {1.0};
  EXPECT_FALSE(r.numeric_f64("no_such_fn", one));
  EXPECT_FALSE(r.diff_forward("no_such_fn", IdList{x}, IdList{pool.integer(1)}, pool));
  EXPECT_FALSE(r.find("T_SIN"));  // names are case-sensitive
  // Checked with ASSERT because the next line dereferences the optional.
  ASSERT_TRUE(r.numeric_f64("t_sin", one));
  EXPECT_DOUBLE_EQ(*r.numeric_f64("t_sin", one), std::sin(1.0));
  // Expressions are compared by id, so this relies on the pool giving the same id to the same
  // structure built twice.
  EXPECT_EQ(*r.diff_forward("t_sin", IdList{x}, IdList{pool.integer(1)}, pool),
            pool.mul({pool.func("cos", {x}), pool.integer(1)}));
}

TEST(PrimitiveRegistry, ProbingFindsTheStoredBits) {
  // TestSine also evaluates balls, yet kCapNumericBall is absent from the expected mask: that bit
  // is worked out on request and is not part of the stored ones.
  EXPECT_EQ(PrimitiveRegistry::probe_capabilities(TestSine()),
            kCapDiffForward | kCapDiffReverse | kCapNumericF64 | kCapLeanTheorem);
  // The one-argument forward probe fails, the two-argument one succeeds.
  EXPECT_EQ(PrimitiveRegistry::probe_capabilities(TestAtan2()), kCapDiffForward);
  EXPECT_EQ(PrimitiveRegistry::probe_capabilities(TestNary("a", 2)), kCapNumericF64 | kCapSimplify);
  EXPECT_EQ(PrimitiveRegistry::probe_capabilities(TestNary("b", 3)), kCapNumericF64 | kCapSimplify);
  // Four arguments lie beyond the numeric probe, so only the one-argument simplify is seen,
  // although numeric_f64 would answer a four-argument call.
  EXPECT_EQ(PrimitiveRegistry::probe_capabilities(TestNary("c", 4)), kCapSimplify);
}

TEST(PrimitiveRegistry, UnprobedEntriesReportOnlyTheDynamicBits) {
  PrimitiveRegistry r = registry_with_tests();
  // No Taylor-model layer yet: bit 128 stays clear; the ball probe succeeds.
  EXPECT_EQ(r.capabilities("t_sin"), static_cast<std::uint32_t>(kCapNumericBall));
  // Its forward derivative works, but the static bits were not probed and there is no ball
  // evaluation, so the mask is zero. A zero mask here does not mean that dispatch will fail.
  EXPECT_EQ(r.capabilities("t_atan2"), 0u);
}

TEST(PrimitiveRegistry, BallProbeRunsOncePerName) {
  PrimitiveRegistry r(false);
  (void)r.entries();  // the built-ins' own first probes
  // The memo goes by name, so this test needs a name no other test uses. With plain "t_sin" an
  // earlier test in the same process could already have filled it, and the count would be 0.
  r.register_primitive(std::make_unique<TestSine>("t_sin_memo_once"));
  // Read after the built-ins have been probed, so that the difference below counts only the new
  // name.
  const std::uint64_t before = ball_probe::probes_run();
  EXPECT_TRUE(r.capabilities("t_sin_memo_once") & kCapNumericBall);
  EXPECT_TRUE(r.capabilities("t_sin_memo_once") & kCapNumericBall);
  (void)r.entries();
  // Two direct queries and a full listing all ask for the same bit, yet the counter moves by one.
  EXPECT_EQ(ball_probe::probes_run() - before, 1u);
}

TEST(PrimitiveRegistry, RegisterReplacesAnEntry) {
  PrimitiveRegistry r(false);
  r.register_primitive(std::make_unique<TestNary>("t_rep", 1));
  r.register_primitive(std::make_unique<TestNary>("t_rep", 2));
  // Two registrations under one name add one entry over the built-ins, not two.
  EXPECT_EQ(r.entries().size(), PrimitiveRegistry(false).size() + 1);
  // Two arguments tell the entries apart: the first one, with n = 1, would refuse them, so a value
  // shows that the second is in place.
  const double two[] = {5.0, 6.0};
  EXPECT_TRUE(r.numeric_f64("t_rep", two));
}

TEST(PrimitiveRegistry, EntriesAreSortedByteByByte) {
  PrimitiveRegistry r(false);
  // Registered out of order on purpose, with mixed case and one name that is a prefix-like
  // extension of another.
  for (const char* n : {"t_b", "T_z", "t_a", "t_ab", "T_A"})
    r.register_primitive(std::make_unique<TestNary>(n, 1));
  std::vector<std::string> names;
  for (const auto& [name, caps] : r.entries()) names.push_back(name);
  std::vector<std::string> sorted = names;
  // Compares bytes as unsigned. Plain char may be signed, and then a byte above 127, as in UTF-8
  // text, would sort before every ASCII letter.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(x) <
                                                 static_cast<unsigned char>(y);
                                        });
  });
  EXPECT_EQ(names, sorted);
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("T_A"), pos("T_z"));
  EXPECT_LT(pos("T_z"), pos("t_a"));  // every capital before every lower-case letter
  // When one name is a prefix of the other, the shorter comes first.
  EXPECT_LT(pos("t_a"), pos("t_ab"));
  EXPECT_LT(pos("t_ab"), pos("t_b"));
}

TEST(PrimitiveRegistry, CoverageReportMarkdown) {
  const std::string header =
      "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | "
      "lean | taylor_model |\n|---|---|---|---|---|---|---|---|---|";
  // With no rows the text ends in a newline after the separator line; with rows it does not, as
  // the checks below confirm.
  EXPECT_EQ(PrimitiveRegistry::coverage_report_markdown({}), header + "\n");

  // The first mask sums to 126 and leaves out only 1 and 128, the outer columns; the second has
  // just those two. Together they show a tick and a cross in every column.
  const std::vector<CapabilityRow> rows = {{"sin", 2 | 4 | 8 | 16 | 32 | 64}, {"zz", 1 | 128}};
  EXPECT_EQ(PrimitiveRegistry::coverage_report_markdown(rows),
            header + "\n| sin | ✗ | ✓ | ✓ | ✓ | ✓ | ✓ | ✓ | ✗ |\n| zz | ✓ | ✗ | ✗ | ✗ | ✗ | ✗ | ✗ | ✓ |");

  // Over a real registry: one row per entry, lower_llvm exactly for the
  // functions the native code generator lowers.
  PrimitiveRegistry r = registry_with_tests();
  const auto entries = r.entries();
  const std::string text = PrimitiveRegistry::coverage_report_markdown(entries);
  // Two heading lines and one line per entry, joined by newlines: n entries give n + 2 lines and n
  // + 1 newlines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(entries.size()) + 1);
  EXPECT_NE(text.back(), '\n');
  for (const auto& [name, caps] : entries)
    EXPECT_EQ((caps & kCapLowerLlvm) != 0, host_math_for_func(name) != nullptr) << name;
  // The registry is unprobed, so the row shows only the ball column ticked, even though t_sin has
  // derivatives and double values.
  EXPECT_NE(text.find("| t_sin | ✗ | ✗ | ✗ | ✗ | ✓ | ✗ | ✗ | ✗ |"), std::string::npos);
}

TEST(PrimitiveRegistry, ProcessWideRegistriesAreBuiltOnce) {
  // Comparing addresses shows that both calls return the same object, not two equal copies.
  EXPECT_EQ(&PrimitiveRegistry::lookup(), &PrimitiveRegistry::lookup());
  EXPECT_EQ(&PrimitiveRegistry::probed(), &PrimitiveRegistry::probed());
  EXPECT_EQ(PrimitiveRegistry::lookup().size(), builtin_primitives().size());
  // Every built-in is registered under its own name, and the names differ.
  std::set<std::string> names;
  for (const auto& p : builtin_primitives()) names.emplace(p->name());
  // The set merges repeated names, so a duplicate would make it smaller than the registry.
  EXPECT_EQ(names.size(), PrimitiveRegistry::probed().size());
  for (const auto& n : names) EXPECT_TRUE(PrimitiveRegistry::probed().contains(n));
}

TEST(Bounds, ProbeSymbolsAndNodeVisit) {
  ExprPool pool;
  // The two numbers bound a half-open index range: (2, 2) is empty, and (0, 3) gives indices 0, 1
  // and 2.
  EXPECT_TRUE(bounds::probe_symbols(pool, 2, 2).empty());
  const IdList s = bounds::probe_symbols(pool, 0, 3);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(to_text(pool, s[2]), "__taylor_probe_2");
  EXPECT_EQ(pool.node(s[0]).as<node::Symbol>().domain, Domain::Real);

  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const ExprId f = pool.func("f", {x, y});
  const ExprId cond = pool.lt(x, y);
  const ExprId pw = pool.piecewise({{cond, f}}, y);
  IdList symbols;
  std::vector<std::pair<std::string, std::size_t>> functions;
  // The children come back in order: condition, branch value, default. A piecewise node itself
  // adds nothing to the symbol or function lists.
  EXPECT_EQ(bounds::visit_node(pool, pw, symbols, functions), (IdList{cond, f, y}));
  // A call adds its name and argument count to `functions` and returns its arguments for the
  // caller to visit.
  EXPECT_EQ(bounds::visit_node(pool, f, symbols, functions), (IdList{x, y}));
  EXPECT_TRUE(bounds::visit_node(pool, x, symbols, functions).empty());
  EXPECT_TRUE(bounds::visit_node(pool, pool.integer(3), symbols, functions).empty());
  // Only x was visited. y was returned as a child but not entered, so the visit goes one level
  // deep and leaves the traversal to its caller.
  EXPECT_EQ(symbols, IdList{x});
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0], (std::pair<std::string, std::size_t>{"f", 2}));

  // Without a Taylor-model evaluator every probe fails, and arities outside
  // 1 to 3 are refused outright.
  EXPECT_FALSE(bounds::taylor_probe("f", 0));
  EXPECT_EQ(bounds::names_without_taylor_model(functions), std::vector<std::string>{"f"});

  // A stream of distinct unknown names does not grow the memos without
  // limit, and the answers stay right once the memo is full.
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(bounds::taylor_probe("unknown_" + std::to_string(i), 1 + i % 3));
  // The loop spreads 500 names over three arities, about 167 each; every memo must still stay
  // within this limit.
  for (std::size_t arity = 1; arity <= 3; ++arity) EXPECT_LE(bounds::taylor_memo_entries(arity), kFunctionCount + 32) << arity;
}

}  // namespace
}  // namespace vantorel
