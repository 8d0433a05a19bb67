// The rule bodies of the default list, one table row per case, and the
// numeric helpers they share.
#include <gtest/gtest.h>

#include <string>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::Sexpr;

// One row: the rule runs once on the input, with no other rule before or after it. The rows write
// (+! ...) and (*! ...) where a node has to reach the rule unsorted, nested or with neutral terms
// still in it, as in (+! y x).
struct RuleCase {
  const char* rule;
  const char* input;
  const char* expected;   // "" when the rule must decline
  const char* condition;  // the side condition's text, "" for none
};

// Applies one named rule of the default list to a fresh pool in which x, y,
// z and w were created first (so that their ids are in that order).
class RuleTest : public ::testing::TestWithParam<RuleCase> {};

// Input and expected text are parsed into the same pool, so comparing two ids compares whole
// structures. A result that is equal in value but built differently fails: (^ x 1) is not x.
TEST_P(RuleTest, AppliesAsSpecified) {
  const RuleCase& c = GetParam();
  ExprPool pool;
  for (const char* s : {"x", "y", "z", "w"}) pool.symbol(s);
  Sexpr sx(pool);
  const RuleSpec* spec = rules::find_rule_spec(c.rule);
  // Fatal on purpose: the spec is dereferenced on the next line.
  ASSERT_NE(spec, nullptr) << c.rule;
  const TableRule rule(*spec);
  const ExprId in = sx(c.input);
  const auto out = rule.apply(in, pool);
  if (std::string(c.expected).empty()) {
    // The message is evaluated only when the expectation fails, that is when out holds a value, so
    // out->value is not read from an empty result.
    EXPECT_FALSE(out) << c.rule << " on " << to_text(pool, in) << " gave " << to_text(pool, out->value);
    return;
  }
  ASSERT_TRUE(out) << c.rule << " declined " << to_text(pool, in);
  // Parsed after apply, so the rule works in a pool that the expected text has not yet added
  // anything to.
  const ExprId want = sx(c.expected);
  EXPECT_EQ(out->value, want) << c.rule << " on " << to_text(pool, in) << ": got " << to_text(pool, out->value)
                              << ", want " << to_text(pool, want);
  ASSERT_EQ(out->steps.size(), 1u);
  const RewriteStep& s = out->steps[0];
  EXPECT_STREQ(s.rule, c.rule);
  EXPECT_EQ(s.before, in);
  EXPECT_EQ(s.after, out->value);
  // Texts are joined without a separator. The rows expect one condition at most; a row with two
  // would have to write them back to back.
  std::string conds;
  for (const SideCondition& sc : s.side_conditions) sc.fmt(pool, conds);
  EXPECT_EQ(conds, c.condition);
}

