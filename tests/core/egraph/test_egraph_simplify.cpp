// Whole runs of the e-graph route: what it simplifies, when it hands the
// input to the rule engine, its post-passes, and its results checked
// against SymPy on random expressions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/egraph/route.hpp"
#include "core/kernel/display.hpp"

namespace vantorel {
namespace {

using egraph::term_printer;
using egraph::TermPrinter;

// Runs the e-graph simplifier on expressions built in one pool and compares results by node id, so
// an expected value must be built in that same pool. The two expect helpers also examine the
// recorded steps, which tell whether the e-graph route or the rule engine produced the answer. The
// middle tests call the post-passes directly, then probe size limits, inputs that must be
// diverted, and sharing of the pool between threads. At the end a random generator feeds the
// route, and input and output are written as text pairs for a Python script that tests their
// difference for zero.
class EgraphRoute : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y"), z = pool.symbol("z");

  ExprId n(long v) { return pool.integer_big(BigInt(v)); }
  // The parse result is dereferenced at once, so digits must be a valid decimal literal.
  ExprId big(const char* digits) { return pool.integer_big(*BigInt::parse(digits)); }
  ExprId sq(ExprId b) { return pool.pow(b, n(2)); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId neg(ExprId a) { return pool.mul({n(-1), a}); }

  SimplifyResult run(ExprId e, EgraphConfig c = {}) { return egraph_simplify(e, pool, c); }
  std::string text(ExprId e) { return to_text(pool, e); }

  // An unchanged result must come with no step at all, and a changed one with exactly one step
  // leading from the input to the result. The step's rule name is what shows that a changed value
  // did not come from the rule engine.
  void expect_value(ExprId in, ExprId want, EgraphConfig c = {}) {
    auto r = run(in, c);
    EXPECT_EQ(r.value, want) << text(in) << " gave " << text(r.value) << ", expected " << text(want);
    if (want == in) {
      EXPECT_TRUE(r.steps.empty()) << text(in);
    } else {
      ASSERT_EQ(r.steps.size(), 1u) << text(in);
      EXPECT_STREQ(r.steps[0].rule, "egraph_simplify");
      EXPECT_EQ(r.steps[0].before, in);
      EXPECT_EQ(r.steps[0].after, want);
      EXPECT_TRUE(r.steps[0].side_conditions.empty());
    }
  }

  // The route must hand these to the rule engine unchanged.
  void expect_rule_engine(ExprId in) {
    // The reference is computed afresh by the rule engine and compared step by step, so reaching
    // the same value by another path still fails. The size assertion has to come before the loop,
    // which indexes both lists.
    auto r = run(in);
    auto want = rules::simplify(in, pool);
    EXPECT_EQ(r.value, want.value) << text(in);
    ASSERT_EQ(r.steps.size(), want.steps.size()) << text(in);
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
      EXPECT_STREQ(r.steps[i].rule, want.steps[i].rule);
      EXPECT_EQ(r.steps[i].before, want.steps[i].before);
      EXPECT_EQ(r.steps[i].after, want.steps[i].after);
    }
  }
};

TEST_F(EgraphRoute, ExamplesThroughTheEngineAndThePostPasses) {
  expect_value(x, x);
  expect_value(pool.add({pool.mul({n(3), x}), pool.mul({n(2), x}), y}), pool.add({y, pool.mul({n(5), x})}));
  expect_value(pool.add({x, neg(x)}), n(0));
  expect_value(pool.mul({x, pool.pow(x, n(-1))}), n(1));
  expect_value(pool.mul({neg(neg(f("tan", x))), n(1)}), f("tan", x));
  expect_value(pool.add({pool.mul({x, n(0)}), pool.pow(y, n(1)), pool.pow(z, n(0))}), pool.add({y, n(1)}));
  // Powers of integers fold after extraction; sqrt of a square becomes its
  // root; what is left for exact folding the last pass does.
  expect_value(pool.pow(n(2), n(10)), n(1024));
  // A negative exponent still gives an integer here because the base is a unit: (-1)^3 = -1, and
  // its reciprocal is -1.
  expect_value(pool.pow(n(-1), n(-3)), n(-1));
  expect_value(f("sqrt", n(16)), n(4));
  expect_value(pool.pow(n(2), n(-1)), pool.rational(1, 2));
  // The argument is 3^2 - 9, which is 0 only once the power has become 9, so sin(0) must be
  // recognised after that folding.
  expect_value(f("sin", pool.add({pool.pow(n(3), n(2)), n(-9)})), n(0));
}

TEST_F(EgraphRoute, PostPasses) {
  using egraph::basic_cleanup;
  using egraph::collect_symbol_multiples;
  using egraph::fold_integer_powers;
  const ExprId half_power = pool.pow(n(2), n(-1));
  EXPECT_EQ(fold_integer_powers(pool, pool.pow(n(2), n(10))), n(1024));
  EXPECT_EQ(fold_integer_powers(pool, pool.pow(n(-1), n(-3))), n(-1));
  // 1/2 is no integer, so this pass hands back the same node; over the whole route a later pass
  // turns it into a rational.
  EXPECT_EQ(fold_integer_powers(pool, half_power), half_power);
  EXPECT_EQ(fold_integer_powers(pool, pool.pow(n(0), n(0))), n(1));
  // The argument is folded before the root is tried: 2^4 becomes 16, whose root is 4. 15 is not a
  // perfect square, so its root stays.
  EXPECT_EQ(fold_integer_powers(pool, f("sqrt", pool.pow(n(2), n(4)))), n(4));
  EXPECT_EQ(fold_integer_powers(pool, f("sqrt", n(15))), f("sqrt", n(15)));
  // Only sums, products, powers and functions are entered.
  const ExprId eq = pool.pred_eq(pool.pow(n(2), n(3)), x);
  // The same 2^3 occurs inside the equation and beside it; only the one beside it becomes 8.
  EXPECT_EQ(fold_integer_powers(pool, pool.add({eq, pool.pow(n(2), n(3))})), pool.add({eq, n(8)}));

  EXPECT_EQ(collect_symbol_multiples(pool, pool.add({pool.mul({n(3), x}), pool.mul({n(2), x}), y})),
            pool.add({y, pool.mul({n(5), x})}));
  EXPECT_EQ(collect_symbol_multiples(pool, pool.add({x, neg(x)})), n(0));
  // The x terms cancel, and the one term left is returned bare rather than as a sum of one. The
  // sum inside sin is collected as well.
  EXPECT_EQ(collect_symbol_multiples(pool, pool.add({x, neg(x), f("sin", pool.add({y, y}))})),
            f("sin", pool.mul({n(2), y})));
  // Each coefficient is 2^63 - 1 and fits in 64 signed bits, but the total is 2 · (2^63 - 1) + 1 =
  // 2^64 - 1. The running sum therefore needs more than 64-bit arithmetic.
  const ExprId max = big("9223372036854775807");
  EXPECT_EQ(collect_symbol_multiples(pool, pool.add({pool.mul({max, x}), pool.mul({max, x}), x})),
            pool.mul({big("18446744073709551615"), x}));
  // A coefficient outside the 64-bit range is not collected.
  const ExprId huge = pool.mul({big("9223372036854775808"), x});
  EXPECT_EQ(collect_symbol_multiples(pool, pool.add({huge, x})), pool.add({huge, x}));

  EXPECT_EQ(basic_cleanup(pool, pool.add({pool.mul({x, n(1)}), pool.mul({y, n(0)}), n(0)})), x);
  EXPECT_EQ(basic_cleanup(pool, pool.mul({pool.add({n(2), n(3)}), pool.pow(z, n(1))})), pool.mul({n(5), z}));
}

TEST_F(EgraphRoute, PythagoreanIdentityOnlyWithTheTrigRules) {
  const ExprId s = f("sin", x), c = f("cos", x);
  // The squares are written once as powers and once as repeated factors, and the identity must be
  // found in both spellings.
  const ExprId forms[] = {pool.add({sq(s), sq(c)}), pool.add({pool.mul({s, s}), pool.mul({c, c})})};
  EgraphConfig no_trig;
  no_trig.include_trig_rules = false;
  for (ExprId e : forms) {
    for (bool disjoint : {true, false}) {
      EgraphConfig on, off = no_trig;
      on.disjoint_schedule = off.disjoint_schedule = disjoint;
      expect_value(e, n(1), on);
      // Without the trig rules the very same node must come back with no step, so even s · s may
      // not be respelled.
      expect_value(e, e, off);
    }
  }
  expect_value(pool.mul({n(3), pool.add({sq(f("sin", y)), sq(f("cos", y))})}), n(3));
}

TEST_F(EgraphRoute, ExactIntegersBeyondSixtyFourBits) {
  const ExprId p62 = big("4611686018427387904");
  // 2^62 · 3 overflows the engine's i64 folding and is folded exactly later.
  expect_value(pool.mul({p62, n(3)}), big("13835058055282163712"));
  // Four times 2^62 is 2^64, so collecting the like terms also has to leave the 64-bit range.
  expect_value(pool.add({pool.mul({p62, x}), pool.mul({p62, x}), pool.mul({p62, x}), pool.mul({p62, x})}),
               pool.mul({big("18446744073709551616"), x}));
  expect_value(pool.add({big("9223372036854775807"), n(1)}), big("9223372036854775808"));
  expect_value(pool.pow(n(3), n(41)), big("36472996377170786403"));
}

TEST_F(EgraphRoute, HugeIntegerPowersStayPowers) {
  // 2^(2^31) and 7^(2^32 - 1) would take hundreds of megabytes: the size
  // bound of constant folding leaves them as powers.
  for (ExprId e : {pool.pow(n(2), n(2147483648L)), pool.pow(n(7), n(4294967295L)),
                   pool.pow(big("123456789123456789123456789"), n(5000))})
    expect_value(e, e);
  // The bound: exponent times the bits of the base at most 65536.
  expect_value(pool.pow(n(2), n(32769)), pool.pow(n(2), n(32769)));
  // The base 2 is two bits long. Exponent 32768 gives 2 · 32768 = 65536, exactly on the bound, and
  // folds; 32769 gives 65538 and stays a power.
  expect_value(pool.pow(n(2), n(32768)), pool.integer_big([] {
                 BigInt r;
                 mpz_ui_pow_ui(r.get(), 2, 32768);
                 return r;
               }()));
  // Bases 1 and -1 are exempt from the size bound, since the result depends at most on the parity
  // of the exponent, even one wider than 64 bits.
  expect_value(pool.pow(n(-1), big("100000000000000000001")), n(-1));
  expect_value(pool.pow(n(1), big("-100000000000000000001")), n(1));
}

TEST_F(EgraphRoute, HeavilySharedInputsSkipTheEngine) {
  // x^(2^40) as forty nested squarings: 41 distinct nodes, but a printed
  // term of 2^40 leaves. The route must not try to print it.
  ExprId e = x;
  // Both factors are the same node, so each turn adds one node but doubles the printed leaves.
  for (int i = 0; i < 40; ++i) e = pool.mul({e, e});
  const ExprId sum = pool.add({e, pool.mul({n(2), y}), pool.mul({n(3), y})});
  // Like terms are still collected, 2y + 3y to 5y, while the shared product keeps its node.
  expect_value(sum, pool.add({e, pool.mul({n(5), y})}));
  TermPrinter printer(pool);
  printer.max_length = 1000;
  // The length limit is where printing stops, not an exact cut, so the output may run slightly
  // past it.
  EXPECT_LE(term_printer(printer, e).size(), 1100u);
  EXPECT_TRUE(printer.truncated);
}

TEST_F(EgraphRoute, NodeLimit) {
  EgraphConfig c;
  // The limit is inclusive: x, y and their sum are three nodes and pass, while adding z makes four
  // and trips it.
  c.node_limit = 3;
  expect_value(pool.add({x, y}), pool.add({x, y}), c);
  const ExprId xyz = pool.add({x, y, z});
  auto r = run(xyz, c);
  EXPECT_EQ(r.value, xyz);
  ASSERT_EQ(r.steps.size(), 1u);
  // Giving up is reported by a step whose before and after are both the input. expect_value cannot
  // be used here, as it demands no steps for an unchanged value.
  EXPECT_STREQ(r.steps[0].rule, "egraph_node_limit_exceeded");
  EXPECT_EQ(r.steps[0].before, xyz);
  EXPECT_EQ(r.steps[0].after, xyz);
  c.node_limit = 0;
  EXPECT_STREQ(run(x, c).steps.at(0).rule, "egraph_node_limit_exceeded");
  // Shared subexpressions count once: x, sin(x), 2 and the product.
  c.node_limit = 4;
  const ExprId s = f("sin", x);
  for (const RewriteStep& step : run(pool.mul({s, s, n(2)}), c).steps)
    EXPECT_STRNE(step.rule, "egraph_node_limit_exceeded");
}

TEST_F(EgraphRoute, InputsForTheRuleEngine) {
  // A symbol with this last field false sends the whole input to the rule engine, even when it
  // sits deep inside, as under the power in the second case.
  const ExprId a = pool.intern(node::Symbol{"A", Domain::Real, false});
  expect_rule_engine(pool.add({pool.mul({a, x}), pool.mul({n(0), y})}));
  expect_rule_engine(f("sin", pool.add({x, pool.pow(a, n(2))})));
  // Zero to a negative power anywhere in the input.
  expect_rule_engine(pool.add({x, pool.pow(n(0), n(-1))}));
  expect_rule_engine(pool.mul({n(0), pool.pow(n(0), n(-1))}));
  // The zero test must also cover a floating-point zero, and the sign test a fractional exponent.
  expect_rule_engine(pool.add({x, pool.pow(pool.float_(0.0, 53), pool.rational(-1, 2))}));
  // A base the zero test cannot call non-zero, under a power that is or may
  // become negative: x·x⁻¹ → 1 and x·0 → 0 must not meet it, or 0 and 1
  // would merge.
  const ExprId zero_ish = pool.add({x, neg(x)});
  expect_rule_engine(pool.mul({zero_ish, pool.pow(zero_ish, n(-1))}));
  expect_rule_engine(pool.add({n(5), pool.mul({zero_ish, pool.pow(zero_ish, n(-1))})}));
  // The exponent is written as 1 + (-2), so it is negative without being a negative literal.
  expect_rule_engine(pool.mul({n(0), pool.pow(pool.add({x, n(1)}), pool.add({n(1), n(-2)}))}));
  // A symbolic exponent may turn out negative, which is enough to divert the input when the base
  // is a sum.
  expect_rule_engine(pool.mul({pool.add({x, y}), pool.pow(pool.add({x, y}), y)}));
  // Symbols and non-zero numbers are safe bases; non-negative powers too.
  for (ExprId e : {pool.mul({x, pool.pow(x, n(-1))}), pool.pow(pool.rational(1, 2), n(-3)),
                   pool.pow(pool.add({x, neg(x)}), n(2)), pool.pow(x, y)}) {
    // An input left as it was may have no steps, so the rule name is checked only when there is
    // one.
    auto r = run(e);
    if (!r.steps.empty()) {
      EXPECT_STREQ(r.steps[0].rule, "egraph_simplify") << text(e);
    }
  }
}

TEST_F(EgraphRoute, DefaultEntryPointsAgree) {
  const ExprId e = pool.add({pool.mul({n(2), x}), pool.mul({n(3), x}), sq(f("sin", y)), sq(f("cos", y))});
  auto a = egraph::simplify_egraph_default(e, pool);
  auto b = egraph::simplify_egraph_with(e, pool, EgraphConfig{});
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.steps.size(), b.steps.size());
}

