// The expansion, trigonometric, log/exp and operator-algebra rules one by
// one, the expansion cap and its notes, user pattern rules, and the variant
// rule lists run through the engine.
#include <gtest/gtest.h>

#include <string>

#include "core/simplify/rules.hpp"
#include "core/simplify/variant_rules.hpp"
#include "core/simplify/variants.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::Sexpr;

// Checks the rewrite rules at two levels: each named rule is applied once to one expression, and
// whole rule lists are then run until they settle. Table rows hold S-expressions that are parsed
// into the same pool the rule works in, so a result is right when its id equals the id of the
// parsed expected expression. Refused expansions are recorded outside the pool, so tests that
// count them clear that record first. The last tests run user-supplied patterns and pin down which
// rules the lists hold and where they sit.
struct VariantCase {
  const char* rule;
  const char* input;
  const char* expected;  // "" when the rule must decline
};

// One named rule on a fresh pool in which x, y, z, w, a, b, c, d, e, k were
// created first (so their ids are in that order).
class VariantRuleTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(VariantRuleTest, AppliesAsSpecified) {
  const VariantCase& c = GetParam();
  ExprPool pool;
  for (const char* s : {"x", "y", "z", "w", "a", "b", "c", "d", "e", "k"}) pool.symbol(s);
  Sexpr sx(pool);
  const RuleSpec* spec = rules::find_variant_rule_spec(c.rule);
  // A misspelt rule name in a table row has to stop the test here, because the next statement
  // dereferences the pointer.
  ASSERT_NE(spec, nullptr) << c.rule;
  const TableRule rule(*spec);
  const ExprId in = sx(c.input);
  const auto out = rule.apply(in, pool);
  if (std::string(c.expected).empty()) {
    EXPECT_FALSE(out) << c.rule << " on " << to_text(pool, in) << " gave " << to_text(pool, out->value);
    return;
  }
  // ASSERT leaves the test on failure, which matters because everything below reads through out.
  // The expected text is parsed only after the rule has run, into the same pool, so that equal
  // structure gives an equal id.
  ASSERT_TRUE(out) << c.rule << " declined " << to_text(pool, in);
  const ExprId want = sx(c.expected);
  EXPECT_EQ(out->value, want) << c.rule << " on " << to_text(pool, in) << ": got " << to_text(pool, out->value)
                              << ", want " << to_text(pool, want);
  // A single application must log exactly one step that leads from the whole input to the whole
  // result. It also carries no side conditions: these rules either hold for the given domains or
  // decline, rather than rewrite under an assumption.
  ASSERT_EQ(out->steps.size(), 1u);
  EXPECT_STREQ(out->steps[0].rule, c.rule);
  EXPECT_EQ(out->steps[0].before, in);
  EXPECT_EQ(out->steps[0].after, out->value);
  EXPECT_TRUE(out->steps[0].side_conditions.empty());
}

// expand_pow only multiplies out and leaves collecting to others, so (x + y)^2 keeps x·y and y·x
// as separate terms. It declines exponents 1, -2, 1/2 and 2^32, and a base that is not a sum.
// expand_mul distributes one sum per application: (a + b)(c + d) becomes a(c + d) + b(c + d), with
// c + d still closed. exp_pow accepts the exponent 0 and leaves 0·x unfolded inside exp.
const VariantCase kExpansion[] = {
    {"expand_pow", "(^ (+ x y) 2)", "(+ (* x x) (* x y) (* y x) (* y y))"},
    {"expand_pow", "(^ (+ x 1) 1)", ""},
    {"expand_pow", "(^ (+ x 1) -2)", ""},
    {"expand_pow", "(^ (+ x 1) 1/2)", ""},
    {"expand_pow", "(^ (+ x 1) 4294967296)", ""},
    {"expand_pow", "(^ x 3)", ""},
    {"expand_mul", "(* (+ a b) c)", "(+ (* a c) (* b c))"},
    {"expand_mul", "(* (+ a b) (+ c d))", "(+ (* a (+ c d)) (* b (+ c d)))"},
    {"expand_mul", "(* 2 x)", ""},
    {"exp_pow", "(^ (exp x) 3)", "(exp (* 3 x))"},
    {"exp_pow", "(^ (exp x) 0)", "(exp (* 0 x))"},
    {"exp_pow", "(^ (exp x) 1/2)", ""},
    {"exp_pow", "(^ (exp x) y)", ""},
    {"collect_exp", "(* (exp x) (exp y))", "(exp (+ x y))"},
    {"collect_exp", "(* (exp x) (exp y) z)", "(* z (exp (+ x y)))"},
    {"collect_exp", "(* (exp x) z)", ""},
    {"collect_exp", "(*! (exp x) (exp x))", "(exp (+ x x))"},
};
INSTANTIATE_TEST_SUITE_P(Expansion, VariantRuleTest, ::testing::ValuesIn(kExpansion));

