// The SMT-LIB 2 writer: whole scripts, logic inference and checks, terms,
// quoting, and every refusal with its text.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/logic/smtlib/smtlib.hpp"

using namespace vantorel;
namespace smt = vantorel::logic::smtlib;

namespace {

// Builds small expressions in an ExprPool, passes them to smt::to_smtlib and compares the
// resulting text exactly. script() runs the writer and expects success, logic_of() and assertion()
// each cut one piece out of that script, and error() expects a refusal and returns its message.
// Each test gets a fresh fixture and so a fresh pool. An ExprId has meaning only together with the
// pool that made it, which is why the helpers pass p along. x and y are given no domain and come
// out with sort Real, while n and m are Int.
struct Smt : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y");
  ExprId n = p.symbol("n", Domain::Integer), m = p.symbol("m", Domain::Integer);
  ExprId i(int v) { return p.integer(v); }

  // An unexpected refusal is recorded as a non-fatal failure with the writer's message, and the
  // caller then gets an empty string. With logic left as nullopt the writer infers one; a given
  // name is passed through for it to check.
  std::string script(ExprId f, std::optional<std::string> logic = std::nullopt, bool check = true,
                     bool model = true) {
    auto r = smt::to_smtlib(f, p, smt::SmtOptions{std::move(logic), check, model});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : "";
  }
  // The (set-logic …) line and the last assert of a script.
  std::string logic_of(ExprId f, std::optional<std::string> logic = std::nullopt) {
    const std::string s = script(f, std::move(logic));
    const auto at = s.find("(set-logic ");
    // The prefix "(set-logic " is 11 characters long, so the name starts at at + 11 and runs up to
    // the closing parenthesis. From "(set-logic QF_LRA)" this cuts "QF_LRA".
    return s.substr(at + 11, s.find(')', at) - at - 11);
  }
  std::string assertion(ExprId f) {
    const std::string s = script(f);
    // Searches from the end because domain guards are asserts too and are written before the
    // formula's own assert.
    const auto at = s.rfind("(assert ");
    // Skips the 8 characters of "(assert " and stops before the parenthesis that closes the
    // assert. The 9 in the length is those 8 plus that parenthesis, so "(assert (< x 1))" yields
    // "(< x 1)". This relies on the writer putting the whole assert on one line.
    return s.substr(at + 8, s.find('\n', at) - at - 9);
  }
  // The reverse of script(): success is the failure here, and it returns an empty string, which
  // then also fails the caller's comparison with a message.
  std::string error(ExprId f, std::optional<std::string> logic = std::nullopt) {
    auto r = smt::to_smtlib(f, p, smt::SmtOptions{std::move(logic), true, true});
    EXPECT_FALSE(r.has_value());
    return r ? "" : r.error().message();
  }
};

TEST_F(Smt, WholeScripts) {
  // With both flags on, the model request shows up twice: as the produce-models option before the
  // declarations and as get-model after check-sat. The product x * x makes the inferred logic
  // nonlinear.
  EXPECT_EQ(script(p.pred_and({p.gt(p.mul({x, x}), i(2)), p.lt(x, i(0))})),
            "; vantorel SMT-LIB 2 export\n"
            "(set-logic QF_NRA)\n"
            "(set-option :produce-models true)\n"
            "(declare-fun x () Real)\n"
            "(assert (and (> (* x x) 2) (< x 0)))\n"
            "(check-sat)\n"
            "(get-model)\n");
  EXPECT_EQ(script(p.lt(x, i(1)), std::nullopt, false, false),
            "; vantorel SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun x () Real)\n(assert (< x 1))\n");
  // Turning off the model alone removes the option line and get-model but keeps check-sat.
  EXPECT_EQ(script(p.lt(x, i(1)), std::nullopt, true, false),
            "; vantorel SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun x () Real)\n(assert (< x 1))\n"
            "(check-sat)\n");
  // Guards follow all declarations; declarations are in name order.
  const ExprId b = p.symbol("b", Domain::Positive), a = p.symbol("a", Domain::NonZero);
  // b is created before a, so sorted declarations can be told from creation order. The guards come
  // out in name order as well, while the sum in the formula is still written with b first.
  EXPECT_EQ(script(p.lt(p.add({b, a}), i(1)), std::nullopt, false, false),
            "; vantorel SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun a () Real)\n(declare-fun b () Real)\n"
            "(assert (not (= a 0)))\n(assert (> b 0))\n(assert (< (+ b a) 1))\n");
  // No symbols at all.
  EXPECT_EQ(script(p.lt(i(1), i(2)), std::nullopt, false, false),
            "; vantorel SMT-LIB 2 export\n(set-logic QF_LRA)\n(assert (< 1 2))\n");
}