TEST_F(EgraphRoute, SameResultOnEveryThread) {
  std::vector<ExprId> inputs;
  for (int i = 0; i < 6; ++i) {
    ExprId s = pool.symbol("t" + std::to_string(i));
    // Each input exercises several rules at once; for i = 0 it is t0 + 1 + 2·t0 with the exp terms
    // cancelling, that is 3·t0 + 1.
    inputs.push_back(pool.add({pool.mul({n(i + 1), s}), sq(f("sin", s)), sq(f("cos", s)), pool.mul({n(2), s}),
                               neg(f("exp", s)), f("exp", s)}));
  }
  std::vector<ExprId> first;
  // The reference values come from a run on one thread, before any other thread touches the pool.
  for (ExprId e : inputs) first.push_back(run(e).value);
  std::vector<std::thread> threads;
  // Every thread writes only its own element. With vector<bool> neighbouring flags would share
  // storage and the writes would race.
  std::vector<int> same(8, 1);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < inputs.size(); ++i)
        if (egraph_simplify(inputs[i], pool, {}).value != first[i]) same[t] = 0;
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(same[t]) << t;
}

// ---- SymPy as the oracle ---------------------------------------------------------

// The expression in SymPy's syntax.
std::string sympy_text(const ExprPool& pool, ExprId id) {
  // Handles only the node kinds RandomExpr builds; whatever matches no earlier branch is taken to
  // be a function.
  const ExprData& d = pool.node(id);
  auto join = [&](const IdList& kids, const char* op) {
    std::string s = "(";
    // The parentheses around each list preserve nesting, as in (x*(y + z)), and double as the call
    // brackets of a function.
    for (std::size_t i = 0; i < kids.size(); ++i) s += (i ? op : "") + sympy_text(pool, kids[i]);
    return s + ")";
  };
  if (const auto* s = d.get_if<node::Symbol>()) return s->name;
  if (const auto* i = d.get_if<node::Integer>()) return "Integer(" + i->value.to_string() + ")";
  if (const auto* q = d.get_if<node::Rational>())
    return "Rational(" + q->value.num().to_string() + ", " + q->value.den().to_string() + ")";
  if (const auto* a = d.get_if<node::Add>()) return join(a->terms, " + ");
  if (const auto* m = d.get_if<node::Mul>()) return join(m->factors, "*");
  if (const auto* p = d.get_if<node::Pow>()) return "(" + sympy_text(pool, p->base) + ")**(" + sympy_text(pool, p->exp) + ")";
  const auto& fn = d.as<node::Func>();
  return fn.name + join(fn.args, ", ");
}