// The squared pairs need equal coefficients and equal arguments: 3·sin² + 3·cos² gives 3, while
// coefficients 1 and 2, or angles x and y, decline. A leftover constant is folded in, so a
// trailing -1 turns the 1 into 0. Only pythagorean_multi_angle accepts a shared symbolic factor
// such as sin(y)^2. The angle subtraction rule for sin carries a common k outside, but
// cos_double_angle declines a common 3. sin(-3) stays, since the sign must be a separate factor
// -1.
const VariantCase kTrig[] = {
    {"sin_neg", "(sin (* -1 x))", "(* -1 (sin x))"},
    {"sin_neg", "(sin -3)", ""},
    {"cos_neg", "(cos (* -1 x y))", "(cos (* x y))"},
    {"cos_neg", "(cos x)", ""},
    {"tan_expand", "(tan x)", "(* (sin x) (^ (cos x) -1))"},
    {"sin_sq_plus_cos_sq", "(+ (^ (sin x) 2) (^ (cos x) 2))", "1"},
    {"sin_sq_plus_cos_sq", "(+ (* 3 (^ (sin x) 2)) (* 3 (^ (cos x) 2)))", "3"},
    {"sin_sq_plus_cos_sq", "(+ (^ (sin x) 2) (^ (cos x) 2) -1)", "0"},
    {"sin_sq_plus_cos_sq", "(+ (^ (sin x) 2) (* 2 (^ (cos x) 2)))", ""},
    {"sin_sq_plus_cos_sq", "(+ (^ (sin x) 2) (^ (cos y) 2))", ""},
    {"sin_sq_plus_cos_sq", "(+ (* (^ (sin x) 2) (^ (sin y) 2)) (* (^ (cos x) 2) (^ (sin y) 2)))", ""},
    {"pythagorean_multi_angle", "(+ (* (^ (sin x) 2) (^ (sin y) 2)) (* (^ (cos x) 2) (^ (sin y) 2)))",
     "(^ (sin y) 2)"},
    {"cosh_sq_minus_sinh_sq", "(+ (^ (cosh x) 2) (* -1 (^ (sinh x) 2)))", "1"},
    {"cosh_sq_minus_sinh_sq", "(+ (* -1 (^ (cosh x) 2)) (^ (sinh x) 2))", ""},
    {"sin_double_angle", "(* 2 (sin x) (cos x))", "(sin (* 2 x))"},
    {"sin_double_angle", "(* 2 (sin x) (cos x) y)", "(* y (sin (* 2 x)))"},
    {"sin_double_angle", "(+ (sin x) (cos x))", ""},
    {"cos_double_angle", "(+ (^ (cos x) 2) (* -1 (^ (sin x) 2)) y)", "(+ y (cos (* 2 x)))"},
    {"cos_double_angle", "(+ (* 3 (^ (cos x) 2)) (* -3 (^ (sin x) 2)))", ""},
    {"sin_angle_sub", "(+ (* (sin a) (cos b)) (* -1 (cos a) (sin b)))", "(sin (+ a (* -1 b)))"},
    {"sin_angle_sub", "(+ (* k (sin a) (cos b)) (* -1 k (cos a) (sin b)))", "(* k (sin (+ a (* -1 b))))"},
    {"cos_angle_sub", "(+ (* (cos a) (cos b)) (* (sin a) (sin b)))", "(cos (+ a (* -1 b)))"},
    {"cos_angle_sub", "(+ (* (cos a) (cos b)) (*! (sin b) (sin a)))", "(cos (+ a (* -1 b)))"},
};
INSTANTIATE_TEST_SUITE_P(Trig, VariantRuleTest, ::testing::ValuesIn(kTrig));

