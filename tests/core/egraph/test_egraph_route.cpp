// The e-graph route: program text, term printing and reading, the guards
// that send inputs to the rule engine, the post-passes and whole runs.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "core/egraph/route.hpp"
#include "core/kernel/display.hpp"

namespace vantorel {
namespace {

using egraph::parse_term;
using egraph::program_text;
using egraph::term_printer;
using egraph::TermPrinter;

// Comment lines may be worded freely: compare them as bare ";".
std::string mask_comments(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  // The bound includes the end of the text, so a final newline leads to one last empty line and is
  // kept. "; note\nb\n" becomes ";\nb\n".
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Only a semicolon in the first column marks a comment line. Anything else, blank lines
    // included, has to match the golden text exactly.
    out += (!line.empty() && line[0] == ';') ? ";" : line;
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

// Both golden texts share this block, as neither the flags nor the iteration counts change the
// constructors.
const char* const kDatatype = R"((datatype Expr
  (Num i64)
  (Var String)
  (Add Expr Expr)
  (Mul Expr Expr)
  (Pow Expr Expr)
  (Sin Expr)
  (Cos Expr)
  (Exp Expr)
  (Log Expr)
  (Sqrt Expr)
  (Fn String Expr))
)";

// The bare semicolons stand for masked comment lines. The folding rules are the same for both
// schedules, so the two golden texts share them.
const char* const kConstFold = R"(;
(ruleset const-fold)
(rule ((= e (Add (Num ?a) (Num ?b))))
      ((union e (Num (+ ?a ?b))))
      :ruleset const-fold)
(rule ((= e (Mul (Num ?a) (Num ?b))))
      ((union e (Num (* ?a ?b))))
      :ruleset const-fold)
;

;
)";

TEST(EgraphProgramText, DefaultConfigurationGolden) {
  // The schedule shrinks, folds, explores, then shrinks and folds again, so that what exploring
  // finds is cleaned up before the extract. explore-log is declared although it has no rules,
  // because running an undeclared ruleset is an error.
  const std::string golden = std::string("\n") + kDatatype + R"(
;
(ruleset shrink-add)
(rewrite (Add ?x (Num 0)) ?x :ruleset shrink-add)
(rewrite (Add (Num 0) ?x) ?x :ruleset shrink-add)
(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink-add)
(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink-add)

(ruleset shrink-mul)
(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink-mul)
(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink-mul)
(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink-mul)
(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink-mul)
(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink-mul)
(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink-mul)

(ruleset shrink-pow)
(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink-pow)
(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink-pow)

(ruleset explore-trig)
(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset explore-trig)
(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset explore-trig)
(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore-trig)
(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore-trig)

(ruleset explore-log)


(ruleset explore-mul)
(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore-mul)

)" + kConstFold + R"((let __expr (Add (Var "a0") (Num 1)))
(run shrink-add 5)
(run shrink-mul 5)
(run shrink-pow 5)
(run const-fold 3)
(run explore-trig 3)
(run explore-log 3)
(run explore-mul 3)
(run shrink-add 5)
(run shrink-mul 5)
(run shrink-pow 5)
(run const-fold 3)
(extract __expr)

)";
  EXPECT_EQ(mask_comments(program_text(EgraphConfig{}, "(Add (Var \"a0\") (Num 1))")), golden);
}

TEST(EgraphProgramText, SingleRulesetsWithoutTrigGolden) {
  EgraphConfig c;
  // The four numbers all differ, so a count that ends up on the wrong run line shows in the
  // comparison.
  c.shrink_iters = 2;
  c.explore_iters = 4;
  c.const_fold_iters = 1;
  c.iter_limit = 7;
  c.include_trig_rules = false;
  c.disjoint_schedule = false;
  // With an iteration limit the option line comes before the datatype. Without the disjoint
  // schedule there is one shrink and one explore ruleset, and the switched-off trig rules leave
  // just a blank line behind.
  const std::string golden = std::string("\n(set-option iteration_limit 7)\n") + kDatatype + R"(
;
(ruleset shrink)
(rewrite (Add ?x (Num 0)) ?x :ruleset shrink)
(rewrite (Add (Num 0) ?x) ?x :ruleset shrink)
(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink)
(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink)
(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink)
(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink)
(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink)
(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink)
(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink)
(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink)
(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink)
(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink)

;
(ruleset explore)


(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)

)" + kConstFold + R"((let __expr (Var "a0"))
(run shrink 2)
(run const-fold 1)
(run explore 4)
(run shrink 2)
(run const-fold 1)
(extract __expr)

)";
  EXPECT_EQ(mask_comments(program_text(c, "(Var \"a0\")")), golden);
}

