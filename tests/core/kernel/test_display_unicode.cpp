// Exact Unicode texts: vulgar fractions, superscripts, roots, products with
// denominators, names, functions, predicates and the structural kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "core/kernel/unicode.hpp"

using namespace vantorel;

// Pins the exact Unicode text of hand-built expressions and, where a row gives one, the precedence
// number returned with it. Tests list rows of expression, text and precedence, and one helper
// prints and compares them. In these rows a higher number means tighter binding: 2 for
// quantifiers, 10 for sums, 20 for products and plain fractions, 30 for powers and 100 for atoms.
// Every test gets a new fixture and so a new pool, which keeps ids, and the term order that
// follows from them, independent of other tests.
class Unicode : public ::testing::Test {
 protected:
  // Has to be declared before the ids below: members are initialised in declaration order, and
  // their initialisers call the pool.
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  ExprId one = p.integer(1), two = p.integer(2);
  ExprId xp1 = p.add({x, one});
  ExprId fn(const char* name, IdList args) { return p.func(name, std::move(args)); }
  // Builds a power, not a quotient; it is the product printer that moves negative powers below the
  // slash.
  ExprId inv(ExprId b, int e = -1) { return p.pow(b, p.integer(e)); }

  struct Case {
    ExprId e;
    const char* text;
    std::uint32_t prec = 0;  // 0: not checked
  };
  // The checks are non-fatal, so one wrong row does not hide the rows after it.
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      const display::DisplayFragment f = display::unicode(p, c.e);
      EXPECT_EQ(f.text, c.text);
      if (c.prec) {
        EXPECT_EQ(f.prec, c.prec) << c.text;
      }
    }
  }
};

// The sign and the form both set the precedence: ½ is an atom at 100, -½ drops to 25, and 3/7 is
// 20 with either sign. Scientific notation also gives 20, as it reads like a product.
TEST_F(Unicode, Numbers) {
  check({
      {p.integer(-4), "-4", 25},
      {p.rational(1, 2), "½", 100},
      {p.rational(-1, 2), "-½", 25},
      {p.rational(3, 7), "3/7", 20},
      {p.rational(-3, 7), "-3/7", 20},
      {p.rational(6, 1), "6", 100},
      {p.rational(-6, 1), "-6", 25},
      {p.rational(7, 8), "⅞", 100},
      {p.rational(1, 10), "⅒", 100},
      {p.rational(1, 11), "1/11", 20},
      {p.float_(3.5, 3), "3.5", 100},
      {p.float_(-1.5, 3), "-1.5", 25},
      {p.float_(std::ldexp(1.0, -30), 1), "9.3e-10", 20},
      {p.float_(std::ldexp(-1.0, -30), 1), "-9.3e-10", 20},
  });
}

TEST_F(Unicode, Tables) {
  // The conversion is all or nothing: one character without a superscript form gives nullopt,
  // while empty input gives an empty text.
  EXPECT_EQ(display::superscript("+-0123456789"), "⁺⁻⁰¹²³⁴⁵⁶⁷⁸⁹");
  EXPECT_EQ(display::superscript(""), "");
  EXPECT_EQ(display::superscript("12a"), std::nullopt);
  // Every vulgar fraction character, and unreduced pairs without one.
  const struct {
    long n, d;
    const char* text;
  } fractions[] = {
      {1, 2, "½"}, {1, 3, "⅓"}, {1, 4, "¼"},  {1, 5, "⅕"}, {1, 6, "⅙"}, {1, 7, "⅐"},
      {1, 8, "⅛"}, {1, 9, "⅑"}, {1, 10, "⅒"}, {2, 3, "⅔"}, {2, 5, "⅖"}, {3, 4, "¾"},
      {3, 5, "⅗"}, {3, 8, "⅜"}, {4, 5, "⅘"}, {5, 6, "⅚"}, {5, 8, "⅝"}, {7, 8, "⅞"},
      {2, 4, "2/4"}, {0, 1, "0/1"}, {5, 7, "5/7"},
  };
  // The pair is looked up as given, without reducing: 2/4 stays "2/4" and does not become ½.
  for (const auto& f : fractions)
    EXPECT_EQ(display::unicode_fraction(BigInt(f.n), BigInt(f.d)), f.text) << f.n << "/" << f.d;
  const struct {
    const char* name;
    const char* text;
  } names[] = {
      {"alpha", "α"}, {"lamda", "λ"}, {"omega", "ω"}, {"Gamma", "Γ"}, {"Omega", "Ω"},
      {"oo", "∞"},    {"inf", "∞"},   {"∞", "∞"},     {"x_1", "x_1"}, {"omicron", "omicron"},
  };
  for (const auto& n : names) EXPECT_EQ(display::unicode_symbol_name(n.name), n.text);
}