// log(exp(u)) may become u only where u is known to be real: for u = 2πi, exp(u) is 1 and its log
// is 0, not u. Hence a complex x declines, and so do sqrt(x) and asin(x), which can leave the real
// line even for real x. The head ln is not matched. pow_of_exp takes integer exponents, negative
// ones included, and declines 1/2 and y even though x is real here.
const VariantCase kLogExp[] = {
    {"log_of_exp", "(log (exp x))", "x"},
    {"log_of_exp", "(log (exp x:C))", ""},
    {"log_of_exp", "(log (exp (+ x 2)))", "(+ x 2)"},
    {"log_of_exp", "(log (exp (^ y:P 1/2)))", "(^ y:P 1/2)"},
    {"log_of_exp", "(log (exp (^ x 1/2)))", ""},
    {"log_of_exp", "(log (exp (sqrt y:N)))", "(sqrt y:N)"},
    {"log_of_exp", "(log (exp (sqrt x)))", ""},
    {"log_of_exp", "(log (exp (asin x)))", ""},
    {"log_of_exp", "(ln (exp x))", ""},
    {"log_of_exp", "(log (exp (log y:P)))", "(log y:P)"},
    {"product_of_exps", "(* (exp a) (exp b))", "(exp (+ a b))"},
    {"product_of_exps", "(* 3 (exp a) (exp b) y)", "(* 3 y (exp (+ a b)))"},
    {"product_of_exps", "(* 3 (exp a))", ""},
    {"pow_of_exp", "(^ (exp x) 3)", "(exp (* 3 x))"},
    {"pow_of_exp", "(^ (exp x) -2)", "(exp (* -2 x))"},
    {"pow_of_exp", "(^ (exp x) 1/2)", ""},
    {"pow_of_exp", "(^ (exp x) y)", ""},
};
INSTANTIATE_TEST_SUITE_P(LogExp, VariantRuleTest, ::testing::ValuesIn(kLogExp));

// The Pauli rule wants exactly two factors, both known names and both non-commutative; a third
// factor, the name sw or a commutative sx makes it decline. The Clifford rule swaps e1·e2 into
// -e2·e1 but declines e2·e1, so its own output cannot trigger it again.
const VariantCase kOperators[] = {
    {"pauli_algebra", "(*! sz:nc sz:nc)", "1"},
    {"pauli_algebra", "(*! sx:nc sy:nc sz:nc)", ""},
    {"pauli_algebra", "(*! sw:nc sx:nc)", ""},
    {"pauli_algebra", "(*! sx sy:nc)", ""},
    {"clifford_orthogonal", "(*! cliff_e1:nc cliff_e2:nc)", "(*! -1 cliff_e2:nc cliff_e1:nc)"},
    {"clifford_orthogonal", "(*! cliff_e2:nc cliff_e1:nc)", ""},
    {"clifford_orthogonal", "(*! cliff_e1:nc cliff_e1:nc)", "1"},
};
INSTANTIATE_TEST_SUITE_P(Operators, VariantRuleTest, ::testing::ValuesIn(kOperators));