TEST_F(Smt, LogicInference) {
  // n + 2m <= 3 stays linear because one factor of the product is a number. It is reused below to
  // show that a wider explicit logic is accepted.
  const ExprId lin_int = p.le(p.add({n, p.mul({i(2), m})}), i(3));
  // Each row pairs a formula with the logic name inferred for it. A quantifier drops the QF_
  // prefix, Int and Real together give IRA, and a product of two symbols or a power such as x^2 or
  // x^-1 gives N in place of L. The fraction 1/2 brings in Real even when the sole symbol is an
  // Int, so n < 1/2 is QF_LIRA. A formula without symbols falls back to QF_LRA.
  struct Row {
    ExprId f;
    const char* logic;
  } rows[] = {
      {lin_int, "QF_LIA"},
      {p.le(p.add({n, x}), i(3)), "QF_LIRA"},
      {p.lt(x, i(1)), "QF_LRA"},
      {p.forall(x, p.lt(x, i(1))), "LRA"},
      {p.exists(n, p.lt(n, i(1))), "LIA"},
      {p.lt(p.mul({n, m}), i(1)), "QF_NIA"},
      {p.lt(p.mul({n, x}), i(1)), "QF_NIRA"},
      {p.forall(x, p.lt(p.pow(x, i(2)), i(1))), "NRA"},
      {p.lt(n, p.rational(1, 2)), "QF_LIRA"},
      {p.lt(p.pow(x, i(-1)), i(1)), "QF_NRA"},
      // Numbers alone are linear, whatever their shape.
      {p.lt(p.mul({i(3), x, p.rational(1, 2)}), i(1)), "QF_LRA"},
      {p.lt(p.mul({p.pow(i(2), i(-2)), x}), i(1)), "QF_LRA"},
      {p.lt(p.pow(p.add({i(1), i(1)}), i(-2)), x), "QF_LRA"},
      {p.lt(i(1), i(2)), "QF_LRA"},
  };
  for (const Row& r : rows) EXPECT_EQ(logic_of(r.f), r.logic) << assertion(r.f);
  // A requested logic that covers the formula is written unchanged, even where inference would
  // choose a narrower one such as QF_LIA.
  EXPECT_EQ(logic_of(lin_int, "AUFLIRA"), "AUFLIRA");
  EXPECT_EQ(logic_of(p.forall(n, lin_int), "AUFLIRA"), "AUFLIRA");
  EXPECT_EQ(logic_of(p.lt(x, i(1)), "ALL"), "ALL");
}