// Exact and floating numbers are kept apart: 0.0 and 1.0 do not count as neutral, so x^1.0 stays.
// mul_zero declines beside 0^-1, because an undefined factor must not vanish into 0. sqrt_integer
// stops at 64 bits: 4294967295² is taken, 2^64 declined although it is a square. For a real r,
// sqrt(r^4) gives r^2, which cannot be negative, but sqrt(r^2) is declined, since r = -3 would
// give 3 and not r.
const RuleCase kBasic[] = {
    {"flatten_mul", "(* x y)", "", ""},
    {"flatten_mul", "(*! x (*! y z))", "(* x y z)", ""},
    {"flatten_add", "(+! x (+! y (+! z w)))", "(+ x y z w)", ""},
    {"flatten_add", "(+ x y)", "", ""},
    {"add_zero", "(+! 0 0 x)", "x", ""},
    {"add_zero", "(+! 0)", "0", ""},
    {"add_zero", "(+! 0 x y)", "(+ x y)", ""},
    {"add_zero", "(+! 0.0 x)", "", ""},
    {"mul_zero", "(* 0 x)", "0", ""},
    {"mul_zero", "(* 0 x (^ 0 -1))", "", ""},
    {"mul_zero", "(* 0 (^ 0 -1/2))", "", ""},
    {"mul_zero", "(* 0 (^ 0 -0.5))", "0", ""},
    {"mul_zero", "(* 0.0 x)", "", ""},
    {"mul_one", "(*! 1 1)", "1", ""},
    {"mul_one", "(* 1 x)", "x", ""},
    {"mul_one", "(*! 1.0 x)", "", ""},
    {"pow_zero", "(^ x 0)", "1", "x ≠ 0"},
    {"pow_zero", "(^ 0 0)", "", ""},
    {"pow_zero", "(^ x 0.0)", "", ""},
    {"pow_one", "(^ x 1)", "x", ""},
    {"pow_one", "(^ x 1.0)", "", ""},
    {"sqrt_integer", "(sqrt 16)", "4", ""},
    {"sqrt_integer", "(sqrt 1)", "1", ""},
    {"sqrt_integer", "(sqrt 18446744065119617025)", "4294967295", ""},
    {"sqrt_integer", "(sqrt 18)", "", ""},
    {"sqrt_integer", "(sqrt 0)", "", ""},
    {"sqrt_integer", "(sqrt -4)", "", ""},
    {"sqrt_integer", "(sqrt 18446744073709551616)", "", ""},
    {"sqrt_integer", "(sqrt x)", "", ""},
    {"sqrt_integer", "(sqrt 16 1)", "", ""},
    {"canonical_order", "(+! y x)", "(+ x y)", ""},
    {"canonical_order", "(*! z x y)", "(* x y z)", ""},
    {"canonical_order", "(+ x y)", "", ""},
    {"canonical_order", "(*! y x A:nc)", "", ""},
    {"distribute_neg_over_add", "(* -1 (+ (* 2 x) 3))", "(+ (* -2 x) -3)", ""},
    {"distribute_neg_over_add", "(*! (+ x y) -1)", "(+ (* -1 x) (* -1 y))", ""},
    {"distribute_neg_over_add", "(*! -1/1 (+ (* 1/2 x) y))", "(+ (* -1/2 x) (* -1 y))", ""},
    {"distribute_neg_over_add", "(* -1 -1)", "", ""},
    {"distribute_neg_over_add", "(* -1 x (+ y z))", "", ""},
    {"distribute_neg_over_add", "(* -1 (+! x))", "", ""},
    {"sqrt_of_even_power", "(sqrt (^ u:P 2))", "u:P", "u ∈ NonNegative"},
    {"sqrt_of_even_power", "(^ (^ r 4) 1/2)", "(^ r 2)", "r ∈ Real"},
    {"sqrt_of_even_power", "(^ (^ u:P 6) 1/2)", "(^ u:P 3)", "u ∈ NonNegative"},
    {"sqrt_of_even_power", "(sqrt (^ r 2))", "", ""},
    {"sqrt_of_even_power", "(sqrt (^ z:C 4))", "", ""},
    {"sqrt_of_even_power", "(sqrt (^ u:P 3))", "", ""},
    {"sqrt_of_even_power", "(sqrt (^ u:P -2))", "", ""},
    {"sqrt_of_even_power", "(^ (^ u:P 2) 2/4)", "u:P", "u ∈ NonNegative"},
    {"sqrt_of_even_power", "(^ (^ u:P 2) 0.5)", "", ""},
    {"primitive_simplify", "(foo x)", "", ""},
};
// gtest numbers the instances by row position, so a row put in the middle renames the tests after
// it; new rows at the end keep existing filters valid.
INSTANTIATE_TEST_SUITE_P(Basic, RuleTest, ::testing::ValuesIn(kBasic));