// The Pauli table uses the pool's own I and Complex non-commutative results.
TEST(PauliAlgebra, ProductTableUsesThePoolsImaginaryUnit) {
  ExprPool pool;
  const char* names[] = {"sx", "sy", "sz"};
  ExprId s[3], out[3];
  for (int k = 0; k < 3; ++k) {
    // The factors are Real symbols and the results Complex ones. Since the domain is part of the
    // node, sz as a factor and sz as a result have different ids, and the comparison below tells
    // them apart.
    s[k] = pool.intern(node::Symbol{names[k], Domain::Real, false});
    out[k] = pool.intern(node::Symbol{names[k], Domain::Complex, false});
  }
  const ExprId i = pool.imaginary_unit();
  const ExprId m1 = pool.integer(-1);
  const TableRule rule(*rules::find_variant_rule_spec("pauli_algebra"));
  // Each row reads s[a]·s[b] = ±I·out[c]. For example {0, 1, true, 2} is sx·sy = I·sz, and {1, 0,
  // false, 2} is the reversed product sy·sx = -I·sz. The six rows cover all ordered pairs of
  // different matrices.
  struct {
    int a, b;
    bool positive;
    int c;
  } table[] = {{0, 1, true, 2}, {1, 2, true, 0}, {2, 0, true, 1}, {1, 0, false, 2}, {2, 1, false, 0}, {0, 2, false, 1}};
  for (const auto& t : table) {
    // The product is interned directly as a node with its factors in the given order, because that
    // order decides the sign of the result.
    const ExprId in = pool.intern(node::Mul{{s[t.a], s[t.b]}});
    const auto r = rule.apply(in, pool);
    ASSERT_TRUE(r);
    const ExprId want = t.positive ? pool.mul({i, out[t.c]}) : pool.mul({m1, i, out[t.c]});
    EXPECT_EQ(r->value, want) << names[t.a] << "·" << names[t.b] << " gave " << to_text(pool, r->value);
  }
}

// ---- expansion cap ----------------------------------------------------------------

ExprId sum_of_symbols(ExprPool& pool, int n, const char* prefix = "t") {
  IdList terms;
  // The index makes every name different (t0, t1, ...), so the sum really has n terms and none can
  // be merged.
  for (int i = 0; i < n; ++i) terms.push_back(pool.symbol(std::string(prefix) + std::to_string(i)));
  return pool.add(std::move(terms));
}

// The table brackets a limit of 4096 products, counted as terms to the power of the exponent, with
// 4096 itself allowed. 2^12, 64^2 and 8^4 are exactly 4096 and expand; 65^2 = 4225 and 3^8 = 6561
// are refused.
TEST(ExpandPow, CapOfProductsForEveryExponent) {
  struct {
    int terms;
    int exponent;
    bool expanded;
  } cases[] = {{2, 12, true},  {2, 13, false}, {3, 7, true},  {3, 8, false}, {5, 5, true},
               {6, 5, false},  {64, 2, true},  {65, 2, false}, {8, 4, true}, {9, 4, false},
               {1000, 4, false}, {1000, 2, false}};
  for (const auto& c : cases) {
    ExprPool pool;
    // The notes are not tied to a pool, so a fresh pool does not reset them and a refusal from an
    // earlier case would be counted again.
    rules::clear_expand_pow_limit_notes();
    const ExprId p = pool.pow(sum_of_symbols(pool, c.terms), pool.integer(c.exponent));
    const auto r = rules::expand_pow(p, pool);
    EXPECT_EQ(r.has_value(), c.expanded) << c.terms << " terms to the " << c.exponent;
    const auto notes = rules::take_expand_pow_limit_notes();
    if (c.expanded) {
      EXPECT_TRUE(notes.empty());
      const auto& add = pool.node(r->after).as<node::Add>();
      EXPECT_GE(add.terms.size(), 1u);
    } else {
      // A refusal changes nothing, so its note names the same power as before and after. The size
      // is asserted first because the lines below index the vector.
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_STREQ(notes[0].rule, "expand_pow_limit_reached");
      EXPECT_EQ(notes[0].before, p);
      EXPECT_EQ(notes[0].after, p);
    }
  }
}

TEST(ExpandPow, NotesAreKeptOncePerNodeAndAtMost64) {
  ExprPool pool;
  rules::clear_expand_pow_limit_notes();
  const ExprId base = sum_of_symbols(pool, 2);
  const ExprId p13 = pool.pow(base, pool.integer(13));
  EXPECT_FALSE(rules::expand_pow(p13, pool));
  EXPECT_FALSE(rules::expand_pow(p13, pool));
  EXPECT_EQ(rules::take_expand_pow_limit_notes().size(), 1u);
  // Two terms to the 13th power already make 8192 products, so all 70 exponents from 13 to 82 are
  // refused. They are 70 different nodes, six more than the notes can hold.
  for (int n = 13; n < 13 + 70; ++n) rules::expand_pow(pool.pow(base, pool.integer(n)), pool);
  EXPECT_EQ(rules::take_expand_pow_limit_notes().size(), 64u);
}

