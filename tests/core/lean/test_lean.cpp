// Lean 4 export: the term printer, derivative proofs, rewrite tactics and
// the rewrite-log certificate, with random logs of diff and simplify checked
// against numeric evaluation (every equation a certificate states holds).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "core/common/lean_keywords.hpp"
#include "core/diff/diff.hpp"
#include "core/diff/rule_names.hpp"
#include "core/eval/eval.hpp"
#include "core/lean/lean.hpp"
#include "core/lean/sums.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {
namespace {

using lean::Proof;

// Checks the Lean text written for terms, for proofs of single derivative and rewrite steps, and
// for whole certificates, mostly by comparing tables of cases with expected strings. A test builds
// expressions in the fixture's pool, wraps them in rewrite steps and hands both steps and pool to
// the exporter, so ids and pool must belong together. Three kinds of answer are kept apart: a
// text, an empty or missing result when a statement is withheld, and an error when the budget
// stops the work. The last test feeds logs of the real simplifier and differentiator through the
// same path and evaluates their equations in doubles.
struct Fixture : ::testing::Test {
  ExprPool pool;
  // The pool has to be declared before x and y: members are initialized in declaration order, and
  // both initializers call into it. This also makes x the first node created, which the expected
  // texts depend on wherever they show the stored order of a sum or product.
  ExprId x = pool.symbol("x");
  ExprId y = pool.symbol("y");