// Results show one rewrite, not the final form: (x^-1)^-1 gives (^ x 1), left for pow_one. A
// fractional exponent is split at its floor: 5/3 = 1 + 2/3 and -1/2 = -1 + 1/2, while 2/3 has
// floor 0 and is declined. Perfect powers shrink the base first: 8 = 2^3 turns 8^(-5/3) into 2^-5.
// Negative bases are taken only in some forms: exp(-3 · log(-2)) becomes (-2)^-3, but exp(1/3 ·
// log(-8)) is declined. sqrt 9 is declined here and handled by sqrt_integer.
const RuleCase kConstFold[] = {
    {"const_fold", "(+ 2 3 x)", "(+ 5 x)", ""},
    {"const_fold", "(+ 1/2 1/2 x)", "(+ 1 x)", ""},
    {"const_fold", "(+ 1 -1 x)", "x", ""},
    {"const_fold", "(+ 1 -1 x y)", "(+ x y)", ""},
    {"const_fold", "(+ 2 3)", "5", ""},
    {"const_fold", "(+ 2 x)", "", ""},
    {"const_fold", "(+ 1.5 2.5)", "", ""},
    {"const_fold", "(+ 1 2 0.5)", "(+ 3 0.5)", ""},
    {"const_fold", "(* 2 3 x)", "(* 6 x)", ""},
    {"const_fold", "(* 1/2 2 x)", "x", ""},
    {"const_fold", "(* I I)", "-1", ""},
    {"const_fold", "(* I I I)", "(* -1 I)", ""},
    {"const_fold", "(* (^ I 3) I)", "1", ""},
    {"const_fold", "(* (^ I -1) I x)", "x", ""},
    {"const_fold", "(* 2 I)", "", ""},
    {"const_fold", "(* 0 2 x)", "0", ""},
    {"const_fold", "(* 0 2 (^ 0 -1))", "", ""},
    {"const_fold", "(^ I 2)", "-1", ""},
    {"const_fold", "(^ I -1)", "(* -1 I)", ""},
    {"const_fold", "(^ I 4)", "1", ""},
    {"const_fold", "(^ I 1/2)", "", ""},
    {"const_fold", "(^ 1 1/2)", "1", ""},
    {"const_fold", "(^ 1 x)", "", ""},
    {"const_fold", "(^ (* -1 x) 2)", "(^ x 2)", ""},
    {"const_fold", "(^ (* -1 x) 3)", "", ""},
    {"const_fold", "(^ (^ x 2) 3)", "(^ x 6)", ""},
    {"const_fold", "(^ (^ x -1) -1)", "(^ x 1)", ""},
    {"const_fold", "(^ (^ x 1/2) 2)", "", ""},
    {"const_fold", "(^ (* 2 x) 3)", "(* (^ 2 3) (^ x 3))", ""},
    {"const_fold", "(^ (* x y) 2)", "", ""},
    {"const_fold", "(^ 2 10)", "1024", ""},
    {"const_fold", "(^ 2/3 -2)", "9/4", ""},
    {"const_fold", "(^ -2/3 -3)", "-27/8", ""},
    {"const_fold", "(^ -2 3)", "-8", ""},
    {"const_fold", "(^ 0 -1)", "", ""},
    {"const_fold", "(^ 0 0)", "1", ""},
    {"const_fold", "(^ 0 5)", "0", ""},
    {"const_fold", "(^ -1 5)", "-1", ""},
    {"const_fold", "(^ -1 -4)", "1", ""},
    {"const_fold", "(^ 2 70000)", "", ""},
    {"const_fold", "(^ 2 32769)", "", ""},
    {"const_fold", "(^ 3 4294967296)", "", ""},
    {"const_fold", "(^ 2 0.5)", "", ""},
    {"const_fold", "(arg I)", "(* 1/2 pi)", ""},
    {"const_fold", "(arg (* -1 I))", "(* -1 (* 1/2 pi))", ""},
    {"const_fold", "(arg 5)", "0", ""},
    {"const_fold", "(arg 1/3)", "0", ""},
    {"const_fold", "(arg u:P)", "0", ""},
    {"const_fold", "(arg x)", "", ""},
    {"const_fold", "(arg -2)", "", ""},
    {"const_fold", "(conjugate (conjugate x))", "x", ""},
    {"const_fold", "(conjugate 2/3)", "2/3", ""},
    {"const_fold", "(conjugate I)", "(* -1 I)", ""},
    {"const_fold", "(conjugate x)", "", ""},
    {"const_fold", "(re 3/4)", "3/4", ""},
    {"const_fold", "(im 5)", "0", ""},
    {"const_fold", "(exp 0)", "1", ""},
    {"const_fold", "(cosh 0)", "1", ""},
    {"const_fold", "(asin 0)", "0", ""},
    {"const_fold", "(exp 0.0)", "", ""},
    {"const_fold", "(log 1)", "0", ""},
    {"const_fold", "(ln 1)", "0", ""},
    {"const_fold", "(sin 0 1)", "", ""},
    {"const_fold", "(acos 0)", "", ""},
    {"const_fold", "4/2", "2", ""},
    {"const_fold", "3/4", "", ""},
    // Exact radicals: identities on the whole principal branch.
    {"const_fold", "(^ (sqrt 2) 2)", "2", ""},
    {"const_fold", "(^ (sqrt -3) 4)", "(^ -3 2)", ""},
    {"const_fold", "(^ (sqrt 5) 3)", "(* 5 (sqrt 5))", ""},
    {"const_fold", "(^ (sqrt 7) -1)", "(* (^ 7 -1) (sqrt 7))", ""},
    {"const_fold", "(^ (sqrt 0) -2)", "", ""},
    {"const_fold", "(^ (sqrt x) 2)", "", ""},
    {"const_fold", "(^ (^ 5 1/3) 3)", "(^ 5 1)", ""},
    {"const_fold", "(^ (^ -8 1/3) 3)", "", ""},
    {"const_fold", "(^ 1/7 1/2)", "(^ 7 -1/2)", ""},
    {"const_fold", "(^ 2/7 1/3)", "(* (^ 2 1/3) (^ 7 -1/3))", ""},
    {"const_fold", "(^ -1/7 1/2)", "", ""},
    {"const_fold", "(^ 7 -1/2)", "(* (^ 7 -1) (^ 7 1/2))", ""},
    {"const_fold", "(^ 58 5/3)", "(* (^ 58 1) (^ 58 2/3))", ""},
    {"const_fold", "(^ 58 2/3)", "", ""},
    {"const_fold", "(^ 4 1/2)", "(^ 2 1)", ""},
    {"const_fold", "(^ 8 -5/3)", "(^ 2 -5)", ""},
    {"const_fold", "(^ 8 1/2)", "", ""},
    {"const_fold", "(^ -7 -1/2)", "", ""},
    {"const_fold", "(^ 2 -140001/2)", "", ""},
    {"const_fold", "(exp (log 3))", "3", ""},
    {"const_fold", "(exp (log -2/7))", "-2/7", ""},
    {"const_fold", "(exp (log 0))", "", ""},
    {"const_fold", "(exp (* 2 (log 3)))", "(^ 3 2)", ""},
    {"const_fold", "(exp (* -1/2 (log 7)))", "(^ 7 -1/2)", ""},
    {"const_fold", "(exp (* 1/3 (log -8)))", "", ""},
    {"const_fold", "(exp (* -3 (log -2)))", "(^ -2 -3)", ""},
    {"const_fold", "(exp (* 2 (log x)))", "", ""},
    {"const_fold", "(exp (log x))", "", ""},
    {"const_fold", "(sqrt 1/7)", "(^ (sqrt 7) -1)", ""},
    {"const_fold", "(sqrt -4/9)", "(* (sqrt -4) 1/3)", ""},
    {"const_fold", "(sqrt 2/9)", "(* (sqrt 2) 1/3)", ""},
    {"const_fold", "(sqrt 9/4)", "3/2", ""},
    {"const_fold", "(sqrt 9)", "", ""},
    {"const_fold", "(sqrt 340282366920938463463374607431768211456)", "18446744073709551616", ""},
    {"const_fold", "(sqrt 7)", "", ""},
};
INSTANTIATE_TEST_SUITE_P(ConstFold, RuleTest, ::testing::ValuesIn(kConstFold));

