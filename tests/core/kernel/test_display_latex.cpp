// Exact LaTeX texts: numbers, sums, products, powers, names, functions,
// predicates and the structural kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "core/kernel/latex.hpp"

using namespace vantorel;
using display::to_latex;

// Expressions are built in a pool owned by the fixture, rendered, and compared with exact LaTeX
// strings, in many cases together with the binding strength reported for the text. The shared
// symbols and numbers are created in a fixed order before each test, and sums print in stored
// order, so reordering these members can change expected texts. Most tests pass a table to one
// checking helper, while the float and symbol tables call their converters directly on strings. A
// higher strength means tighter binding, and an operand that binds too loosely for its place is
// expected in brackets.
class Latex : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers below run in declaration order and already create
  // nodes in it.
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  ExprId one = p.integer(1), two = p.integer(2), three = p.integer(3);
  ExprId xp1 = p.add({x, one});
  ExprId fn(const char* name, IdList args) { return p.func(name, std::move(args)); }
  ExprId sym(const char* name) { return p.symbol(name); }

  struct Case {
    ExprId e;
    const char* text;
    std::uint32_t prec = 0;  // 0: not checked
  };
  // Goes through display::latex because that returns the strength next to the text. The tables use
  // 2 for quantifiers, 4 for or, 6 for and, 8 for relations, 9 for not, 10 for sums, 20 for
  // products and fractions, 25 for plain negative numbers, 30 for powers and 100 for
  // self-contained forms.
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      const display::DisplayFragment f = display::latex(p, c.e);
      EXPECT_EQ(f.text, c.text);
      if (c.prec) {
        EXPECT_EQ(f.prec, c.prec) << c.text;
      }
    }
  }
};

// Powers of two fit in one bit of precision exactly, so the expected digits come from decimal
// rounding alone: 2^-30 is about 9.313e-10 and prints as 9.3, and 2^80 is about 1.209e24 and
// prints as 1.2.
TEST_F(Latex, Numbers) {
  check({
      {p.integer(7), "7", 100},
      {p.integer(-7), "-7", 25},
      {p.integer_big(*BigInt::parse("-123456789012345678901234567890")),
       "-123456789012345678901234567890", 25},
      {p.rational(3, 4), R"(\frac{3}{4})", 20},
      {p.rational(-3, 4), R"(-\frac{3}{4})", 20},
      {p.rational(6, 1), "6", 100},  // stored with denominator 1
      {p.rational(-6, 1), "-6", 25},
      {p.float_(3.5, 3), "3.5", 100},
      {p.float_(-1.5, 3), "-1.5", 25},
      // One bit of precision prints two digits.
      {p.float_(std::ldexp(1.0, -30), 1), R"(9.3 \times 10^{-10})", 20},
      {p.float_(std::ldexp(1.0, 80), 1), R"(1.2 \times 10^{24})", 20},
  });
}

// The exponent is rewritten only when digits follow the e: "6.02e+23" loses its plus sign and
// becomes a product of strength 20, while "1.5e" stays as it is. Unrewritten text gets 25 with a
// leading minus and 100 without.
TEST_F(Latex, FloatText) {
  struct {
    const char* in;
    const char* out;
    std::uint32_t prec;
  } cases[] = {
      {"1.25e-7", R"(1.25 \times 10^{-7})", 20},
      {"6.02e+23", R"(6.02 \times 10^{23})", 20},
      {"6.02E5", R"(6.02 \times 10^{5})", 20},
      {"1.5e", "1.5e", 100},
      {"-1.5e", "-1.5e", 25},
      {"inf", "inf", 100},
      {"NaN", "NaN", 100},
  };
  for (const auto& c : cases) {
    const display::DisplayFragment f = display::latex_float(c.in);
    EXPECT_EQ(f.text, c.out);
    EXPECT_EQ(f.prec, c.prec) << c.in;
  }
}