TEST_F(Smt, Terms) {
  // Positive has no SMT-LIB sort, so xp is declared Real and its sign is stated by a guard. The
  // table shows that guard inside quantifiers, and the end of the test shows it as a separate
  // assert.
  const ExprId xp = p.symbol("xp", Domain::Positive);
  // The text is what assertion() returns. Once a formula mixes Int and Real, its integer numerals
  // are wrapped in to_real as well, whereas a purely Real formula keeps them bare, as in (< x 2).
  // The guard of a bound symbol is an implication under forall and a conjunction under exists:
  // with a conjunction, the forall would be false at any xp <= 0 whatever the body says.
  struct Row {
    ExprId f;
    const char* text;
  } rows[] = {
      {p.lt(x, p.rational(1, 2)), "(< x (/ 1 2))"},
      {p.lt(x, i(-3)), "(< x (- 3))"},
      {p.lt(p.pow(x, i(3)), i(1)), "(< (* x x x) 1)"},
      {p.lt(p.pow(x, i(-1)), i(1)), "(< (/ 1 x) 1)"},
      {p.lt(p.pow(x, i(-2)), i(1)), "(< (/ 1 (* x x)) 1)"},
      {p.lt(p.pow(x, i(0)), x), "(< 1 x)"},
      {p.lt(p.pow(x, i(1)), i(2)), "(< x 2)"},
      {p.lt(p.func("abs", {x}), i(1)), "(< (ite (>= x 0) x (- x)) 1)"},
      {p.lt(p.func("abs", {n}), i(1)), "(< (abs n) 1)"},
      {p.pred_ne(x, i(1)), "(not (= x 1))"},
      {p.pred_not(p.pred_or({p.lt(x, i(1)), p.ge(x, i(2))})), "(not (or (< x 1) (>= x 2)))"},
      {p.pred_and({p.lt(x, i(1)), p.lt(x, i(2)), p.lt(x, i(3))}), "(and (and (< x 1) (< x 2)) (< x 3))"},
      {p.pred_true(), "true"},
      {p.pred_and({}), "true"},
      {p.pred_or({}), "false"},
      {p.lt(p.add({}), p.mul({})), "(< 0 1)"},
      // Powers of numbers are one numeral, never a product of numbers.
      {p.lt(x, p.pow(i(2), i(-2))), "(< x (/ 1 4))"},
      {p.lt(x, p.pow(i(2), i(3))), "(< x 8)"},
      {p.lt(x, p.pow(p.rational(-1, 3), i(3))), "(< x (/ (- 1) 27))"},
      {p.lt(x, p.pow(p.rational(1, 2), i(-1))), "(< x (/ 2 1))"},
      {p.lt(x, p.pow(i(0), i(-1))), "(< x (/ 1 0))"},
      // Mixed sorts: the Int side is converted.
      {p.lt(n, x), "(< (to_real n) x)"},
      {p.lt(p.add({n, x}), i(1)), "(< (+ x (to_real n)) (to_real 1))"},
      {p.lt(n, p.rational(1, 2)), "(< (to_real n) (/ (to_real 1) (to_real 2)))"},
      {p.lt(p.pow(n, i(-1)), x), "(< (/ (to_real 1) (to_real n)) x)"},
      {p.lt(p.piecewise({{p.lt(x, i(0)), n}, {p.lt(x, i(1)), x}}, i(2)), i(5)),
       "(< (ite (< x (to_real 0)) (to_real n) (ite (< x (to_real 1)) x (to_real 2))) (to_real 5))"},
      // Guards of bound Positive symbols.
      {p.forall(xp, p.lt(xp, i(1))), "(forall ((xp Real)) (=> (> xp 0) (< xp 1)))"},
      {p.exists(xp, p.lt(xp, i(1))), "(exists ((xp Real)) (and (> xp 0) (< xp 1)))"},
  };
  for (const Row& r : rows) EXPECT_EQ(assertion(r.f), r.text);
  // x^128 is expanded; a Positive free symbol gets its guard.
  const std::string s = script(p.lt(p.pow(xp, i(128)), i(1)));
  // The guard of a free symbol is its own assert, which assertion() would skip, so the whole
  // script is searched.
  EXPECT_NE(s.find("(assert (> xp 0))\n"), std::string::npos);
  std::size_t uses = 0;
  // Counts occurrences of the name with a space in front, which the declaration, the guard and
  // each factor have. Restarting at at + 1 keeps the same match from being counted again; the
  // expected total is 130.
  for (auto at = s.find(" xp"); at != std::string::npos; at = s.find(" xp", at + 1)) ++uses;
  EXPECT_EQ(uses, 1u + 1u + 128u);  // declaration, guard, product
}