// Coefficients of equal terms are added exactly, 2 + 1/3 = 7/3, and a total of 0 drops the term:
// 2xy - 2yx + z leaves z. Terms holding 0^-1 are not cancelled, since their difference is
// undefined, not 0. In products, integer exponents add up, but x^(1/2) counts as a base of its
// own, which gives (x^(1/2))^2 and not x. Factors marked nc merge only when adjacent: A A B
// becomes A^2 B, while A B A is declined because nothing may move past B.
const RuleCase kCollect[] = {
    {"collect_add_terms", "(+ x x)", "(* 2 x)", ""},
    {"collect_add_terms", "(+ (* 2 x) (* 3 x))", "(* 5 x)", ""},
    {"collect_add_terms", "(+ x (* -1 x))", "0", ""},
    {"collect_add_terms", "(+ (* 1/2 x) (* 1/2 x))", "x", ""},
    {"collect_add_terms", "(+ (* 2 x) (* 1/3 x))", "(* 7/3 x)", ""},
    {"collect_add_terms", "(+ 2 3)", "5", ""},
    {"collect_add_terms", "(+ x y)", "", ""},
    {"collect_add_terms", "(+ (* x y) (* y x))", "(* 2 x y)", ""},
    {"collect_add_terms", "(+ (* 0 x) y)", "y", ""},
    {"collect_add_terms", "(+ (* 2 x y) (* -2 y x) z)", "z", ""},
    {"collect_add_terms", "(+ (* x (^ 0 -1)) (* -1 x (^ 0 -1)))", "", ""},
    {"collect_add_terms", "(+ (* 2.0 x) (* 3.0 x))", "", ""},
    {"collect_mul_factors", "(* x x)", "(^ x 2)", ""},
    {"collect_mul_factors", "(* (^ x 2) (^ x 3))", "(^ x 5)", ""},
    {"collect_mul_factors", "(* x (^ x -1))", "1", ""},
    {"collect_mul_factors", "(* (^ x 2) y (^ x -2))", "y", ""},
    {"collect_mul_factors", "(* (^ x 1/2) (^ x 1/2))", "(^ (^ x 1/2) 2)", ""},
    {"collect_mul_factors", "(* x y)", "", ""},
    {"collect_mul_factors", "(* 0 (^ 0 -1))", "", ""},
    {"collect_mul_factors", "(* A:nc A:nc B:nc)", "(* (^ A:nc 2) B:nc)", ""},
    {"collect_mul_factors", "(* A:nc B:nc A:nc)", "", ""},
    {"collect_mul_factors", "(* A:nc (^ A:nc -1) B:nc)", "B:nc", ""},
};
INSTANTIATE_TEST_SUITE_P(Collect, RuleTest, ::testing::ValuesIn(kCollect));

