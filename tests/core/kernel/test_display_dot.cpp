// DOT output: exact lines, labels and escaping, and the shape of the walk
// (boxes once, edges after their child's subtree).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/kernel/dot.hpp"

using namespace vantorel;
using display::to_dot;

namespace {

// Small expressions are compared with the complete DOT text, larger ones by searching for single
// lines, counting them and comparing their positions. Box names are the letter n plus the raw id
// of the expression, so the expected lines are built from the ids the pool hands out, and each
// test starts with a fresh pool to keep those ids independent of other tests.
constexpr const char* kHead =
    "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";

// The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
// "aaa". Needles for edges end in ";" so that n1 does not also match n12.
std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1))
    ++n;
  return n;
}

}  // namespace

TEST(Dot, SingleSymbol) {
  ExprPool p;
  const ExprId x = p.symbol("x");
  // The expected text spells out n0, so the id is pinned first; a changed numbering then stops
  // here instead of showing up as a text mismatch.
  ASSERT_EQ(x.raw, 0u);
  EXPECT_EQ(to_dot(p, x), std::string(kHead) + "  n0 [label=\"sym\\nx\"];\n}\n");
}

TEST(Dot, RepeatedChildGivesTwoEdges) {
  ExprPool p;
  const ExprId x = p.symbol("x"), xx = p.mul({x, x});
  ASSERT_EQ(xx.raw, 1u);
  EXPECT_EQ(to_dot(p, xx), std::string(kHead) +
                               "  n1 [label=\"Mul\"];\n"
                               "  n0 [label=\"sym\\nx\"];\n"
                               "  n1 -> n0;\n"
                               "  n1 -> n0;\n"
                               "}\n");
}

TEST(Dot, SharedSubexpressionDrawnOnce) {
  ExprPool p;
  const ExprId x = p.symbol("x"), one = p.integer(1), s = p.add({x, one});
  const ExprId e = p.mul({s, p.func("sin", {s})});
  const std::string d = to_dot(p, e);
  const std::string box = fmt::format("  n{} [label=\"Add\"];\n", s.raw);
  EXPECT_EQ(count(d, box), 1u);
  // One edge comes from the Mul and one from sin, although the box they point to appears once.
  EXPECT_EQ(count(d, fmt::format(" -> n{};\n", s.raw)), 2u);
  EXPECT_EQ(count(d, "[label="), 5u);  // Mul, Add, x, 1, sin
  // Pre-order boxes; each edge after the complete subtree of its child.
  EXPECT_LT(d.find(box), d.find(fmt::format("  n{} -> n{};", s.raw, x.raw)));
  // The edge to 1 is the last one inside the subtree of s, so it must come before the first edge
  // that leads into s from the Mul.
  EXPECT_LT(d.find(fmt::format("  n{} -> n{};", s.raw, one.raw)),
            d.find(fmt::format("  n{} -> n{};", e.raw, s.raw)));
}

TEST(Dot, Labels) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y");
  // Each expression is drawn as its own root and only the line with its own id is looked up, so
  // boxes of children do not matter. In the output the kind and the name are separated by a
  // backslash and an n, which DOT reads as a line break. That backslash stays single, while a
  // backslash or quote inside a name gains one: a\"b comes out as a\\\"b.
  const struct {
    ExprId e;
    const char* label;
  } cases[] = {
      {p.integer(-12), "int\\n-12"},
      {p.rational(-3, 4), "rat\\n-3/4"},
      {p.rational(6, 1), "rat\\n6"},
      {p.float_(3.5, 3), "float\\n3.5"},
      {p.add({x, y}), "Add"},
      {p.pow(x, y), "Pow"},
      {p.func("my_f", {x}), "fn\\nmy_f"},
      {p.piecewise({{p.lt(x, y), x}}, y), "Piecewise"},
      {p.lt(x, y), "pred\\n<"},
      {p.le(x, y), "pred\\n≤"},
      {p.gt(x, y), "pred\\n>"},
      {p.ge(x, y), "pred\\n≥"},
      {p.pred_eq(x, y), "pred\\n="},
      {p.pred_ne(x, y), "pred\\n≠"},
      {p.pred_and({x, y}), "pred\\n∧"},
      {p.pred_or({x, y}), "pred\\n∨"},
      {p.pred_not(x), "pred\\n¬"},
      {p.pred_true(), "pred\\nTrue"},
      {p.pred_false(), "pred\\nFalse"},
      {p.forall(x, y), "Forall"},
      {p.exists(x, y), "Exists"},
      {p.big_o(x), "BigO"},
      {p.symbol("a\"b"), "sym\\na\\\"b"},
      {p.symbol("a\\b"), "sym\\na\\\\b"},
      {p.symbol("a\\\"b"), "sym\\na\\\\\\\"b"},
      {p.func("q\"", {}), "fn\\nq\\\""},
  };
  for (const auto& c : cases) {
    const std::string line = fmt::format("  n{} [label=\"{}\"];\n", c.e.raw, c.label);
    EXPECT_NE(to_dot(p, c.e).find(line), std::string::npos) << c.label;
  }
}

TEST(Dot, ChildOrderAndRootSum) {
  ExprPool p;
  const ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  const ExprId pw = p.piecewise({{p.lt(x, y), z}}, x);
  const std::string d = to_dot(p, pw);
  // Building x < y again is expected to return the id already used inside pw. With a fresh id the
  // search for its edge would find nothing, and the order check on e_cond would fail.
  const ExprId lt = p.lt(x, y);
  // Condition, value, then default; the default x was already drawn under the condition.
  const std::size_t e_cond = d.find(fmt::format("  n{} -> n{};", pw.raw, lt.raw));
  const std::size_t e_val = d.find(fmt::format("  n{} -> n{};", pw.raw, z.raw));
  const std::size_t e_def = d.find(fmt::format("  n{} -> n{};", pw.raw, x.raw));
  EXPECT_LT(e_cond, e_val);
  EXPECT_LT(e_val, e_def);
  // The five boxes are the Piecewise, the predicate, x, y and z; x serves as both operand and
  // default but has one box.
  EXPECT_EQ(count(d, "[label="), 5u);

  // A RootSum is drawn as a lone box: its polynomial, variable and body get neither boxes nor
  // edges.
  const ExprId rs = p.intern(node::RootSum{p.pow(z, p.integer(2)), z, p.func("log", {z})});
  EXPECT_EQ(to_dot(p, rs),
            std::string(kHead) + fmt::format("  n{} [label=\"RootSum\"];\n}}\n", rs.raw));
}