TEST(SimplifyExpanded, RefusedPowerEndsTheLogWithItsNote) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  // A 1,000-term sum to the 4th power is refused at once instead of
  // building 10^12 products.
  const ExprId big = pool.pow(sum_of_symbols(pool, 1000), pool.integer(4));
  const ExprId e = pool.add({pool.pow(pool.add({x, y}), pool.integer(2)), big});
  const SimplifyResult r = rules::simplify_expanded(e, pool);
  ASSERT_FALSE(r.steps.empty());
  EXPECT_STREQ(r.steps.back().rule, "expand_pow_limit_reached");
  EXPECT_EQ(r.steps.back().before, big);
  // (x + y)^2 was expanded and collected.
  Sexpr sx(pool);
  const ExprId want = sx("(+ (^ x 2) (* 2 x y) (^ y 2))");
  // The refused power stays in the result as a further term, so the test looks for x^2, 2·x·y and
  // y^2 among the terms instead of comparing whole sums.
  const auto& terms = pool.node(r.value).as<node::Add>().terms;
  for (ExprId t : pool.node(want).as<node::Add>().terms) {
    EXPECT_NE(std::find(terms.begin(), terms.end(), t), terms.end()) << to_text(pool, r.value);
  }
}

// ---- whole lists through the engine -------------------------------------------------

struct ListCase {
  const char* input;
  const char* expected;
};

// Reaching the listed value through the full list also shows that no other rule in it rewrites
// that value further, for instance sin(2x) back into a product.
TEST(SimplifyTrig, IdentitiesReachTheirNormalForm) {
  const ListCase cases[] = {
      {"(+ (^ (sin x) 2) (^ (cos x) 2))", "1"},
      {"(* 2 (sin x) (cos x))", "(sin (* 2 x))"},
      {"(+ (^ (cosh y) 2) (* -1 (^ (sinh y) 2)))", "1"},
      {"(sin (* -1 x))", "(* -1 (sin x))"},
  };
  for (const auto& c : cases) {
    ExprPool pool;
    Sexpr sx(pool);
    const SimplifyResult r = rules::simplify_trig(sx(c.input), pool);
    EXPECT_EQ(r.value, sx(c.expected)) << c.input << " gave " << to_text(pool, r.value);
  }
}

TEST(SimplifyTrigNormalForm, ExpandsThenAppliesPythagoras) {
  ExprPool pool;
  Sexpr sx(pool);
  // (sin x + cos x)^2 − 2·sin x·cos x = 1
  const ExprId e = sx("(+ (^ (+ (sin x) (cos x)) 2) (* -2 (sin x) (cos x)))");
  EXPECT_EQ(rules::simplify_trig_normal_form(e, pool).value, pool.integer(1));
  // This needs two rounds: the common factor sin(y)^2 is taken out of the first two terms, leaving
  // sin(y)^2 + cos(y)^2, which then becomes 1.
  const ExprId f = sx("(+ (* (^ (sin x) 2) (^ (sin y) 2)) (* (^ (cos x) 2) (^ (sin y) 2)) (^ (cos y) 2))");
  EXPECT_EQ(rules::simplify_trig_normal_form(f, pool).value, pool.integer(1));
}

TEST(SimplifyLogExp, FactsRunTheConditionalPass) {
  ExprPool pool;
  Sexpr sx(pool);
  // The two exponentials merge into exp(a + b), and the outer log and exp cancel because that
  // value is real.
  EXPECT_EQ(rules::simplify_log_exp(sx("(log (exp (* (exp a) (exp b))))"), pool, {}).value, sx("(exp (+ a b))"));
  // With a fact given, the conditional pass runs even without Positive symbols.
  const ExprId y = pool.symbol("y");
  const ExprId e = sx("(log (* x y))");
  // Both facts are needed for the split to hold. With x = y = -1, log(x·y) is 0 but log(x) +
  // log(y) is 2πi.
  const SimplifyResult r = rules::simplify_log_exp(e, pool, {SideCondition::positive(pool.symbol("x")),
                                                            SideCondition::positive(y)});
  EXPECT_EQ(r.value, sx("(+ (log x) (log y))")) << to_text(pool, r.value);
}