// The last exponent that passes: 2 takes two bits and 2 · 32768 = 65536 is the limit. The table's
// 2^32769 is the first one declined. GMP computes the expected value without the rule's help.
TEST(ConstFold, ComputesPowersUpToTheSizeGuard) {
  ExprPool pool;
  const TableRule rule(*rules::find_rule_spec("const_fold"));
  const ExprId p = pool.pow(pool.integer(2), pool.integer(32768));
  const auto out = rule.apply(p, pool);
  ASSERT_TRUE(out);
  BigInt want;
  mpz_ui_pow_ui(want.get(), 2, 32768);
  EXPECT_EQ(out->value, pool.integer_big(want));
}

TEST(ConstFold, ArgOfIUsesThePoolsPi) {
  // One π per pool: arg(I) must meet the π that display, evaluation and
  // every other engine use.
  ExprPool pool;
  const TableRule rule(*rules::find_rule_spec("const_fold"));
  const auto out = rule.apply(pool.func("arg", {pool.imaginary_unit()}), pool);
  ASSERT_TRUE(out);
  const auto& m = pool.node(out->value).as<node::Mul>();
  EXPECT_NE(std::find(m.factors.begin(), m.factors.end(), pool.pi()), m.factors.end());
  // A symbol spelled pi is a different node from the pool's own, so the search above goes by id; a
  // look at the printed name could not tell them apart.
  EXPECT_EQ(pool.symbol("pi", Domain::Positive) == pool.pi(), false);
}

TEST(RuleLists, DefaultListOrderAndMasks) {
  // Read side by side with the masks by index, so adding, moving or removing a rule means changing
  // both arrays and the count of 15.
  const char* names[] = {"flatten_mul",       "flatten_add",         "mul_zero",         "add_zero",
                         "mul_one",           "pow_zero",            "pow_one",          "const_fold",
                         "primitive_simplify", "sqrt_integer",       "collect_add_terms", "collect_mul_factors",
                         "canonical_order",   "distribute_neg_over_add", "sqrt_of_even_power"};
  // One bit per node kind: 0x1 sums, 0x2 products, 0x4 powers, 0x8 functions. canonical_order has
  // 0x3 as it sorts both sums and products, and sqrt_of_even_power 0xC as a root may be written
  // (sqrt a) or (^ a 1/2). const_fold has those four plus 0x20, the bit that brings it fractions
  // such as 4/2.
  const std::uint16_t masks[] = {0x2, 0x1, 0x2, 0x1, 0x2, 0x4, 0x4, 0x2F, 0x8, 0x8, 0x1, 0x2, 0x3, 0x2, 0xC};
  const RuleList list = rules::default_rules(SimplifyConfig{});
  ASSERT_EQ(list.size(), 15u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_STREQ(list[i]->name(), names[i]);
    EXPECT_EQ(list[i]->kind_mask(), masks[i]) << names[i];
  }
}