TEST_F(Smt, Quoting) {
  // A name made of the permitted letters, digits and punctuation passes unquoted. Bars are added
  // for a leading digit, a space, '#', a non-ASCII letter and the empty name, and also for words
  // that already mean something in a script, such as assert and abs.
  struct Row {
    const char* name;
    const char* text;
  } rows[] = {
      {"x", "x"},          {"x_1.a", "x_1.a"},   {"1a", "|1a|"},     {"x y", "|x y|"},
      {"assert", "|assert|"}, {"abs", "|abs|"}, {"", "||"},         {"~!@$%^&*_-+=<>.?/", "~!@$%^&*_-+=<>.?/"},
      {"α", "|α|"},        {"a#b", "|a#b|"},
  };
  for (const Row& r : rows) {
    auto q = smt::quote_symbol(r.name);
    ASSERT_TRUE(q.has_value()) << r.name;
    EXPECT_EQ(*q, r.text);
  }
  // A bar would end the quoted form early and a backslash is not allowed inside it, so such names
  // are refused and not altered.
  EXPECT_EQ(smt::quote_symbol("a|b").error().message(),
            "to_smtlib: symbol conflict: symbol name \"a|b\" contains '|' or '\\', which SMT-LIB 2 cannot quote");
  EXPECT_EQ(smt::quote_symbol("a\\b").error().kind(), smt::SmtError::Kind::SymbolConflict);
  // The same quoting must reach symbols inside a script, and the refusal must come out of
  // to_smtlib with the same text.
  EXPECT_EQ(assertion(p.lt(p.symbol("x y"), p.symbol("1a"))), "(< |x y| |1a|)");
  EXPECT_EQ(error(p.lt(p.symbol("a|b"), i(1))),
            "to_smtlib: symbol conflict: symbol name \"a|b\" contains '|' or '\\', which SMT-LIB 2 cannot quote");
}

