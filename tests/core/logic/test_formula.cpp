// The formula tree: conversion from predicate expressions, constant folding
// and negation normal form.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"

using namespace vantorel;
using logic::Formula;

namespace {

// Converts pool expressions into Formula trees and checks the tree's shape, its constant folding
// and its negation normal form. conv() does the conversion and text() prints a tree, which needs
// the pool because atoms hold expression ids. The transformations run in a fixed order in these
// tests: convert, fold, then normalise.
struct Formulas : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y");
  ExprId i(int v) { return p.integer(v); }
  Formula conv(ExprId e) {
    auto f = logic::formula_from_expr(e, p);
    EXPECT_TRUE(f.has_value()) << (f ? "" : f.error());
    // A failed conversion is reported without ending the test, and the constant false stands in so
    // that the caller still has a tree to work with.
    return f ? std::move(*f) : Formula::constant(false);
  }
  std::string text(const Formula& f) { return logic::to_text(f, p); }
};

TEST_F(Formulas, ConversionErrors) {
  // A bare symbol is rejected here, both alone and as the body of a forall. The satisfiability
  // tests, in contrast, accept bare symbols as Booleans.
  struct Row {
    ExprId e;
    std::string_view error;
  } rows[] = {
      {p.predicate(PredicateKind::Lt, {x, y, i(1)}), "relation arity must be 2"},
      {p.predicate(PredicateKind::Not, {p.lt(x, y), p.lt(y, x)}), "Not predicate arity must be 1"},
      {p.add({x, y}), "expression is not a predicate or quantified formula"},
      {i(3), "expression is not a predicate or quantified formula"},
      {x, "expression is not a predicate or quantified formula"},
      // The first error met stops the walk, wherever it sits.
      {p.pred_and({p.lt(x, i(1)), p.forall(x, x)}), "expression is not a predicate or quantified formula"},
  };
  for (const Row& r : rows) {
    auto f = logic::formula_from_expr(r.e, p);
    // Fatal, because error() may be read only when there is no value.
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), r.error);
  }
}

TEST_F(Formulas, ConversionShapes) {
  const ExprId a = p.lt(x, i(1)), b = p.gt(y, i(2)), c = p.pred_eq(x, y);
  // The tree's And and Or are binary, so a longer argument list nests to the left: a, b, c becomes
  // ((a, b), c).
  EXPECT_EQ(conv(p.pred_and({a, b, c})),
            Formula::and_(Formula::and_(conv(a), conv(b)), conv(c)));
  EXPECT_EQ(conv(p.pred_or({a, b, c})), Formula::or_(Formula::or_(conv(a), conv(b)), conv(c)));
  // Empty lists give the neutral element, true for And and false for Or, and a single argument
  // comes back without a wrapper.
  EXPECT_EQ(conv(p.pred_and({})), Formula::constant(true));
  EXPECT_EQ(conv(p.pred_or({})), Formula::constant(false));
  EXPECT_EQ(conv(p.pred_and({a})), conv(a));
  EXPECT_EQ(conv(p.exists(x, p.pred_not(a))), Formula::exists(x, Formula::not_(conv(a))));
  EXPECT_EQ(conv(a), Formula::atom(PredicateKind::Lt, x, i(1)));
}

TEST_F(Formulas, FoldAndNnf) {
  const ExprId t = p.pred_true(), f = p.pred_false();
  // Folding removes constants from And and Or but leaves negations alone, so ¬(True) survives
  // until the normal form turns it into False. The normal form pushes each negation down to the
  // relations and flips them: ¬(x < 1 ∧ ¬(y = 2)) becomes x ≥ 1 ∨ y = 2, and a negated forall
  // becomes an exists.
  struct Row {
    ExprId e;
    const char* folded;
    const char* nnf;  // of the folded formula
  } rows[] = {
      {p.pred_not(p.pred_and({p.lt(x, i(1)), p.pred_not(p.pred_eq(y, i(2)))})),
       "¬((x < 1 ∧ ¬(y = 2)))", "(x ≥ 1 ∨ y = 2)"},
      {p.pred_not(p.forall(x, p.le(x, i(1)))), "¬(∀x: x ≤ 1)", "∃x: x > 1"},
      {p.pred_not(t), "¬(True)", "False"},
      {p.pred_and({t, p.lt(x, i(1))}), "x < 1", "x < 1"},
      {p.pred_and({p.lt(x, i(1)), f}), "False", "False"},
      {p.pred_or({f, p.lt(x, i(1))}), "x < 1", "x < 1"},
      {p.pred_or({p.lt(x, i(1)), t}), "True", "True"},
      {p.pred_not(p.pred_or({p.lt(x, i(1)), p.exists(y, p.pred_ne(y, x))})), "¬((x < 1 ∨ ∃y: y ≠ x))",
       "(x ≥ 1 ∧ ∀y: y = x)"},
      {p.pred_not(p.pred_not(p.pred_not(p.ge(x, y)))), "¬(¬(¬(x ≥ y)))", "x < y"},
  };
  for (const Row& r : rows) {
    Formula folded = logic::fold_constants(conv(r.e));
    // Printed before the next line moves the folded tree away.
    EXPECT_EQ(text(folded), r.folded);
    EXPECT_EQ(text(logic::to_nnf(std::move(folded))), r.nnf);
  }
}

// A conjunction of many thousand predicates is one long left spine: the
// transformations and the destructor walk it without recursion.
TEST_F(Formulas, LongChains) {
  IdList args;
  for (int k = 0; k < 50000; ++k) args.push_back(p.lt(x, i(k)));
  Formula f = conv(p.pred_not(p.pred_and(args)));
  // Copied before f is moved from, so the copy must hold its own full-depth tree. Both trees are
  // destroyed at the end of the test.
  Formula copy = f;
  Formula n = logic::to_nnf(logic::fold_constants(std::move(f)));
  // Fatal, because reading child 1 below assumes a binary node.
  ASSERT_EQ(n.kind(), Formula::Kind::Or);
  // On a left spine the last argument is the right child of the root, so x < 49999 appears here,
  // negated.
  EXPECT_EQ(n.child(1), Formula::atom(PredicateKind::Ge, x, i(49999)));
  EXPECT_EQ(copy.kind(), Formula::Kind::Not);
}

}  // namespace