TEST(RuleLists, KindBitsDecideWhichRulesSeeANode) {
  ExprPool pool;
  Sexpr sx(pool);
  const RuleList list = rules::default_rules(SimplifyConfig{});
  auto offered = [&](ExprId id) {
    std::string names;
    for (const auto& r : list) {
      // A rule is offered a node only if its mask holds the bit of that node's kind, so a mask
      // that is too narrow silently disables the rule there.
      if (r->kind_mask() & kind_bit(pool.kind(id))) names += std::string(r->name()) + " ";
    }
    return names;
  };
  EXPECT_EQ(offered(sx("3")), "");
  EXPECT_EQ(offered(sx("x")), "");
  EXPECT_EQ(offered(sx("2.5")), "");
  EXPECT_EQ(offered(sx("3/4")), "const_fold ");
  // Not an ordinary function node, or const_fold and the other rules with the function bit would
  // be listed.
  EXPECT_EQ(offered(sx("(O x)")), "");
  // Both kinds share one bit, so a mask cannot select one without the other.
  EXPECT_EQ(kind_bit(ExprKind::RootSum), kind_bits::kOther);
  EXPECT_EQ(kind_bit(ExprKind::Piecewise), kind_bits::kOther);
  EXPECT_EQ(kind_bit(ExprKind::Func), kind_bits::kFunc);
  EXPECT_EQ(kind_bit(ExprKind::Symbol), kind_bits::kSymbol);
}

// ---- helpers -------------------------------------------------------------------

TEST(Helpers, SplitAndScale) {
  ExprPool pool;
  Sexpr sx(pool);
  auto s = rules::split_coefficient(sx("(* 3 x y)"), pool, false);
  ASSERT_TRUE(s.coeff);
  EXPECT_EQ(rules::number_node(*s.coeff, pool), sx("3"));
  EXPECT_EQ(s.rest, sx("(* x y)"));
  const ExprId half_x = sx("(* 1/2 x)");
  // With false as the last argument a fraction is not split off: 1/2 stays in the term and coeff
  // is empty, unlike the 3 above.
  s = rules::split_coefficient(half_x, pool, false);
  EXPECT_FALSE(s.coeff);
  EXPECT_EQ(s.rest, half_x);
  // When all factors are numbers they multiply to 2 · 3 = 6 and the rest is 1, the empty product.
  s = rules::split_coefficient(sx("(*! 2 3)"), pool, true);
  EXPECT_EQ(rules::number_node(*s.coeff, pool), sx("6"));
  EXPECT_EQ(s.rest, sx("1"));
  const BigRat one = BigRat::raw(BigInt(1), BigInt(1));
  const BigRat five = BigRat::raw(BigInt(5), BigInt(1));
  const BigRat minus_one = BigRat::raw(BigInt(-1), BigInt(1));
  // Neutral cases build no product: 1 · x is x itself and 5 · 1 is plain 5. A factor of -1 does
  // stay as an explicit product.
  EXPECT_EQ(rules::scale_term(one, sx("x"), pool), sx("x"));
  EXPECT_EQ(rules::scale_term(five, sx("1"), pool), sx("5"));
  EXPECT_EQ(rules::scale_term(minus_one, sx("x"), pool), sx("(* -1 x)"));
  // A denominator of 1 must give the integer node, or 4 and 4/1 would be two ids for one number.
  EXPECT_EQ(rules::number_node(BigRat(BigInt(4), BigInt(1)), pool), sx("4"));
  EXPECT_EQ(pool.kind(rules::number_node(BigRat(BigInt(2), BigInt(3)), pool)), ExprKind::Rational);
}