// The pool sorts factors by id, so 2·x is stored with x first and the printer brings the number
// forward. Rational factors multiply without reduction: 2/3 and 3/4 give 6/12. A float stays a
// separate factor, and equal factors merge into a power. With two or more separate denominators
// the numerator gets parentheses too, as in (x)/(y·z).
TEST_F(Unicode, SumsAndProducts) {
  check({
      {p.add({x, p.rational(-1, 2)}), "x - ½", 10},
      {p.add({x, p.rational(-3, 7)}), "x - 3/7"},
      {p.add({x, p.float_(-1.5, 3)}), "x - 1.5"},
      {p.mul({two, x}), "2·x", 20},
      {p.mul({p.rational(1, 2), x}), "½·x"},
      {p.mul({p.integer(-1), x}), "-x"},
      {p.mul({p.rational(-3, 7), x}), "-3/7·x"},
      {p.mul({x, inv(y)}), "x/y"},
      {p.mul({x, inv(p.mul({y, z}))}), "x/(y·z)"},
      {p.mul({x, inv(y), inv(z)}), "(x)/(y·z)"},
      {p.mul({inv(y, -2)}), "1/y²"},
      {p.mul({inv(y), inv(z)}), "(1)/(y·z)"},
      {p.mul({x, inv(xp1)}), "x/(x + 1)"},
      {p.mul({p.rational(2, 3), p.rational(3, 4), x}), "6/12·x"},
      {p.mul({x, x}), "x²"},
      {p.mul({xp1, xp1}), "(x + 1)²"},
      {p.mul(IdList(10, x)), "x¹⁰"},
      {p.mul({x, xp1}), "x·(x + 1)"},
      {p.mul({two, p.float_(3.5, 3)}), "2·3.5"},
      {p.mul({fn("exp", {x}), fn("exp", {x})}), "(e^(x))²"},
      {p.mul({}), "1"},
      {p.mul({p.integer(-1)}), "-1"},
  });
}

// Exponents 1/n become roots: 2, 3 and 4 have their own signs, others put a superscript index
// before √. Integer exponents become superscripts, but 10^20, which is past 64 bits, falls back to
// ^(…), as do 2/3 and -1/2. A base that is itself a power is parenthesised, giving (x²)².
TEST_F(Unicode, Powers) {
  check({
      {p.pow(x, p.rational(1, 2)), "√x", 30},
      {p.pow(xp1, p.rational(1, 2)), "√(x + 1)"},
      {p.pow(x, p.rational(1, 3)), "∛x"},
      {p.pow(x, p.rational(1, 4)), "∜x"},
      {p.pow(x, p.rational(1, 5)), "⁵√x"},
      {p.pow(x, p.rational(1, 12)), "¹²√x"},
      {p.pow(x, p.integer(-1)), "x⁻¹"},
      {p.pow(x, one), "x"},
      {p.pow(x, p.integer(0)), "x⁰"},
      {p.pow(x, p.rational(3, 1)), "x³"},
      {p.pow(x, y), "x^(y)"},
      {p.pow(x, p.rational(2, 3)), "x^(⅔)"},
      {p.pow(x, p.rational(-1, 2)), "x^(-½)"},
      {p.pow(x, xp1), "x^(x + 1)"},
      {p.pow(p.integer(-2), x), "(-2)^(x)"},
      {p.pow(p.pow(x, two), two), "(x²)²"},
      {p.pow(x, p.integer_big(*BigInt::parse("100000000000000000000"))),
       "x^(100000000000000000000)"},
  });
}

// Nested abs gets inner parentheses because the opening and closing bars look the same. With no
// argument, abs falls back to the ordinary call form.
TEST_F(Unicode, Functions) {
  check({
      {fn("exp", {two}), "e²", 30},
      {fn("exp", {p.integer(-1)}), "e⁻¹"},
      {fn("exp", {x}), "e^(x)"},
      {fn("exp", {p.rational(1, 2)}), "e^(½)"},
      {fn("sqrt", {xp1}), "√(x + 1)", 30},
      {fn("sqrt", {x}), "√x"},
      {fn("abs", {x}), "|x|", 100},
      {fn("abs", {fn("abs", {x})}), "|(|x|)|"},
      {fn("floor", {x}), "⌊x⌋"},
      {fn("ceil", {xp1}), "⌈x + 1⌉"},
      {fn("log", {x}), "ln(x)"},
      {fn("gamma", {x}), "Γ(x)"},
      {fn("dilog", {x}), "Li₂(x)"},
      {fn("trigamma", {x}), "ψ₁(x)"},
      {fn("bessel_j1", {x}), "J₁(x)"},
      {fn("sin", {x}), "sin(x)"},
      {fn("EllipticK", {x}), "EllipticK(x)"},
      {fn("atan2", {y, x}), "atan2(y, x)"},
      {fn("f", {}), "f()"},
      {fn("abs", {}), "abs()"},
  });
}

TEST_F(Unicode, PredicatesAndStructure) {
  // The variable q holds the symbol named "p", since p is already the pool.
  const ExprId a = p.symbol("a"), b = p.symbol("b"), c = p.symbol("c"), q = p.symbol("p");
  check({
      {p.pred_true(), "⊤", 100},
      {p.pred_false(), "⊥", 100},
      {p.pred_not(q), "¬p", 9},
      {p.pred_not(p.lt(x, y)), "¬(x < y)"},
      {p.pred_and({p.pred_or({a, b}), c}), "(a ∨ b) ∧ c", 6},
      {p.le(x, y), "x ≤ y", 8},
      {p.ge(x, y), "x ≥ y"},
      {p.pred_ne(x, y), "x ≠ y"},
      {p.forall(x, p.gt(x, y)), "∀x.x > y", 2},
      {p.exists(x, p.gt(x, y)), "∃x.x > y", 2},
      {p.big_o(p.pow(x, p.integer(3))), "O(x³)", 100},
      {p.piecewise({{p.lt(x, y), x}, {p.pred_true(), y}}, z),
       "{ x  if x < y\n  y  if ⊤\n  z  otherwise }", 100},
      {p.intern(node::RootSum{p.add({p.pow(z, two), p.integer(-2)}), z, p.func("log", {z})}),
       "∑_{z:z² - 2=0} ln(z)", 10},
      {p.intern(node::RootSum{p.pow(z, two), z, xp1}), "∑_{z:z²=0} (x + 1)"},
      {p.symbol("alpha"), "α", 100},
  });
}