TEST(SimplifyPauli, ProductsCombineWithTheRestOfTheSystem) {
  ExprPool pool;
  Sexpr sx(pool);
  // The domain has to be Complex, as in the table's results; a Real sz would be a different node
  // and the two terms would not add up to 2·I·sz.
  const ExprId sz = pool.intern(node::Symbol{"sz", Domain::Complex, false});
  const ExprId i = pool.imaginary_unit();
  // sx·sy = I·sz collects with the other I·sz exactly when the table uses
  // the pool's own I.
  const ExprId e = pool.add({sx("(*! sx:nc sy:nc)"), pool.mul({i, sz})});
  const SimplifyResult r = rules::simplify_pauli(e, pool);
  EXPECT_EQ(r.value, pool.mul({pool.integer(2), i, sz})) << to_text(pool, r.value);
  // Squares reach the table as powers: sz·sz is collected to sz^2 first.
  EXPECT_EQ(rules::simplify_pauli(sx("(*! sz:nc sz:nc)"), pool).value, pool.integer(1));
  // sx^2 is 1, so the cube leaves a single sx, and it comes back as the Complex symbol although a
  // factor went in.
  EXPECT_EQ(rules::simplify_pauli(sx("(^ sx:nc 3)"), pool).value,
            pool.intern(node::Symbol{"sx", Domain::Complex, false}));
}

TEST(SimplifyClifford, AnticommutesOnce) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(*! cliff_e1:nc cliff_e2:nc)");
  const SimplifyResult r = rules::simplify_clifford_orthogonal(e, pool);
  // The run must end after one swap with the sign changed once; swapping back would undo the work
  // and never settle.
  EXPECT_EQ(r.value, sx("(*! -1 cliff_e2:nc cliff_e1:nc)")) << to_text(pool, r.value);
  EXPECT_EQ(rules::simplify_clifford_orthogonal(sx("(*! cliff_e2:nc cliff_e2:nc)"), pool).value, pool.integer(1));
}

TEST(CollectLikeTerms, SameWorkAsSimplify) {
  ExprPool pool;
  Sexpr sx(pool);
  const ExprId e = sx("(+ x x (* 3 x) y 0)");
  const SimplifyResult a = rules::collect_like_terms(e, pool);
  const SimplifyResult b = rules::simplify(e, pool);
  EXPECT_EQ(a.value, b.value);
  // Equal step counts show that both entry points did the same amount of rewriting, not merely
  // that both arrived at 5·x + y.
  EXPECT_EQ(a.steps.size(), b.steps.size());
}

// ---- user pattern rules --------------------------------------------------------------

SimplifyResult with_rule(ExprPool& pool, Sexpr& sx, const char* lhs, const char* rhs, const char* input) {
  // Pattern, replacement and input all go through the same Sexpr, so their nodes share one pool
  // and can be compared by id.
  return rules::simplify_with_patterns(sx(input), pool, {{sx(lhs), sx(rhs)}});
}