class RandomExpr {
 public:
  RandomExpr(ExprPool& pool, unsigned seed) : pool_(pool), rng_(seed) {
    for (const char* s : {"x", "y", "z"}) vars_.push_back(pool.symbol(s));
  }
  ExprId gen(int depth) {
    // The test is for zero or less because some cases below recurse with depth - 2, which can go
    // negative.
    if (depth <= 0 || pick(5) == 0) return leaf();
    switch (pick(11)) {
      case 0: return pool_.add({gen(depth - 1), gen(depth - 1), gen(depth - 1)});
      case 1: return pool_.mul({gen(depth - 1), gen(depth - 1)});
      case 2: return pool_.pow(gen(depth - 1), num(static_cast<long>(pick(4))));
      // Negative powers are put on plain symbols only, never on a generated subexpression that
      // might be identically zero. The exponent runs from -1 to -3.
      case 3: return pool_.pow(var(), num(-static_cast<long>(pick(3)) - 1));
      case 4: {
        const char* fs[] = {"sin", "cos", "exp", "tan"};
        return pool_.func(fs[pick(4)], {gen(depth - 1)});
      }
      case 5: {  // like terms
        ExprId v = var();
        // Coefficients run from -4 to 4. The long literal matters: pick returns unsigned, and
        // subtracting a plain int would wrap below zero.
        return pool_.add({pool_.mul({num(pick(9) - 4L), v}), pool_.mul({num(pick(9) - 4L), v}), gen(depth - 1)});
      }
      case 6: {
        ExprId t = gen(depth - 2);
        // Using the one node t twice guarantees a sum that cancels, however t was generated.
        return pool_.add({t, pool_.mul({num(-1), t})});
      }
      case 7: {
        ExprId v = var();
        return pool_.mul({v, pool_.pow(v, num(-1)), gen(depth - 1)});
      }
      case 8: {
        ExprId t = gen(depth - 2);
        return pool_.add({pool_.pow(pool_.func("sin", {t}), num(2)), pool_.pow(pool_.func("cos", {t}), num(2))});
      }
      case 9: return pool_.mul({num(-1), pool_.mul({num(-1), gen(depth - 1)})});
      default: return pool_.add({num(pick(21) - 10L), num(pick(21) - 10L), gen(depth - 1)});
    }
  }