TEST(Helpers, NumbersAndPowers) {
  ExprPool pool;
  Sexpr sx(pool);
  EXPECT_EQ(*rules::imaginary_power(sx("I"), pool), BigInt(1));
  EXPECT_EQ(*rules::imaginary_power(sx("(^ I 3)"), pool), BigInt(3));
  EXPECT_FALSE(rules::imaginary_power(sx("(^ I 1/2)"), pool));
  EXPECT_TRUE(rules::is_negative_i(sx("(* I -1)"), pool));
  // The match covers the whole product, so one more factor defeats it.
  EXPECT_FALSE(rules::is_negative_i(sx("(* I -1 x)"), pool));
  const BigRat two = BigRat::raw(BigInt(2), BigInt(1));
  // The guard weighs bits times exponent, 2 · 32768 = 65536, without computing the power.
  EXPECT_TRUE(rules::power_size_ok(two, 32768));
  EXPECT_FALSE(rules::power_size_ok(two, 32769));
  EXPECT_TRUE(rules::power_size_ok(BigRat(), 65536));
  EXPECT_FALSE(rules::power_size_ok(BigRat(), 65537));  // the denominator 1 counts one bit
  EXPECT_TRUE(rules::is_zero_to_negative_power(sx("(^ 0 -1)"), pool));
  EXPECT_TRUE(rules::is_zero_to_negative_power(sx("(^ 0 -1/2)"), pool));
  EXPECT_FALSE(rules::is_zero_to_negative_power(sx("(^ 0 2)"), pool));
  // Only exact exponents count, which is why mul_zero still turns 0 · 0^-0.5 into 0.
  EXPECT_FALSE(rules::is_zero_to_negative_power(sx("(^ 0 -0.5)"), pool));
  // Rounded down, with the hard cases at the top of the range. 2^64 - 1 becomes 2^64 as a double,
  // whose root 4294967296 is one too high. The last pair sits on both sides of a square:
  // 4294967295² gives 4294967295, and one less must give 4294967294.
  const std::pair<std::uint64_t, std::uint64_t> roots[] = {
      {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {~0ull, 4294967295ull},
      {4294967295ull * 4294967295ull, 4294967295ull}, {4294967295ull * 4294967295ull - 1, 4294967294ull}};
  for (auto [a, r] : roots) EXPECT_EQ(rules::isqrt_u64(a), r) << a;
}

TEST(Helpers, SignTestsSpendTheirDepth) {
  ExprPool pool;
  Sexpr sx(pool);
  // Each level of the tree costs one unit: sin x needs one for sin and one for x. False means not
  // proven within the depth, never that the opposite holds.
  EXPECT_FALSE(rules::known_real(sx("(sin x)"), pool, 1));
  EXPECT_TRUE(rules::known_real(sx("(sin x)"), pool, 2));
  EXPECT_FALSE(rules::known_real(sx("(sin z:C)"), pool, 4));
  EXPECT_TRUE(rules::known_real(sx("(^ u:P 1/2)"), pool, 2));
  // x is real but may be negative, which would make its square root imaginary; log x fails for the
  // same reason, while u:P passes.
  EXPECT_FALSE(rules::known_real(sx("(^ x 1/2)"), pool, 4));
  EXPECT_FALSE(rules::known_real(sx("(log x)"), pool, 4));
  EXPECT_TRUE(rules::known_nonneg(sx("(^ x 2)"), pool, 2));
  EXPECT_FALSE(rules::known_nonneg(sx("(^ x 3)"), pool, 4));
  // abs needs no look at its argument, so one unit is enough even for a complex z; with 0 nothing
  // can be shown.
  EXPECT_TRUE(rules::known_nonneg(sx("(abs z:C)"), pool, 1));
  EXPECT_FALSE(rules::known_nonneg(sx("(abs z:C)"), pool, 0));
  // A sum passes when each term does; the three units go to the sum, the function and its
  // argument.
  EXPECT_TRUE(rules::known_nonneg(sx("(+ (exp x) (sqrt u:N) 3/2)"), pool, 3));
  // A floating number is not accepted as proof, although 2.5 is positive.
  EXPECT_FALSE(rules::known_nonneg(sx("2.5"), pool, 4));
  EXPECT_FALSE(rules::known_nonneg(sx("-1"), pool, 4));
}

}  // namespace
}  // namespace vantorel