TEST_F(Smt, Refusals) {
  const ExprId c = p.symbol("c", Domain::Complex);
  // An empty logic leaves the choice to the writer, so those rows fail on the formula itself. The
  // rows that name a logic use formulas that are exportable on their own, so the refusal comes
  // from the mismatch or from the unknown name. The exponents 129 and -129 lie just past the
  // limit, whose accepted side, 128, is covered in Terms.
  struct Row {
    ExprId f;
    std::optional<std::string> logic;
    std::string message;
  } rows[] = {
      {p.add({x, y}), {}, "to_smtlib: not a formula: expression is not a predicate or quantified formula"},
      {p.predicate(PredicateKind::Lt, {x}), {}, "to_smtlib: not a formula: relation arity must be 2"},
      {p.lt(x, p.float_(0.5, 53)), {}, "to_smtlib: unsupported expression: float literal 5.0000000000000000e-1; a float is not an "
                                       "exact rational question, so exporting it would change what is being asked"},
      {p.lt(p.func("sin", {x}), i(1)), {}, "to_smtlib: unsupported function: sin/1"},
      {p.lt(c, i(1)), {}, "to_smtlib: unsupported domain: symbol \"c\" is Complex; SMT-LIB arithmetic is ordered and real"},
      {p.lt(p.pow(x, i(129)), i(1)), {},
       "to_smtlib: unsupported power: |129| exceeds MAX_POW_EXPANSION (128); SMT-LIB 2 has no portable `^`, so "
       "powers are expanded into products"},
      {p.lt(p.pow(x, i(-129)), i(1)), {},
       "to_smtlib: unsupported power: |-129| exceeds MAX_POW_EXPANSION (128); SMT-LIB 2 has no portable `^`, so "
       "powers are expanded into products"},
      {p.lt(p.pow(x, p.rational(1, 2)), i(1)), {}, "to_smtlib: unsupported power: exponent must be an integer literal, got a rational"},
      {p.lt(p.pow(x, p.integer_big(*BigInt::parse("100000000000000000000"))), i(1)), {},
       "to_smtlib: unsupported power: exponent 100000000000000000000 does not fit in i64"},
      {p.lt(p.pred_true(), i(1)), {},
       "to_smtlib: unsupported expression: a Bool-valued predicate used where an arithmetic term is required; "
       "SMT-LIB 2 does not coerce Bool to Int/Real"},
      {p.lt(p.big_o(x), i(1)), {},
       "to_smtlib: unsupported expression: O(...) is an asymptotic order bound, not a value an SMT solver can "
       "reason about"},
      {p.forall(p.add({x, y}), p.lt(x, i(1))), {}, "to_smtlib: not a formula: forall must bind a symbol, got a sum"},
      {p.pred_and({p.lt(p.symbol("x", Domain::Integer), i(1)), p.lt(x, i(2))}), {},
       "to_smtlib: symbol conflict: symbol \"x\" occurs with domains Integer and Real"},
      {p.pred_and({p.forall(x, p.gt(x, i(0))), p.lt(x, i(1))}), {},
       "to_smtlib: symbol conflict: symbol \"x\" occurs both quantifier-bound and free"},
      {p.lt(x, i(1)), "QF_LIA", "to_smtlib: unusable logic: formula needs Real arithmetic but \"QF_LIA\" has no Real sort"},
      {p.lt(n, i(1)), "QF_LRA", "to_smtlib: unusable logic: formula has Int-sorted symbols but \"QF_LRA\" has no Int sort"},
      {p.forall(x, p.lt(x, i(1))), "QF_LRA",
       "to_smtlib: unusable logic: formula has quantifiers but \"QF_LRA\" is quantifier-free"},
      {p.lt(p.mul({x, y}), i(1)), "LRA", "to_smtlib: unusable logic: formula is nonlinear but \"LRA\" is a linear logic"},
      {p.lt(x, i(1)), "qf_lra",
       "to_smtlib: unusable logic: \"qf_lra\" is not one of [\"QF_LIA\", \"QF_NIA\", \"QF_LRA\", \"QF_NRA\", "
       "\"QF_LIRA\", \"QF_NIRA\", \"LIA\", \"NIA\", \"LRA\", \"NRA\", \"LIRA\", \"NIRA\", \"AUFLIRA\", "
       "\"AUFNIRA\", \"ALL\"]"},
  };
  // Compares the complete message, so a change of wording in the writer has to be made here too.
  for (const Row& r : rows) EXPECT_EQ(error(r.f, r.logic), r.message);
  // A symbol-table error is reported before a term error met earlier in the text.
  EXPECT_EQ(smt::to_smtlib(p.pred_and({p.lt(p.func("sin", {x}), i(1)), p.lt(c, i(1))}), p, {}).error().kind(),
            smt::SmtError::Kind::UnsupportedDomain);
}

TEST_F(Smt, LogicTable) {
  // Names are case-sensitive, and an unknown one yields no value, not a set of empty features.
  EXPECT_FALSE(smt::logic_features("qf_lia").has_value());
  const auto all = smt::logic_features("ALL");
  ASSERT_TRUE(all.has_value());
  // The four flags match what the unusable-logic refusals talk about: quantifiers, nonlinear
  // terms, the Int sort and the Real sort.
  EXPECT_TRUE(all->quantifiers && all->nonlinear && all->ints && all->reals);
  const auto lia = smt::logic_features("QF_LIA");
  EXPECT_TRUE(!lia->quantifiers && !lia->nonlinear && lia->ints && !lia->reals);
}

}  // namespace