TEST_F(Latex, Sums) {
  const ExprId two_y = p.mul({two, y});
  // Stored order x, −3, 2·y follows creation order.
  ExprPool q;
  // A separate pool gives control over the creation order. The operands are passed to add in
  // reverse, so the expected text shows that the stored order decides, not the argument order.
  const ExprId qx = q.symbol("x"), qm3 = q.integer(-3), q2y = q.mul({q.integer(2), q.symbol("y")});
  EXPECT_EQ(to_latex(q, q.add({q2y, qm3, qx})), "x - 3 + 2 y");
  // v is created after the negated term so that the term comes first in the sum, where its minus
  // is printed as a prefix. In later places the sign becomes the separator, as in "x - 5".
  const ExprId neg_x = p.mul({p.integer(-1), x}), v = sym("v");
  check({
      {p.add({neg_x, v}), "-x + v", 10},
      {p.add({x, p.rational(-1, 2)}), R"(x - \frac{1}{2})"},
      {p.add({x, p.rational(-5, 1)}), "x - 5"},
      {p.add({x, p.float_(-1.5, 3)}), "x - 1.5"},
      {p.add({x, p.float_(std::ldexp(-1.0, -30), 1)}), R"(x - 9.3 \times 10^{-10})"},
      {p.add({x, two_y}), "x + 2 y"},
      {p.add({x, p.add({y, z})}), "x + y + z"},
      {p.add({}), ""},
  });
}

TEST_F(Latex, Products) {
  // Inside a product a negative power moves below the fraction bar, and repeated bases add their
  // exponents: y^-5 twice gives y^{10}. The two INT64_MIN exponents pin the upper end, where the
  // printed value stops at 9223372036854775807. Two numbers side by side need \cdot, since "2 3.5"
  // would not read as a product.
  ExprId inv_y = p.pow(y, p.integer(-1));
  check({
      {p.mul({p.integer(-1), x}), "-x", 20},
      {p.mul({p.rational(1, 2), x}), R"(\frac{1}{2} x)"},
      {p.mul({two, x, inv_y}), R"(\frac{2 x}{y})"},
      {p.mul({p.pow(x, p.integer(-1))}), R"(\frac{1}{x})"},
      {p.mul({}), "1"},
      {p.mul({p.integer(-1)}), "-1"},
      {p.mul({two, p.float_(3.5, 3)}), R"(2 \cdot 3.5)"},
      {p.mul({x, x}), "x^2"},
      {p.mul({xp1, xp1}), R"(\left(x + 1\right)^2)"},
      {p.mul(IdList(12, x)), "x^{12}"},
      // Unreduced coefficient.
      {p.mul({p.rational(2, 3), p.rational(3, 4), x}), R"(\frac{6}{12} x)"},
      {p.mul({p.rational(-2, 3), x, y}), R"(-\frac{2}{3} x y)"},
      // A factor printing with a sign or a loose binding is wrapped.
      {p.mul({x, xp1}), R"(x \left(x + 1\right))"},
      {p.mul({x, p.pow(y, p.integer(-2))}), R"(\frac{x}{y^2})"},
      {p.mul({x, p.pow(xp1, p.integer(-1))}), R"(\frac{x}{\left(x + 1\right)})"},
      {p.mul({x, p.pow(y, p.integer(-1)), p.pow(y, p.integer(-1))}), R"(\frac{x}{y^2})"},
      {p.mul({x, p.pow(y, p.integer(-5)), p.pow(y, p.integer(-5))}), R"(\frac{x}{y^{10}})"},
      {p.mul({p.pow(y, p.integer_i64(INT64_MIN)), p.pow(y, p.integer_i64(INT64_MIN))}),
       R"(\frac{1}{y^{9223372036854775807}})"},
      {p.mul({x, p.pow(p.mul({y, z}), p.integer(-1))}), R"(\frac{x}{y z})"},
      {p.mul({p.func("exp", {x}), p.func("exp", {x})}), R"(\left(e^x\right)^2)"},
  });
}