TEST(EgraphProgramText, ScheduleFollowsTheFlags) {
  EgraphConfig c;
  c.include_log_exp_rules = false;
  c.include_trig_rules = false;
  // With both flags off the trig and log rulesets must also leave the schedule, while explore-mul
  // depends on neither and still runs. No option line appears because iter_limit is unset.
  const std::string p = program_text(c, "(Num 1)");
  EXPECT_EQ(p.find("(run explore-trig"), std::string::npos);
  EXPECT_EQ(p.find("(run explore-log"), std::string::npos);
  EXPECT_NE(p.find("(run explore-mul 3)"), std::string::npos);
  EXPECT_EQ(p.find("(rewrite (Add (Mul (Sin"), std::string::npos);
  EXPECT_EQ(p.find("set-option"), std::string::npos);
}

// ---- printing ------------------------------------------------------------------

class EgraphTerms : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y"), z = pool.symbol("z");

  std::string print(ExprId id) {
    // Each call gets a new printer, so the numbering starts at a0 again and the rows of a table do
    // not affect each other.
    TermPrinter p(pool);
    return term_printer(p, id);
  }
  // The digits must form a valid integer, since the parse result is dereferenced unchecked. This
  // is the way to build values beyond 64 bits.
  ExprId big(const char* digits) { return pool.integer_big(*BigInt::parse(digits)); }
};

TEST_F(EgraphTerms, PrintingTable) {
  ExprId yz = pool.mul({y, z});
  struct Case {
    ExprId id;
    const char* text;
  };
  // Whatever the term language cannot express becomes one opaque Var: integers outside i64,
  // rationals, floats, predicates, functions of two arguments, and function names such as f' or
  // the empty one. Sums of several terms nest to the left, and a sum of one term prints as that
  // term. The name "Sin" stays an Fn; only the lower-case sin has its own constructor.
  const Case cases[] = {
      // Terms follow a content hash, not the pool's ids.
      {pool.add({x, yz}), R"((Add (Mul (Var "a0") (Var "a1")) (Var "a2")))"},
      {pool.add({x, pool.mul({x, y})}), R"((Add (Mul (Var "a0") (Var "a1")) (Var "a0")))"},
      {pool.add({x, y, z}), R"((Add (Add (Var "a0") (Var "a1")) (Var "a2")))"},
      {pool.pow(pool.integer(2), pool.integer(-1)), "(Pow (Num 2) (Num -1))"},
      {big("9223372036854775807"), "(Num 9223372036854775807)"},
      {big("-9223372036854775808"), "(Num -9223372036854775808)"},
      {big("9223372036854775808"), R"((Var "a0"))"},
      {pool.rational(1, 2), R"((Var "a0"))"},
      {pool.float_(0.5, 53), R"((Var "a0"))"},
      {pool.func("tan", {x}), R"((Fn "tan" (Var "a0")))"},
      {pool.func("f_2", {x}), R"((Fn "f_2" (Var "a0")))"},
      {pool.func("f", {x, y}), R"((Var "a0"))"},
      {pool.func("f'", {x}), R"((Var "a0"))"},
      {pool.func("", {x}), R"((Var "a0"))"},
      {pool.func("Sin", {x}), R"((Fn "Sin" (Var "a0")))"},
      {pool.func("sqrt", {pool.func("exp", {pool.func("log", {pool.func("cos", {pool.func("sin", {x})})})})}),
       R"((Sqrt (Exp (Log (Cos (Sin (Var "a0")))))))"},
      {pool.add({x}), R"((Var "a0"))"},
      {pool.pred_eq(x, y), R"((Var "a0"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(print(c.id), c.text) << to_text(pool, c.id);
}

TEST_F(EgraphTerms, NamesFollowFirstMeetingAndMapBack) {
  ExprId q = pool.rational(1, 3);
  ExprId e = pool.add({pool.mul({y, q}), pool.func("f", {x, y}), y});
  TermPrinter p(pool);
  std::string text = term_printer(p, e);
  // The three names belong to y, 1/3 and f(x, y). The two-argument call is opaque as a whole, so
  // the x inside it gets no name of its own.
  ASSERT_EQ(p.names.size(), 3u);
  // The two maps have to be inverse to each other: names serves printing, and ids is what the
  // reader uses to get back to the expressions.
  for (const auto& [id, name] : p.names) EXPECT_EQ(p.ids.at(name), id);
  // The names are a0, a1, a2 in the order of the left-to-right walk.
  std::size_t a0 = text.find("\"a0\""), a1 = text.find("\"a1\""), a2 = text.find("\"a2\"");
  EXPECT_LT(a0, a1);
  EXPECT_LT(a1, a2);
  // Equal expressions share one id in the pool, so comparing ids is enough to show that the round
  // trip lost nothing.
  EXPECT_EQ(parse_term(text, pool, p.ids), e);
}

TEST_F(EgraphTerms, ChildlessSumsAndProductsStopTheCall) {
  // The empty nodes are interned directly instead of going through pool.add and pool.mul.
  ExprId empty_add = pool.intern(node::Add{{}});
  ExprId empty_mul = pool.intern(node::Mul{{}});
  try {
    // The empty sum sits inside a power inside a sum, so the check has to work below the root too.
    // The product further down tests the root itself.
    print(pool.add({x, pool.pow(empty_add, y)}));
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "Add node must have at least one argument — ExprPool invariant violated");
  }
  try {
    print(empty_mul);
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "Mul node must have at least one argument — ExprPool invariant violated");
  }
}