TEST(PatternRule, MatchesByPositionAndInstantiatesByName) {
  ExprPool pool;
  Sexpr sx(pool);
  // sin(a)^2 → 1 − cos(a)^2 on sin(x + 1)^2
  SimplifyResult r = with_rule(pool, sx, "(^ (sin a) 2)", "(+ 1 (* -1 (^ (cos a) 2)))", "(^ (sin (+ x 1)) 2)");
  EXPECT_EQ(r.value, sx("(+ 1 (* -1 (^ (cos (+ x 1)) 2)))"));
  // One step is enough, because the replacement contains cos(x + 1)^2 and no squared sine that
  // could match again.
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_STREQ(r.steps[0].rule, "pattern_rule");
  // a + a matches x + x (one node twice) but not x + y.
  EXPECT_EQ(with_rule(pool, sx, "(+! a a)", "(* 2 a)", "(+! x x)").value, sx("(* 2 x)"));
  EXPECT_EQ(with_rule(pool, sx, "(+! a a)", "(* 2 a)", "(+ x y)").value, sx("(+ x y)"));
  EXPECT_EQ(with_rule(pool, sx, "(f a a)", "a", "(f x y)").value, sx("(f x y)"));
  // A wildcard only in rhs stays a symbol.
  EXPECT_EQ(with_rule(pool, sx, "(g a)", "(h a q)", "(g x)").value, sx("(h x q)"));
  // Literal X matches any domain; pi is a wildcard.
  EXPECT_EQ(with_rule(pool, sx, "(g X)", "1", "(g X:C)").value, pool.integer(1));
  EXPECT_EQ(with_rule(pool, sx, "(g pi)", "pi", "(g 5)").value, pool.integer(5));
  // Integers by value; a Rational or Float only as the same node.
  EXPECT_EQ(with_rule(pool, sx, "(g 2)", "1", "(g 2)").value, pool.integer(1));
  EXPECT_EQ(with_rule(pool, sx, "(g 2)", "1", "(g 3)").value, sx("(g 3)"));
  EXPECT_EQ(with_rule(pool, sx, "(g 1/2)", "1", "(g 1/2)").value, pool.integer(1));
  // A two-factor product pattern never matches three factors.
  EXPECT_EQ(with_rule(pool, sx, "(* a b)", "1", "(* x y z)").value, sx("(* x y z)"));
  // x → x does not rewrite, so the run ends.
  r = with_rule(pool, sx, "a", "a", "(g x)");
  // The bare pattern a matches every node and returns it as it was. Counting that as a rewrite
  // would add steps and keep the run going.
  EXPECT_EQ(r.value, sx("(g x)"));
  EXPECT_TRUE(r.steps.empty());
}

// Each rewrite of f(x) into f(f(x)) leaves new matches behind, so no fixed point exists. The run
// ends only at the limit, and the last step carries the limit's own rule name so that callers can
// tell this from a finished result.
TEST(PatternRule, AGrowingRuleStopsAtTheRewriteLimit) {
  ExprPool pool;
  Sexpr sx(pool);
  const SimplifyResult r = with_rule(pool, sx, "(f a)", "(f (f a))", "(f x)");
  ASSERT_FALSE(r.steps.empty());
  EXPECT_STREQ(r.steps.back().rule, rules::kRewriteLimitRule);
}

TEST(RuleLists, CompositionAndOrder) {
  auto names = [](const RuleList& l) {
    std::vector<std::string> out;
    for (const auto& r : l) out.emplace_back(r->name());
    return out;
  };
  const auto trig = names(rules::trig_rules());
  EXPECT_EQ(trig, (std::vector<std::string>{"flatten_mul", "flatten_add", "sin_neg", "cos_neg", "tan_expand",
                                            "sin_sq_plus_cos_sq", "cosh_sq_minus_sinh_sq", "sin_double_angle",
                                            "cos_double_angle", "sin_angle_sub", "cos_angle_sub"}));
  const auto normal = names(rules::trig_normal_form_rules());
  // The exact size is asserted before positions 15 and 16 are read, so a shorter list fails here
  // instead of being indexed past its end.
  ASSERT_EQ(normal.size(), 21u);
  // The trigonometric list above has flatten_add too, so joining lists without dropping repeats
  // would make this count 2.
  EXPECT_EQ(std::count(normal.begin(), normal.end(), "flatten_add"), 1);
  EXPECT_EQ(normal[15], "expand_pow");
  EXPECT_EQ(normal[16], "expand_mul");
  EXPECT_EQ(normal.back(), "pythagorean_multi_angle");
  EXPECT_EQ(names(rules::log_exp_rules()),
            (std::vector<std::string>{"log_of_exp", "product_of_exps", "pow_of_exp", "collect_add_terms"}));
  const auto limit = names(rules::limit_rules());
  ASSERT_EQ(limit.size(), 17u);
  EXPECT_EQ(limit[15], "exp_pow");
  EXPECT_EQ(limit[16], "collect_exp");
  SimplifyConfig expand;
  expand.expand = true;
  // Turning on expand must give 17 rules, the same length as the limit list, which ends with two
  // exponential rules.
  EXPECT_EQ(rules::default_rules(expand).size(), 17u);
}

}  // namespace
}  // namespace vantorel