// Only the exponents 1/2 and 1/3 are shown as roots here; 2/3 stays an exponent. A root needs no
// brackets around x + 1, because the bar already groups it. Exponents longer than one character
// get braces, and ∞ counts as one character despite its three UTF-8 bytes. A base that is itself a
// power is bracketed, since a second ^ directly after the first is an error in TeX.
TEST_F(Latex, Powers) {
  check({
      {p.pow(x, p.rational(1, 2)), R"(\sqrt{x})", 30},
      {p.pow(x, p.rational(1, 3)), R"(\sqrt[3]{x})"},
      {p.pow(xp1, p.rational(1, 2)), R"(\sqrt{x + 1})"},
      {p.pow(xp1, p.integer(-1)), R"(\frac{1}{\left(x + 1\right)})"},
      {p.pow(x, p.integer(-1)), R"(\frac{1}{x})"},
      {p.pow(x, p.integer(10)), "x^{10}"},
      {p.pow(xp1, two), R"(\left(x + 1\right)^2)"},
      {p.pow(x, p.integer(-2)), "x^{-2}"},
      {p.pow(x, p.rational(2, 3)), R"(x^{\frac{2}{3}})"},
      {p.pow(x, sym("alpha")), R"(x^{\alpha})"},
      {p.pow(x, p.pos_infinity()), "x^∞"},
      {p.pow(p.pow(x, two), three), R"(\left(x^2\right)^3)"},
      {p.pow(p.integer(-2), x), R"(\left(-2\right)^x)"},
      {p.pow(sym("x_1"), two), "{x}_{1}^2"},
  });
}

// A name splits at its first underscore, so "a_b_c" keeps b_c as the subscript, or else before
// trailing digits, as in "x12". Digits at the front or in the middle do not split it, nor does the
// digit in "é1". Greek names are looked up after the split, which is how "alpha12" gets its macro.
// "omicron" stays plain, as standard LaTeX has no macro for it.
TEST_F(Latex, Symbols) {
  struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"alpha", R"(\alpha)"}, {"Omega", R"(\Omega)"},  {"lamda", R"(\lambda)"},
      {"oo", R"(\infty)"},    {"inf", R"(\infty)"},    {"omicron", "omicron"},
      {"x_1", "{x}_{1}"},     {"alpha12", R"({\alpha}_{12})"}, {"x1y", "x1y"},
      {"_x", "{}_{x}"},       {"a_b_c", "{a}_{b_c}"},  {"∞", "∞"},
      {"x12", "{x}_{12}"},    {"1x", "1x"},            {"beta_max", R"({\beta}_{max})"},
      {"xy", "xy"},           {"é1", "é1"},            {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(display::latex_symbol(c.name), c.text) << c.name;
}