  // Narrows to 32 bits, so a larger value would be changed without notice. Integers beyond that
  // range are built with big.
  ExprId num(long v) { return pool.integer(static_cast<std::int32_t>(v)); }
  // Dereferences the parse result directly, so the text must be a valid integer literal.
  ExprId big(const char* text) { return pool.integer_big(*BigInt::parse(text)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, IdList args) { return pool.func(name, std::move(args)); }
  ExprId sin(ExprId a) { return pool.func(fn::sin, {a}); }
  ExprId cos(ExprId a) { return pool.func(fn::cos, {a}); }
  ExprId inv(ExprId a) { return pow(a, num(-1)); }
  RewriteStep step(const char* rule, ExprId before, ExprId after, std::vector<SideCondition> c = {}) {
    return RewriteStep{rule, before, after, std::move(c)};
  }
};

// Tracks the nesting depth of round brackets and ignores other kinds. The check inside the loop
// matters because a total of zero is not enough: "())(" goes 1, 0, -1 and is refused at the third
// character, although it has as many closing as opening brackets.
bool balanced(std::string_view text) {
  long depth = 0;
  for (char c : text) {
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth < 0) return false;
  }
  return depth == 0;
}

// ---- the term printer ------------------------------------------------------------

// The points where Lean's x / 0 = 0 would give a summand a value: every
// integer root of every denominator, and nothing when a denominator is not a
// polynomial to search.
TEST_F(Fixture, IntegerPolesOfDenominators) {
  const ExprId k = x;
  // Sorting makes the comparison independent of the order in which roots are found. Duplicates are
  // kept, so a root reported twice, such as 4 found in two denominators, would fail the test.
  auto sorted = [](std::vector<BigInt> v) {
    std::vector<long> out;
    for (const BigInt& b : v) out.push_back(static_cast<long>(b.to_i64()));
    std::sort(out.begin(), out.end());
    return out;
  };
  const ExprId km5 = pool.add({k, num(-5)}), km4 = pool.add({k, num(-4)});
  struct Case {
    ExprId e;
    std::vector<long> poles;
  };
  // The roots can be checked by hand: k² - 4 gives -2 and 2, 2k - 3 gives 3/2, and k³ - 1000k =
  // k(k² - 1000) leaves 0 as its integer root. The sum row expects the roots of both denominators
  // together. k + 2^k has no denominator at all, which must give an empty list, a different answer
  // from the missing result expected at the end of this test.
  const Case cases[] = {
      {inv(pool.mul({km5, km4})), {4, 5}},
      {pool.add({inv(km5), pow(km4, num(-3))}), {4, 5}},
      {inv(pool.add({pool.mul({k, k}), num(1)})), {}},
      {inv(pool.add({pool.mul({num(2), k}), num(-3)})), {}},  // 3/2 is no integer
      {inv(pool.add({pool.mul({k, k}), num(-4)})), {-2, 2}},
      {pool.add({k, pow(num(2), k)}), {}},
      {inv(pool.add({pow(k, num(3)), pool.mul({num(-1000), k})})), {0}},  // ±√1000 irrational
  };
  for (const Case& c : cases) {
    auto got = lean::sums::integer_poles(pool, c.e, k);
    // The pointer difference is the index of the failing row. It works because c is a reference
    // into the array; with a copy the subtraction would be meaningless.
    ASSERT_TRUE(got.has_value()) << &c - cases;
    EXPECT_EQ(sorted(*got), c.poles) << &c - cases;
  }
  // An inverse inside an inverse, a root beyond the search, an exponent too
  // large to expand: unread, never "no pole".
  EXPECT_FALSE(lean::sums::integer_poles(pool, inv(pool.add({inv(k), num(1)})), k));
  EXPECT_FALSE(lean::sums::integer_poles(pool, inv(pool.add({k, num(-100000)})), k));
  EXPECT_FALSE(lean::sums::integer_poles(pool, inv(pow(km5, num(65))), k));
}

TEST_F(Fixture, TermPrinterTable) {
  const ExprId minus_one = num(-1);
  // x - y, as the pool holds it: a sum with a product by -1. The table prints it with both values
  // of the negate flag, which decides whether that -1 becomes a leading minus or stays a factor.
  const ExprId diff = pool.add({x, pool.mul({minus_one, y})});
  // Integer limits differ by position. As a term, 2^63 - 1 is printed and 2^63 is withheld, while
  // -2^63 still passes. As an exponent, 2^64 is written out as a natural number, and a negative
  // exponent turns into a power of the inverse, so x^-3 becomes x⁻¹ ^ 3; that works down to -2^63
  // and gives "sorry" one below it. With negate set, a product holding one -1 loses it to a minus
  // sign, but a product with two keeps both as factors.
  const struct {
    ExprId e;
    bool negate;
    const char* text;
  } cases[] = {
      {big("9223372036854775807"), false, "(9223372036854775807 : ℝ)"},
      {big("9223372036854775808"), false, "sorry"},
      {big("-9223372036854775808"), false, "(-9223372036854775808 : ℝ)"},
      {pool.rational(-1, 2), false, "(-1 / 2 : ℝ)"},
      {pow(x, pool.rational(1, 2)), false, "((x : ℝ)) ^ (1 / 2 : ℝ)"},
      {pow(x, num(-3)), false, "((x : ℝ))⁻¹ ^ (3 : ℕ)"},
      {pow(x, num(-1)), false, "((x : ℝ))⁻¹"},
      {pow(x, num(0)), false, "((x : ℝ)) ^ (0 : ℕ)"},
      {pow(x, big("18446744073709551616")), false, "((x : ℝ)) ^ (18446744073709551616 : ℕ)"},
      {pow(x, big("-9223372036854775808")), false, "((x : ℝ))⁻¹ ^ (9223372036854775808 : ℕ)"},
      {pow(x, big("-9223372036854775809")), false, "((x : ℝ)) ^ sorry"},
      {pow(x, y), false, "((x : ℝ)) ^ (y : ℝ)"},
      {sin(x), false, "Real.sin ((x : ℝ))"},
      {f(fn::acos, {x}), false, "acos ((x : ℝ))"},
      {f(fn::atan, {x}), false, "Real.arctan ((x : ℝ))"},
      {f(fn::gamma, {x}), false, "Real.Gamma ((x : ℝ))"},
      {f(fn::atan2, {y, x}), false, "atan2 ((y : ℝ), (x : ℝ))"},
      {pool.float_(1.5, 53), false, "(1.5000000000000000 : ℝ)"},
      {pool.float_(0.5, 53), false, "(5.0000000000000000e-1 : ℝ)"},
      {pool.float_(1e20, 53), false, "(1.0000000000000000e20 : ℝ)"},
      {pool.float_(-0.0, 53), false, "(-0 : ℝ)"},
      {pool.float_(NAN, 53), false, "sorry"},
      {pool.float_(INFINITY, 53), false, "sorry"},
      {pool.symbol("pi"), false, "(pi : ℝ)"},
      {diff, true, "((x : ℝ) + (-(y : ℝ)))"},
      {diff, false, "((x : ℝ) + ((y : ℝ) * (-1 : ℝ)))"},  // stored order: y came first
      {pool.mul({minus_one, x, y}), true, "(-((x : ℝ) * (y : ℝ)))"},
      {pool.mul({minus_one, minus_one, x}), true, "((x : ℝ) * (-1 : ℝ) * (-1 : ℝ))"},
      // Names Lean would read as something else withhold the term.
      {pool.symbol("x y"), false, "sorry"},
      {pool.symbol("a)"), false, "sorry"},
      {pool.symbol("1x"), false, "sorry"},
      {pool.symbol("fun"), false, "sorry"},
      {pool.symbol("_x"), false, "sorry"},
      {pool.symbol("λ"), false, "sorry"},
      {pool.symbol("x'"), false, "(x' : ℝ)"},
      {pool.symbol("θ₁"), false, "sorry"},
      {pool.symbol("θ_1"), false, "(θ_1 : ℝ)"},
      {f("g h", {x}), false, "sorry"},
      {f(fn::sin, {x, y}), false, "sorry"},
      {f("g", {}), false, "g ()"},
  };
  for (const auto& c : cases) EXPECT_EQ(lean::term(pool, c.e, c.negate), c.text) << c.text;

  // A piecewise has no printed form here. It sits two levels down, inside a sine inside a sum, and
  // the marker must still show up in the outermost text, where a caller can find it with a search.
  const ExprId pw = pool.piecewise({{pool.lt(x, num(0)), num(0)}}, x);
  EXPECT_NE(lean::term(pool, pool.add({num(1), sin(pw)}), false).find("sorry"), std::string::npos);

  const ExprId sum = pool.add({x, y});
  // The two name functions differ on an expression that is not a symbol: var_name falls back to
  // "x", symbol_name returns an empty string. A symbol whose name Lean cannot read gives "sorry"
  // from both, so a caller of symbol_name can tell the two situations apart.
  EXPECT_EQ(lean::var_name(pool, sum), "x");
  EXPECT_EQ(lean::symbol_name(pool, sum), "");
  EXPECT_EQ(lean::var_name(pool, pool.symbol("x y")), "sorry");
  EXPECT_EQ(lean::symbol_name(pool, pool.symbol("fun")), "sorry");
  EXPECT_EQ(lean::const_term(pool, num(0), x), "(0 : ℝ)");
  EXPECT_EQ(lean::const_term(pool, num(1), x), "(1 : ℝ)");
  // Unlike 0 and 1, the number 2 is not printed as itself: the third argument is printed in its
  // place. const_term is therefore no general printer for numbers.
  EXPECT_EQ(lean::const_term(pool, num(2), x), "(x : ℝ)");
  // Ties the keyword table to the identifier check, so a word added to the table must also be
  // refused as a name.
  for (std::string_view k : lean_text::kKeywords) EXPECT_FALSE(lean::is_identifier(k)) << k;
}

TEST_F(Fixture, SharedNodesPrintOnceAndHugeTreesAreWithheld) {
  // x_{i+1} = x_i · (x_i + 1): a DAG of 80 nodes whose tree has 2^40 leaves.
  ExprId e = x;
  for (int i = 0; i < 40; ++i) e = pool.mul({e, pool.add({e, num(1)})});
  // Written out, the text would need 2^40, about 1.1·10^12, leaves. The refusal therefore has to
  // come from a bound on the printed size, since the number of distinct nodes is small.
  EXPECT_EQ(lean::term(pool, e, false), "sorry");
  const ExprId shared = pool.add({sin(x), pool.mul({num(2), sin(x)})});
  // Sharing in the pool does not shorten the output: sin(x) is a single node but appears twice in
  // the text, because the printed term is a plain tree.
  EXPECT_EQ(lean::term(pool, shared, false), "(Real.sin ((x : ℝ)) + (Real.sin ((x : ℝ)) * (2 : ℝ)))");
}

// ---- derivative proofs -------------------------------------------------------------

TEST_F(Fixture, DerivativeProofTable) {
  const ExprId three = num(3);
  const ExprId three_x = pool.mul({three, x});  // stored x first
  const ExprId sin_x = sin(x);
  const ExprId sin_over_cos = pool.mul({sin_x, inv(cos(x))});
  const ExprId x_plus_one = pool.add({x, num(1)});
  // The common opening of the simp proofs, cut off in the middle of the lemma list because the
  // table compares beginnings. The row with the square root shortens it further, to 60 characters,
  // which ends at "only [der", so that row leaves the choice of lemmas open.
  const std::string s1 = std::string(
      "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
      "deriv_id'', Real.deriv_sin");
  // Rule name and shape decide together. sin(x) has a proof under the sine rule and none under
  // "chain_rule", and 1/x has one under the power rule but none under power_n1. Binders carry the
  // hypothesis that the derivative needs: x ≠ 0 for x^-3, cos x ≠ 0 for 1/cos x and tan x, 0 < x
  // for the square root.
  const struct {
    const char* rule;
    ExprId before;
    std::optional<std::string> binders;
    std::optional<std::string> proof_start;  // none: no proof
  } cases[] = {
      {diff::rule::sin, sin_x, std::nullopt, "by simp [Real.deriv_sin, one_mul, mul_one]"},
      {diff::rule::cos, cos(pow(x, num(2))), std::nullopt,
       "by\n    have hg := hasDerivAt_pow 2 x\n    rw [(hg.cos).deriv]\n    try push_cast\n    ring"},
      {diff::rule::exp, pool.func(fn::exp, {x_plus_one}), std::nullopt,
       "by\n    have hg := (hasDerivAt_id' x).add_const (1 : ℝ)\n    rw [(hg.exp).deriv]\n    try push_cast\n    ring"},
      {diff::rule::sin, sin(pool.add({pow(x, three), x})), std::nullopt, std::nullopt},
      {diff::rule::sin, sin(three_x), std::nullopt,
       "by\n    have hg := (hasDerivAt_id' x).mul_const (3 : ℝ)\n    rw [(hg.sin).deriv]\n    try push_cast\n    ring"},
      {diff::rule::power, inv(x), "(x : ℝ) (hx : x ≠ 0)",
       "by\n    have h := (hasDerivAt_inv hx).deriv\n    rw [h]\n    field_simp [hx]\n    try ring"},
      {diff::rule::power, pow(x, num(-3)), "(x : ℝ) (hx : x ≠ 0)",
       "by\n    have hinv := hasDerivAt_inv hx\n    rw [(hinv.pow 3).deriv]\n    field_simp [hx]\n    try ring"},
      {diff::rule::power, pow(sin_x, num(2)), std::nullopt,
       "by\n    have hf := Real.hasDerivAt_sin x\n    rw [(hf.pow 2).deriv]\n    push_cast\n    ring"},
      {diff::rule::power, inv(cos(x)), "(x : ℝ) (hne : Real.cos x ≠ 0)",
       "by\n    have hf := Real.hasDerivAt_cos x\n    rw [(hf.inv hne).deriv]\n    ring"},
      {diff::rule::power, pow(x, pool.rational(1, 2)), std::nullopt, std::nullopt},
      {diff::rule::power, pow(x, num(4)), std::nullopt, "by simp [deriv_pow, deriv_mul]; try ring"},
      {diff::rule::power_n0, pow(x, num(0)), std::nullopt, "by simp [deriv_const]"},
      {diff::rule::power_n1, inv(x), std::nullopt, std::nullopt},
      {diff::rule::sum, pool.add({pow(x, num(2)), sin_x}), std::nullopt, s1},
      {diff::rule::sum, pool.add({x, inv(x)}), "(x : ℝ) (hx : x ≠ 0)", "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_pow''"},
      {diff::rule::sum, pool.add({pow(x, num(2)), inv(x)}), std::nullopt, std::nullopt},
      {diff::rule::sum, pool.add({pool.func(fn::sqrt, {x}), x}), "(x : ℝ) (hx : 0 < x)", s1.substr(0, 60)},
      {diff::rule::univariate_poly, pool.add({pool.mul({three, pow(x, num(2))}), x, num(1)}), std::nullopt, s1},
      {diff::rule::product, sin_over_cos, "(x : ℝ) (hne : Real.cos x ≠ 0)",
       "by\n    have hf := Real.hasDerivAt_sin x\n    have hg := (Real.hasDerivAt_cos x).inv hne\n"
       "    rw [(hf.mul hg).deriv]\n    field_simp [hne]\n    try ring"},
      {diff::rule::product, pool.mul({num(5), sin(x_plus_one)}), std::nullopt,
       "by\n    have hg := (hasDerivAt_id' x).add_const (1 : ℝ)\n    rw [((hg.sin).const_mul (5 : ℝ)).deriv]"},
      {diff::rule::log, pool.func(fn::log, {x}), std::nullopt, "by simp [Real.deriv_log, one_mul, mul_one]"},
      {diff::rule::sqrt, pool.func(fn::sqrt, {x}), "(x : ℝ) (hx : 0 < x)",
       "by\n    have h := (Real.hasDerivAt_sqrt hx.ne').deriv\n    rw [h]\n    ring"},
      {diff::rule::constant, y, std::nullopt, "by simp [deriv_const]"},
      {diff::rule::identity, x, std::nullopt, "by simp [deriv_id]"},
      {diff::rule::primitive_registry, pool.func(fn::tan, {x}), "(x : ℝ) (hne : Real.cos x ≠ 0)",
       "by\n    have hderiv := (Real.hasDerivAt_tan hne).deriv"},
      {diff::rule::primitive_registry, pool.func(fn::sinh, {x}), std::nullopt,
       "by simp [Real.deriv_sinh, one_mul, mul_one]"},
      {diff::rule::primitive_registry, pool.func(fn::erf, {x}), std::nullopt, std::nullopt},
      {"chain_rule", sin_x, std::nullopt, std::nullopt},
      {"quotient_rule", sin_over_cos, std::nullopt, std::nullopt},
      {diff::rule::piecewise, x, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The after side is x in each row, although that is not the derivative. The expected proofs
    // thus follow from the rule, the before side and the variable, and deriv_proof is not relied
    // on to check the result of the step.
    auto proof = lean::deriv_proof(step(c.rule, c.before, x), x, pool);
    SCOPED_TRACE(std::string(c.rule) + ": " + lean::term(pool, c.before, false));
    // This must be an ASSERT: once both sides agree on whether there is a proof, a proof implies
    // an expected beginning, so the dereference of proof_start below is valid.
    ASSERT_EQ(proof.has_value(), c.proof_start.has_value());
    if (!proof) continue;
    EXPECT_EQ(proof->binders, c.binders);
    EXPECT_TRUE(proof->tactic.starts_with(*c.proof_start)) << proof->tactic;
  }
  // sin(3·x) stored with the number first.
  ExprPool fresh;
  // Creating 3 before x reverses the stored order compared with three_x above. The proof has to
  // follow it, with const_mul in place of mul_const, or the derivative it states would not match
  // the printed product.
  const ExprId n3 = fresh.integer(3), v = fresh.symbol("x");
  auto proof = lean::deriv_proof(step(diff::rule::sin, fresh.func(fn::sin, {fresh.mul({n3, v})}), v), v, fresh);
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->tactic,
            "by\n    have hg := (hasDerivAt_id' x).const_mul (3 : ℝ)\n    rw [(hg.sin).deriv]\n    try push_cast\n    ring");
  // A variable that is not a symbol is written x.
  const ExprId u = pool.add({x, y});
  auto on_sum = lean::deriv_proof(step(diff::rule::power, inv(u), u), u, pool);
  ASSERT_TRUE(on_sum);
  EXPECT_EQ(on_sum->binders, "(x : ℝ) (hx : x ≠ 0)");
}

// ---- rewrite tactics ------------------------------------------------------------------

TEST_F(Fixture, RewriteTacticTable) {
  const ExprId a = pool.symbol("a"), b = pool.symbol("b"), z = pool.symbol("z");
  const ExprId one = num(1);
  const ExprId sin_y = sin(y);
  const ExprId x1 = pool.add({x, one});
  const std::vector<SideCondition> positive_ab = {SideCondition::positive(a), SideCondition::positive(b)};
  // The pool writes a quotient as a·b⁻¹, so the expected proof splits the logarithm with log_mul
  // and then needs log_inv for the second factor.
  const ExprId quotient = pool.func(fn::log, {pool.mul({a, inv(b)})});
  const ExprId log_difference = pool.add({pool.func(fn::log, {a}), pool.mul({num(-1), pool.func(fn::log, {b})})});
  // Conditions decide as much as shapes do. The logarithm of a quotient is proved with a > 0 and b
  // > 0 and refused without them. exp(log x) = x is refused under x ≠ 0, because Lean's real
  // logarithm uses |x|: at x = -1 the left side is exp(0) = 1. Unknown rule names such as
  // "my_rule" still get a proof when ring can show the equation. The double angle row needs
  // mul_comm first, since the pool stores x·2 while Real.sin_two_mul speaks of 2·x.
  const struct {
    RewriteStep s;
    std::optional<Proof> expected;
  } cases[] = {
      {step("canonical_order", pool.mul({x, inv(x)}), one), Proof{"(x : ℝ) (hne : x ≠ 0)", "by field_simp [hne]"}},
      {step("collect_mul_factors", pool.mul({pow(x, num(2)), inv(x)}), x),
       Proof{"(x : ℝ) (hne : x ≠ 0)", "by\n    field_simp [hne]\n    ring"}},
      {step("collect_mul_factors", pool.mul({sin_y, inv(sin_y)}), one),
       Proof{"(y : ℝ) (hne : Real.sin y ≠ 0)", "by field_simp [hne]"}},
      {step("collect_mul_factors", pool.mul({x1, inv(x1)}), one), std::nullopt},
      {step("collect_mul_factors", pool.mul({x, y, inv(x)}), y), std::nullopt},
      {step("my_rule", pool.mul({x, y, inv(z)}), pool.mul({y, x, inv(z)})), Proof{std::nullopt, "by ring"}},
      {step("log_of_quotient", quotient, log_difference, positive_ab),
       Proof{"(a : ℝ) (b : ℝ) (ha : 0 < a) (hb : 0 < b)",
             "by rw [Real.log_mul (ne_of_gt ha) (inv_ne_zero (ne_of_gt hb)), Real.log_inv]; ring"}},
      {step("log_of_quotient", quotient, log_difference), std::nullopt},
      {step("exp_of_log", pool.func(fn::exp, {pool.func(fn::log, {x})}), x, {SideCondition::non_zero(x)}),
       std::nullopt},
      {step("abs_of_positive", pool.func(fn::abs, {x}), x, {SideCondition::positive(x)}),
       Proof{"(x : ℝ) (hx : 0 < x)", "by rw [abs_of_pos hx]"}},
      {step("sin_double_angle", pool.mul({num(2), sin(x), cos(x)}), sin(pool.mul({num(2), x}))),
       Proof{std::nullopt, "by rw [mul_comm ((x : ℝ) : ℝ) (2 : ℝ), Real.sin_two_mul]; ring"}},
      {step("sin_double_angle", x, x), std::nullopt},
      {step("simplify_inverse", inv(inv(x)), x), Proof{std::nullopt, "by simp [inv_inv]"}},
      {step("mul_one", pool.mul({x, one}), x), Proof{std::nullopt, "by ring"}},
      {step("sum_rule", x, x), Proof{std::nullopt, "by ring"}},
      {step("log_rule", x, pool.func(fn::log, {x})), std::nullopt},
      {step("some_new_rule", pool.add({x, x}), pool.mul({num(2), x})), Proof{std::nullopt, "by ring"}},
      // ring sees calls as atoms: a value at a catalogued point needs its
      // lemma first, and nothing else about calls is ring's to prove.
      {step("const_fold", pool.func(fn::exp, {num(0)}), one), Proof{std::nullopt, "by simp only [Real.exp_zero] <;> ring"}},
      {step("const_fold", pool.add({pool.mul({pool.func(fn::exp, {num(0)}), x}), pool.func(fn::log, {one})}), x),
       Proof{std::nullopt, "by simp only [Real.exp_zero, Real.log_one] <;> ring"}},
      {step("const_fold", sin(pool.func(fn::exp, {num(0)})), sin(one)), std::nullopt},
      {step("const_fold", pool.func(fn::exp, {pool.add({x, x})}), pool.func(fn::exp, {pool.mul({num(2), x})})),
       std::nullopt},
      {step("expand_mul", pow(x1, num(2)), pool.add({pow(x, num(2)), pool.mul({num(2), x}), one})),
       Proof{std::nullopt, "by ring"}},
      {step("collect_add_terms", pool.add({pool.mul({pool.rational(1, 2), inv(num(3))}), x}),
            pool.add({x, pool.rational(1, 6)})),
       Proof{std::nullopt, "by ring"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s.rule);
    // Compares the whole proof, binders and tactic alike, where the derivative table compares the
    // beginning of the tactic.
    EXPECT_EQ(lean::rewrite_tactic(c.s, pool), c.expected);
  }
  // A symbol Lean cannot name poisons the binders.
  const ExprId odd = pool.symbol("x y");
  auto cancelled = lean::rewrite_tactic(step("canonical_order", pool.mul({odd, inv(odd)}), one), pool);
  ASSERT_TRUE(cancelled && cancelled->binders);
  // A proof does come back for the unnameable symbol, with the gap inside its binders. Getting a
  // proof is therefore not enough for a caller: the binders have to be tested with has_gap as
  // well.
  EXPECT_TRUE(lean::has_gap(*cancelled->binders));
}

// ---- certificates ---------------------------------------------------------------------

TEST_F(Fixture, Headers) {
  // These are sizes in bytes. The certificate tests below build their expected text from the
  // header functions themselves, so they would not notice a changed header; these two numbers do.
  EXPECT_EQ(lean::plain_header().size(), 238u);
  EXPECT_EQ(lean::derivative_header().size(), 594u);
  EXPECT_TRUE(lean::plain_header().ends_with("open Real\n\n"));
}

TEST_F(Fixture, CertificateFiles) {
  // Runs a log through the exporter and unwraps the text. An empty string means the certificate
  // was withheld. The "<stopped>" fallback makes a budget stop fail the comparison without reading
  // a missing value.
  auto file = [&](std::vector<RewriteStep> steps, ExprId value, std::optional<ExprId> var = std::nullopt) {
    auto t = lean::rewrite_certificate(Derivation{std::move(steps), value}, pool, var);
    EXPECT_TRUE(t.has_value());
    return t.value_or("<stopped>");
  };
  EXPECT_EQ(file({}, x), std::string(lean::plain_header()) +
                             "-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n");
  // With no steps there is still the statement value = value to print, so a value without a Lean
  // term withholds the file.
  EXPECT_EQ(file({}, pool.piecewise({{pool.lt(x, num(0)), num(0)}}, x)), "");

  // One differentiation step with the variable.
  const std::string d = file({step(diff::rule::sin, sin(x), cos(x))}, cos(x), x);
  EXPECT_EQ(d, std::string(lean::derivative_header()) +
                   "-- Step 1: diff_sin\n"
                   "example : deriv (fun (x : ℝ) => Real.sin ((x : ℝ))) x = Real.cos ((x : ℝ)) :=\n"
                   "  by simp [Real.deriv_sin, one_mul, mul_one]\n\n");
  // The body y does not mention the variable, so the bound name is expected as _x, while the
  // derivative is still taken at x.
  EXPECT_NE(file({step(diff::rule::constant, y, num(0))}, num(0), x).find("deriv (fun (_x : ℝ) => (y : ℝ)) x = (0 : ℝ)"),
            std::string::npos);

  // Two equation steps with side conditions.
  const ExprId xx = pool.mul({x, inv(x)});
  // The binder x ≠ 0 comes from the cancelled factor and not from the listed conditions. Those are
  // printed as a Lean comment after the proof, including y ≠ 0, which has nothing to do with this
  // equation.
  const std::string two = file({step("canonical_order", xx, num(1), {SideCondition::positive(x), SideCondition::non_zero(y)}),
                                step("mul_one", pool.mul({y, num(1)}), y)},
                               y);
  EXPECT_EQ(two, std::string(lean::plain_header()) +
                     "-- Step 1: canonical_order\n"
                     "example (x : ℝ) (hne : x ≠ 0) : ((x : ℝ) * ((x : ℝ))⁻¹) = (1 : ℝ) :=\n"
                     "  by field_simp [hne]\n  -- Side conditions: x > 0, y ≠ 0\n\n"
                     "-- Step 2: mul_one\n"
                     "example : ((y : ℝ) * (1 : ℝ)) = (y : ℝ) :=\n  by ring\n\n");
  EXPECT_EQ(two, file({step("canonical_order", xx, num(1), {SideCondition::positive(x), SideCondition::non_zero(y)}),
                       step("mul_one", pool.mul({y, num(1)}), y)},
                      y));  // deterministic

  // Withheld: evaluation rules, names Lean misreads, "admit" inside a name.
  const ExprId k = pool.symbol("k");
  const RewriteStep good = step("mul_one", pool.mul({x, num(1)}), x);
  // One bad step withholds the whole log, as the first row shows by putting a provable step ahead
  // of it. A line break in a rule name would end the comment line it is printed on, and the rest
  // would be read as a Lean command; the same holds for a symbol in a side condition.
  const std::vector<RewriteStep> withheld[] = {
      {good, step("int_sin", sin(x), cos(x))},
      {step("risch_log", x, x)},
      {step("mul_one", pool.mul({pool.symbol("admittance"), num(1)}), pool.symbol("admittance"))},
      {step("mul_one", pool.mul({pool.symbol("x y"), num(1)}), pool.symbol("x y"))},
      {step("mul_one", pool.mul({pool.symbol("a)"), num(1)}), pool.symbol("a)"))},
      {step("mul_one", pool.mul({pool.symbol("1x"), num(1)}), pool.symbol("1x"))},
      {step("mul_one", pool.mul({pool.symbol("fun"), num(1)}), pool.symbol("fun"))},
      {step("mul_one\naxiom bad : (1 : ℝ) = 2", x, x)},
      {step("mul_one", x, x, {SideCondition::non_zero(pool.symbol("z\naxiom bad : False"))})},
      // A sum to infinity evaluated: k⁻² is not π²/6, whatever the rule is called.
      {step("zeta_value", pow(k, num(-2)), pool.mul({pool.rational(1, 6), pow(pool.pi(), num(2))}))},
      // A derivative step in a log without its variable is no equation.
      {step(diff::rule::sum, pool.add({x, sin(x)}), pool.add({num(1), cos(x)}))},
  };
  for (const auto& steps : withheld) {
    // Names the last step because that is the offending one in each row.
    SCOPED_TRACE(steps.back().rule);
    EXPECT_EQ(file(steps, x), "");
  }
  // The rows are addressed by position from here on: index 9 is the "zeta_value" row, so a row
  // inserted above it would shift these checks.
  EXPECT_TRUE(lean::step_proof(withheld[0][0], std::nullopt, pool));
  EXPECT_FALSE(lean::step_proof(withheld[0][1], std::nullopt, pool));
  // At k = 1 the left side is 1 and π²/6 is about 1.645, so a numeric comparison settles it. The
  // next check guards the other direction: x + x + π = 2x + π contains π too, and must not be
  // refuted.
  EXPECT_TRUE(lean::refuted_as_equation(withheld[9][0], pool));
  EXPECT_FALSE(lean::refuted_as_equation(step("x", pool.add({x, x, pool.pi()}), pool.add({pool.mul({num(2), x}), pool.pi()})), pool));
}

TEST_F(Fixture, BudgetStopIsAnErrorNotAText) {
  std::vector<RewriteStep> steps;
  for (int i = 0; i < 50; ++i) steps.push_back(step("mul_one", pool.mul({x, num(1)}), x));
  // Opened after the steps are built, so the limit of ten falls on the export of fifty steps and
  // not on their construction. The limit applies while this object lives, so it has to stay in
  // scope during the call.
  budget::Scope scope(Budget{.max_steps = 10});
  auto t = lean::rewrite_certificate(Derivation{steps, x}, pool, std::nullopt);
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(std::holds_alternative<budget::stop::StepLimit>(t.error().variant()));
}

// Random expressions in x and y: every certificate of their diff and
// simplify logs is balanced, free of gaps, and each equation it states holds
// at sample points (an independent double evaluation).
TEST_F(Fixture, RandomLogsStateOnlyTrueEquations) {
  // The fixed seed makes a failing run repeatable with the same build.
  std::mt19937 rng(20261218);
  // The lambda calls itself through the captured reference, which is why it needs a named
  // std::function and not auto.
  std::function<ExprId(int)> gen = [&](int depth) -> ExprId {
    // At depth 0 the choice shrinks to the three leaves, which ends the recursion. Larger depths
    // may still pick a leaf, so the trees vary in height.
    const int pick = static_cast<int>(rng() % (depth > 0 ? 9 : 3));
    switch (pick) {
      case 0: return x;
      case 1: return y;
      // Yields -3 to 3. The cast has to come before the subtraction, because the generator returns
      // an unsigned number and 0 - 3 would wrap around.
      case 2: return num(static_cast<long>(rng() % 7) - 3);
      case 3: return pool.add({gen(depth - 1), gen(depth - 1)});
      case 4: return pool.mul({gen(depth - 1), gen(depth - 1)});
      // Exponents run from -2 to 2, so reciprocals, possibly of zero, and zeroth powers turn up on
      // purpose.
      case 5: return pow(gen(depth - 1), num(static_cast<long>(rng() % 5) - 2));
      case 6: return sin(gen(depth - 1));
      case 7: return pool.func(fn::exp, {gen(depth - 1)});
      default: return cos(gen(depth - 1));
    }
  };
  int emitted = 0, equations = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const ExprId e = gen(4);
    std::vector<std::pair<Derivation, std::optional<ExprId>>> logs;
    logs.emplace_back(rules::simplify(e, pool).to_derivation(), std::nullopt);
    // The simplify log is exported without a variable, as plain equations; the diff log goes with
    // x, as statements about derivatives. An expression that diff cannot handle adds no second
    // log.
    if (auto d = diff::diff(e, x, pool)) logs.emplace_back(std::move(*d), x);
    for (const auto& [log, var] : logs) {
      auto text = lean::rewrite_certificate(log, pool, var);
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, *lean::rewrite_certificate(log, pool, var));
      if (text->empty()) continue;
      ++emitted;
      EXPECT_TRUE(balanced(*text));
      EXPECT_FALSE(lean::has_gap(*text));
      for (const RewriteStep& s : log.steps) {
        // A derivative step relates a function to its derivative, such as sin x to cos x, so its
        // two sides are not equal and cannot be compared at a point. Ordinary rewrites inside the
        // diff log are still checked.
        if (var && lean::is_deriv_rule(s.rule)) continue;
        for (double at : {0.7236, 1.3507}) {
          // y is tied to x by a factor so that the two differ: x = 0.7236 gives y of about 0.4414.
          // With equal values, a step that swapped x and y by mistake would pass.
          eval::F64Bindings point{{x, at}, {y, at * 0.61}};
          auto l = eval::eval_f64_checked(s.before, pool, point);
          auto r = eval::eval_f64_checked(s.after, pool, point);
          // A point where either side has no value, for example at a pole, says nothing about the
          // step and is not counted.
          if (!l || !r) continue;
          ++equations;
          // The tolerance grows with the value: for a left side of 1000 it is about 1e-6, while
          // near zero it stays at 1e-9.
          EXPECT_NEAR(*l, *r, 1e-9 * (1 + std::abs(*l))) << s.rule;
        }
      }
    }
  }
  // Without these floors the test would pass even if each certificate were withheld or no point
  // could be evaluated, since the loops skip both cases silently.
  EXPECT_GT(emitted, 20);
  EXPECT_GT(equations, 20);
}

}  // namespace
}  // namespace vantorel
