// The plain-text grammar, side conditions, derivation logs and debug text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/kernel/display.hpp"

using namespace vantorel;

// Pins the plain-text printer and what is built on it: bounded message text, rewrite logs, side
// conditions and the display order. The debug text of single nodes is checked here as well.
// Expected strings depend on the order in which nodes enter the pool, because sums and products
// are sorted by id; the fixture therefore interns x, y and z first, as ids 0, 1 and 2.
class Display : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  std::string t(ExprId id) { return to_text(p, id); }
};

// Unlike the Unicode form, sums keep their signs, as in (x + -3), and a negative base is
// parenthesised while a negative integer exponent is not. Row order matters: the RootSum row
// expects (z^2 + -2) because z^2 gets its id before -2. An earlier row that interned -2 would turn
// the sum round.
TEST_F(Display, Grammar) {
  const ExprId two = p.integer(2), three = p.integer(3);
  struct Case {
    ExprId e;
    const char* text;
  } cases[] = {
      {p.add({x, p.mul({y, z})}), "(x + (y * z))"},
      {p.func("sin", {p.add({x, y})}), "sin((x + y))"},
      {p.add({x, p.integer(-3)}), "(x + -3)"},
      {p.pow(x, two), "x^2"},
      {p.pow(x, p.integer(-1)), "x^-1"},
      {p.pow(x, p.rational(1, 2)), "x^(1/2)"},
      {p.pow(p.rational(1, 2), x), "(1/2)^x"},
      {p.pow(p.integer(-3), x), "(-3)^x"},
      {p.pow(p.rational(-1, 2), x), "(-1/2)^x"},
      {p.pow(p.pow(x, two), three), "(x^2)^3"},
      {p.pow(x, p.pow(y, z)), "x^(y^z)"},
      {p.pow(p.add({x, p.integer(1)}), two), "(x + 1)^2"},
      {p.pow(p.func("sin", {x}), two), "sin(x)^2"},
      {p.pow(p.float_(-1.5, 53), x), "(-1.5000000000000000)^x"},
      {p.func("f", {}), "f()"},
      {p.func("atan2", {x, y}), "atan2(x, y)"},
      {p.piecewise({}, p.integer(0)), "Piecewise(; default=0)"},
      {p.piecewise({{p.lt(x, y), x}, {p.pred_true(), y}}, z),
       "Piecewise(((x < y), x), (True, y); default=z)"},
      {p.pred_and({p.lt(x, y), z}), "((x < y) ∧ z)"},
      {p.pred_or({}), "()"},
      {p.pred_not(x), "¬(x)"},
      {p.le(x, y), "(x ≤ y)"},
      {p.pred_ne(x, y), "(x ≠ y)"},
      {p.pred_false(), "False"},
      {p.forall(x, p.gt(x, y)), "∀ x . (x > y)"},
      {p.exists(x, p.ge(x, y)), "∃ x . (x ≥ y)"},
      {p.big_o(p.pow(x, three)), "O(x^3)"},
      {p.intern(node::RootSum{p.add({p.pow(z, two), p.integer(-2)}), z, p.func("log", {z})}),
       "RootSum((z^2 + -2), z . log(z))"},
      {p.mul({}), "()"},
      {p.integer_big(*BigInt::parse("-123456789012345678901234567890")),
       "-123456789012345678901234567890"},
  };
  for (const Case& c : cases) EXPECT_EQ(t(c.e), c.text);
}

// In q the symbol y is interned first and so comes first in the text, whatever the argument order;
// in p it is x.
TEST_F(Display, TermOrderFollowsPoolHistory) {
  ExprPool q;
  const ExprId qy = q.symbol("y"), qx = q.symbol("x");
  EXPECT_EQ(to_text(q, q.add({qx, qy})), "(y + x)");
  EXPECT_EQ(t(p.add({y, x})), "(x + y)");
  EXPECT_EQ(fmt::format("<{}>", ExprDisplay{p, p.add({y, x})}), "<(x + y)>");
}

// The bounded text is the full text cut at the bound (never inside a UTF-8
// character) with "…" after it, and the full text when that fits.
TEST_F(Display, BoundedTextIsACutOfTheFullText) {
  const ExprId two = p.integer(2);
  const ExprId exprs[] = {
      p.add({x, p.mul({y, z})}),
      p.pow(p.integer(-3), p.add({x, y})),
      p.pow(p.pow(p.add({x, p.integer(-1)}), two), p.func("sin", {y})),
      p.piecewise({{p.lt(x, y), x}, {p.pred_true(), y}}, z),
      p.pred_and({p.le(x, y), p.forall(x, p.ge(x, y)), p.pred_not(z)}),
      p.intern(node::RootSum{p.add({p.pow(z, two), p.integer(-2)}), z, p.func("log", {z})}),
      p.integer_big(*BigInt::parse("-123456789012345678901234567890")),
  };
  for (ExprId e : exprs) {
    const std::string full = t(e);
    // Runs from a bound of 0 to one byte past the full length, so it covers the exact fit, where
    // no "…" may appear.
    for (std::size_t k = 0; k <= full.size() + 1; ++k) {
      std::string want = full;
      if (full.size() > k) {
        // Steps back while the first dropped byte is a UTF-8 continuation byte. In "(x ≤ y)" the
        // sign fills bytes 3 to 5, so a bound of 4 moves back to 3 and gives "(x …".
        std::size_t end = k;
        while (end > 0 && (static_cast<unsigned char>(full[end]) & 0xC0) == 0x80) --end;
        want = full.substr(0, end) + "…";
      }
      // The prefix shows that the function appends, and that the bound counts just the bytes it
      // adds.
      std::string got = "> ";
      fmt_expr_bounded(p, e, got, k);
      EXPECT_EQ(got, "> " + want) << full << " bounded at " << k;
    }
    EXPECT_EQ(message_text(p, e), full);
    EXPECT_EQ(fmt::format("{}", ExprDisplay{p, e}), full);
  }
}