// The argument count takes part in choosing the form: EllipticE with one argument prints E(m),
// with two the form with a bar. exp binds like a power, 30, because it is printed as one, while
// sqrt and the call forms close themselves and get 100. An underscore in an unknown name is
// escaped, since a bare one would start a subscript.
TEST_F(Latex, Functions) {
  const ExprId phi = sym("phi"), m = sym("m"), n = sym("n");
  check({
      {fn("exp", {x}), "e^x", 30},
      {fn("exp", {xp1}), "e^{x + 1}", 30},
      {fn("sqrt", {xp1}), R"(\sqrt{x + 1})", 100},
      {fn("abs", {x}), R"(\left|x\right|)"},
      {fn("floor", {x}), R"(\lfloor x \rfloor)"},
      {fn("ceil", {x}), R"(\lceil x \rceil)"},
      {fn("EllipticK", {m}), R"(K\!\left(m\right))"},
      {fn("EllipticE", {m}), R"(E\!\left(m\right))"},
      {fn("EllipticE", {phi, m}), R"(E\!\left(\phi\,\middle|\,m\right))"},
      {fn("EllipticF", {phi, m}), R"(F\!\left(\phi\,\middle|\,m\right))"},
      {fn("EllipticPi", {n, phi, m}), R"(\Pi\!\left(n;\phi\,\middle|\,m\right))"},
      {fn("sin", {x}), R"(\sin\!\left(x\right))", 100},
      {fn("asinh", {x}), R"(\operatorname{arsinh}\!\left(x\right))"},
      {fn("log", {x}), R"(\ln\!\left(x\right))"},
      {fn("gamma", {x}), R"(\Gamma\!\left(x\right))"},
      {fn("trigamma", {x}), R"(\psi_1\!\left(x\right))"},
      {fn("dilog", {x}), R"(\operatorname{Li}_2\!\left(x\right))"},
      {fn("bessel_j0", {x}), R"(J_0\!\left(x\right))"},
      {fn("lambert_w", {x}), R"(W\!\left(x\right))"},
      {fn("atan2", {y, x}), R"(\operatorname{atan2}\!\left(y, x\right))"},
      {fn("my_func", {x}), R"(\operatorname{my\_func}\!\left(x\right))"},
      {fn("f", {}), R"(\operatorname{f}\!\left(\right))"},
      // Whole forms short of arguments fall back to the call form.
      {fn("exp", {}), R"(\operatorname{exp}\!\left(\right))"},
      {fn("EllipticF", {phi}), R"(\operatorname{EllipticF}\!\left(\phi\right))"},
  });
}

// Brackets follow from the strengths: an or (4) inside an and (6) is wrapped, but an and inside an
// or is not. A relation (8) under not (9) is wrapped, while a relation inside an equality of the
// same level is left bare. The body z + 1 of a RootSum has the same strength as the sum sign, 10,
// and is wrapped so that the 1 does not appear to lie outside the sum.
TEST_F(Latex, PredicatesAndStructure) {
  const ExprId a = sym("a"), b = sym("b"), c = sym("c");
  check({
      {p.pred_not(p.lt(x, y)), R"(\lnot \left(x < y\right))", 9},
      {p.pred_not(a), R"(\lnot a)"},
      {p.pred_and({p.pred_or({a, b}), c}), R"(\left(a \lor b\right) \land c)", 6},
      {p.pred_or({p.pred_and({a, b}), c}), R"(a \land b \lor c)", 4},
      {p.le(x, p.add({y, one})), R"(x \le y + 1)", 8},
      {p.ge(x, y), R"(x \ge y)"},
      {p.pred_ne(x, y), R"(x \ne y)"},
      {p.pred_eq(p.lt(x, y), a), R"(x < y = a)"},
      {p.pred_true(), R"(\top)", 100},
      {p.pred_false(), R"(\bot)", 100},
      {p.pred_and({a}), "a"},
      {p.pred_and({}), ""},
      {p.forall(x, p.gt(x, y)), R"(\forall x \, . \, x > y)", 2},
      {p.exists(x, p.gt(x, y)), R"(\exists x \, . \, x > y)", 2},
      {p.big_o(p.pow(x, three)), R"(\mathcal{O}\!\left(x^3\right))", 100},
      {p.piecewise({{p.lt(x, y), x}, {p.pred_true(), y}}, z),
       R"(\begin{cases} x & \text{if } x < y \\ y & \text{if } \top \\ z & \text{otherwise} \end{cases})",
       100},
      {p.piecewise({}, z), R"(\begin{cases} z & \text{otherwise} \end{cases})"},
      {p.intern(node::RootSum{p.add({p.pow(z, two), p.integer(-2)}), z, p.func("log", {z})}),
       R"(\sum_{z \, : \, z^2 - 2 = 0} \ln\!\left(z\right))", 10},
      {p.intern(node::RootSum{p.pow(z, two), z, p.add({z, one})}),
       R"(\sum_{z \, : \, z^2 = 0} \left(z + 1\right))"},
  });
}