 private:
  // The upper bound is inclusive, hence k - 1; k must be at least 1.
  unsigned pick(unsigned k) { return std::uniform_int_distribution<unsigned>(0, k - 1)(rng_); }
  ExprId num(long v) { return pool_.integer_big(BigInt(v)); }
  ExprId var() { return vars_[pick(3)]; }
  ExprId leaf() {
    switch (pick(4)) {
      case 0: return num(pick(7) - 3L);
      // Numerators 1 to 5 over 7 never reduce to an integer.
      case 1: return pool_.rational(static_cast<int>(pick(5)) + 1, 7);
      default: return var();
    }
  }
  ExprPool& pool_;
  std::mt19937 rng_;
  IdList vars_;
};

TEST(EgraphRouteOracle, ResultsAgreeWithSympy) {
  if (std::system("/usr/bin/python3 -c 'import sympy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "SymPy not available";
  ExprPool pool;
  RandomExpr gen(pool, 2024);
  std::ostringstream pairs;
  int changed = 0;
  const int count = 300;
  for (int i = 0; i < count; ++i) {
    ExprId in = gen.gen(4);
    ExprId out = egraph_simplify(in, pool, {}).value;
    if (out != in) ++changed;
    pairs << sympy_text(pool, in) << "\t" << sympy_text(pool, out) << "\n";
  }
  // A route that returned its inputs untouched would agree with SymPy trivially, so more than 100
  // of the 300 must change.
  EXPECT_GT(changed, count / 3);
  const std::string dir = ::testing::TempDir();
  const std::string data = dir + "egraph_sympy_pairs.txt", script = dir + "egraph_sympy_check.py";
  // Both streams are temporaries, closed at the end of their statements, so the files are complete
  // before Python opens them.
  std::ofstream(data) << pairs.str();
  std::ofstream(script) << R"(import sys
from sympy import Integer, Rational, Symbol, sin, cos, exp, tan, log, sqrt, expand, fu, simplify, sympify
x, y, z = (Symbol(n, real=True) for n in 'xyz')
env = dict(x=x, y=y, z=z, Integer=Integer, Rational=Rational, sin=sin, cos=cos, exp=exp, tan=tan, log=log, sqrt=sqrt)
bad = 0
for line in open(sys.argv[1]):
    a, b = (sympify(s, locals=env) for s in line.rstrip('\n').split('\t'))
    d = a - b
    # Cheap tests first: simplify alone can take minutes on a trigonometric
    # identity of a product.
    if d == 0 or expand(d) == 0 or fu(d) == 0 or expand(d.rewrite(exp)) == 0 or simplify(d) == 0:
        continue
    bad += 1
    print('MISMATCH', a, '->', b)
print('bad', bad)
)";
  FILE* p = popen(("/usr/bin/python3 " + script + " " + data).c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The output is read to its end before pclose, so the script cannot block on a full pipe.
  std::string output;
  char buf[4096];
  while (std::size_t k = fread(buf, 1, sizeof buf, p)) output.append(buf, k);
  // A mismatch does not alter the exit status, which only shows that the script ran through; the
  // count it prints last has to be checked separately.
  EXPECT_EQ(pclose(p), 0) << output;
  EXPECT_NE(output.find("bad 0\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace vantorel