// One expression is very wide, the other very deep. The deep one has a full text of 500,001 bytes,
// five for each sin( ) and one for x, so printing has to stop near the bound instead of walking
// the whole expression.
TEST_F(Display, MessageTextOfAHugeOrDeepExpressionIsShort) {
  IdList terms;
  for (int k = 0; k < 200000; ++k) terms.push_back(p.mul({p.integer(k + 2), p.pow(x, p.integer(k + 2))}));
  ExprId deep = x;
  for (int k = 0; k < 100000; ++k) deep = p.func("sin", {deep});
  for (ExprId e : {p.add(terms), deep}) {
    const std::string m = message_text(p, e);
    // The bound covers the expression text; the three bytes of "…" come on top.
    EXPECT_LE(m.size(), kMessageExprBytes + std::string_view("…").size());
    EXPECT_TRUE(m.ends_with("…"));
  }
  EXPECT_TRUE(message_text(p, deep).starts_with("sin(sin(sin("));
}

// The pool accepts predicates with too few arguments, so the printer must check the count before
// it reads an operand; a missing one prints as nothing.
TEST_F(Display, MalformedPredicatesNeverReadPastArguments) {
  EXPECT_EQ(t(p.predicate(PredicateKind::Lt, {x})), "(x < )");
  EXPECT_EQ(t(p.predicate(PredicateKind::Not, {})), "¬()");
}

TEST_F(Display, Log) {
  std::string out;
  RewriteStep::fmt_log({}, p, out);
  EXPECT_EQ(out, "(no steps)");

  const ExprId zero = p.integer(0);
  // Each step holds the rule name, the expression before, the expression after and the side
  // conditions. An empty condition list leaves out the brackets, and the last line has no newline.
  std::vector<RewriteStep> steps = {
      {"div_self", p.mul({x, p.pow(x, p.integer(-1))}), p.integer(1),
       {SideCondition::non_zero(x)}},
      {"add_zero", p.add({y, zero}), y, {}},
  };
  out.clear();
  RewriteStep::fmt_log(steps, p, out);
  EXPECT_EQ(out,
            "step 1: div_self applied to (x * x^-1) → 1  [x ≠ 0]\n"
            "step 2: add_zero applied to (y + 0) → y");

  // Both calls append to the same string, so the separator between them survives.
  std::string c;
  SideCondition::positive(x).fmt(p, c);
  c += "; ";
  SideCondition::in_domain(y, Domain::NonNegative).fmt(p, c);
  EXPECT_EQ(c, "x > 0; y ∈ NonNegative");
}

// Children appear as raw ids and are not expanded: x and y are ExprId(0) and ExprId(1) because the
// fixture interned them first.
TEST_F(Display, DebugText) {
  EXPECT_EQ(debug_text(p.node(x)), "Symbol { name: \"x\", domain: Real, commutative: true }");
  EXPECT_EQ(debug_text(p.node(p.pow(x, y))), "Pow { base: ExprId(0), exp: ExprId(1) }");
  EXPECT_EQ(debug_text(p.node(p.rational(-1, 2))), "Rational(BigRat(-1/2))");
  EXPECT_EQ(debug_text(p.node(p.integer(7))), "Integer(BigInt(7))");
  EXPECT_EQ(debug_text(p.node(p.add({x, y}))), "Add([ExprId(0), ExprId(1)])");
  EXPECT_EQ(debug_text(p.node(p.float_(1.5, 53))),
            "Float(BigFloat { inner: 1.5000000000000000, prec: 53 })");
  EXPECT_EQ(escape_char("a\"b", '"', "\\\""), "a\\\"b");
}

TEST_F(Display, DisplayOrderIsByteOrderAndStable) {
  const ExprId x1 = p.symbol("x1"), x10 = p.symbol("x10"), x2 = p.symbol("x2"), c1 = p.symbol("C1"),
               a = p.symbol("a"), inf = p.pos_infinity(), paren = p.add({x, y});
  // Equal texts, distinct ids: "x" Real and "x" Complex print alike.
  const ExprId x_complex = p.symbol("x", Domain::Complex);
  // x_complex is placed before x on purpose: the two print alike, so a stable sort must keep this
  // order, whereas a tie broken by id would put x first.
  IdList ids = {x2, inf, x10, a, x_complex, c1, x1, paren, x};
  std::stable_sort(ids.begin(), ids.end(), [&](ExprId u, ExprId v) { return display_order::is_less(p, u, v); });
  // Bytes compare as unsigned: "(" is 0x28, "C" 0x43, "a" 0x61, "x" 0x78, and "∞" starts with
  // 0xE2, so it comes last. Digits are not read as numbers, which puts x10 before x2.
  EXPECT_EQ(ids, (IdList{paren, c1, a, x_complex, x, x1, x10, x2, inf}));
  EXPECT_FALSE(display_order::is_less(p, x, x_complex));
  EXPECT_FALSE(display_order::is_less(p, x_complex, x));
}