// ---- reading back ----------------------------------------------------------------

TEST_F(EgraphTerms, ReadingTable) {
  // Names missing from this map, such as a7 and a9 below, make the whole term unreadable; the
  // reader does not create symbols for them.
  const std::unordered_map<std::string, ExprId> ids{{"a0", x}, {"a1", y}};
  struct Case {
    const char* text;
    std::optional<ExprId> want;
  };
  // Both nestings of the three terms in the table must come back as this one flat sum, whatever
  // their order or grouping.
  ExprId sum = pool.add({x, y, pool.integer(3)});
  // Bare integers are accepted like (Num n), and extra spaces do no harm, but a space is required
  // between a head and its argument. Wrong argument counts, unknown heads, unquoted names, numbers
  // outside i64 and text after the closing parenthesis all give no result.
  const Case cases[] = {
      {"  (Num 5)\n", pool.integer(5)},
      {"-12", pool.integer(-12)},
      {"+12", pool.integer(12)},
      {"(Num -9223372036854775808)", big("-9223372036854775808")},
      {"(Add (Add (Var \"a0\") (Num 3)) (Var \"a1\"))", sum},
      {"(Add (Var \"a1\") (Add 3 (Var \"a0\")))", sum},
      {"(Mul (Var \"a0\") (Mul (Var \"a1\") (Var \"a0\")))", pool.mul({x, y, x})},
      {"(Pow (Var \"a0\") (Num -1))", pool.pow(x, pool.integer(-1))},
      {"(Fn \"tan\" (Sin (Var \"a1\")))", pool.func("tan", {pool.func("sin", {y})})},
      {"(Sqrt  (Log (Exp (Cos (Var \"a0\")))) )", pool.func("sqrt", {pool.func("log", {pool.func("exp", {pool.func("cos", {x})})})})},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"(Num 9223372036854775808)", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"--1", std::nullopt},
      {"(Num)", std::nullopt},
      {"(Num 1", std::nullopt},
      {"(Num 1))", std::nullopt},
      {"(Var \"a7\")", std::nullopt},
      {"(Var a0)", std::nullopt},
      {"(Add (Num 1))", std::nullopt},
      {"(Add (Num 1) (Num 2) (Num 3))", std::nullopt},
      {"(Sin(Var \"a0\"))", std::nullopt},
      {"(Tan (Var \"a0\"))", std::nullopt},
      {"(Fn tan (Var \"a0\"))", std::nullopt},
      {"(Pow (Var \"a0\") (Var \"a9\"))", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_term(c.text, pool, ids);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
    // The values are compared only when both exist; a mismatch in presence has already been
    // reported above, and the loop goes on to the next row.
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.text << " -> " << to_text(pool, *got);
    }
  }
}

TEST_F(EgraphTerms, ReadingALongSumIsLinear) {
  // 20000 terms print as a chain 20000 deep; reading it back must neither
  // recurse that deep nor build every partial sum.
  IdList terms;
  // Every term has its own symbol and a coefficient from 2 upwards, so no two terms can be
  // combined and no product collapses to a bare symbol.
  for (int i = 0; i < 20000; ++i) terms.push_back(pool.mul({pool.integer(i + 2), pool.symbol("s" + std::to_string(i))}));
  ExprId sum = pool.add(terms);
  TermPrinter p(pool);
  const std::string text = term_printer(p, sum);
  // Taken after printing, so the difference measures the reader alone. Adding up term by term
  // would intern thousands of intermediate sums.
  const auto before = pool.len();
  EXPECT_EQ(parse_term(text, pool, p.ids), sum);
  EXPECT_EQ(pool.len(), before);  // nothing new: no partial sums were interned
}

TEST_F(EgraphTerms, ProductsWithNonCommutativeFactorsKeepThePoolOrder) {
  // Interned as nodes because the last field has to be false, which makes A and B the
  // non-commutative factors here. Their order in a product carries meaning.
  ExprId a = pool.intern(node::Symbol{"A", Domain::Real, false});
  ExprId b = pool.intern(node::Symbol{"B", Domain::Real, false});
  const std::unordered_map<std::string, ExprId> ids{{"x", x}, {"y", y}, {"A", a}, {"B", b}};
  // What building each nested product through the pool gives.
  ExprId yx = pool.mul({y, x});
  ExprId nested = pool.mul({pool.mul({b, a}), pool.mul({yx, a})});
  ExprId want = pool.mul({b, a, x, y, a});
  // Checks the expectation against the pool first, so that a failure here points at the pool and
  // not at the reader.
  EXPECT_EQ(nested, want);
  // The leaves of the text read B, A, y, x, A, while the expected product is built from B, A, x,
  // y, A. The reader has to end up with the pool's order for y * x and still leave B, A and the
  // last A in their places.
  EXPECT_EQ(parse_term(R"((Mul (Mul (Var "B") (Var "A")) (Mul (Mul (Var "y") (Var "x")) (Var "A"))))", pool, ids),
            want);
}

}  // namespace
}  // namespace vantorel
