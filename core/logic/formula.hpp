#pragma once
// The formula tree of the logic module: predicate expressions of the pool
// read as relations under And, Or, Not, the two constants and quantifiers.
//
// And and Or have exactly two children; an n-ary predicate becomes a
// left-nested chain, And(And(a, b), c). The walks over long chains follow the
// left spine with a loop, so a conjunction of many thousand predicates costs
// heap, not call stack.
#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::logic {

class Formula {
 public:
  enum class Kind : std::uint8_t { Atom, And, Or, Not, True, False, Forall, Exists };

  // A relation (Lt, Le, Gt, Ge, Eq or Ne) between two expressions.
  static Formula atom(PredicateKind relation, ExprId lhs, ExprId rhs);
  // The two-child nodes and the negation, built as given (nothing is folded).
  static Formula and_(Formula a, Formula b);
  static Formula or_(Formula a, Formula b);
  static Formula not_(Formula a);
  static Formula constant(bool value);
  static Formula forall(ExprId var, Formula body);
  static Formula exists(ExprId var, Formula body);

  Formula(Formula&&) noexcept = default;
  Formula& operator=(Formula&&) noexcept = default;
  Formula(const Formula& other);
  Formula& operator=(const Formula& other);
  ~Formula();

  Kind kind() const { return kind_; }
  bool is_constant() const { return kind_ == Kind::True || kind_ == Kind::False; }
  bool is_quantifier() const { return kind_ == Kind::Forall || kind_ == Kind::Exists; }
  // Atom only.
  PredicateKind relation() const { return relation_; }
  const std::array<ExprId, 2>& args() const { return args_; }
  // Forall and Exists only: the bound node (any node; users decide whether a
  // non-symbol is acceptable).
  ExprId var() const { return var_; }
  // And, Or: two children; Not, Forall, Exists: one (the body).
  const std::vector<Formula>& children() const { return children_; }
  std::vector<Formula>& children() { return children_; }
  const Formula& child(std::size_t i) const { return children_[i]; }

  bool operator==(const Formula& other) const;

 private:
  Formula(Kind kind) : kind_(kind) {}
  Kind kind_;
  PredicateKind relation_ = PredicateKind::True;
  std::array<ExprId, 2> args_{};
  ExprId var_{};
  std::vector<Formula> children_;
};

// The relation that holds exactly when `k` does not: Lt ↔ Ge, Le ↔ Gt, Eq ↔ Ne.
PredicateKind complement(PredicateKind k);
// The relation with its sides swapped: a < b is b > a.
PredicateKind mirrored(PredicateKind k);

// The formula of a predicate or quantified expression, or one of the texts
// "relation arity must be 2", "Not predicate arity must be 1" and
// "expression is not a predicate or quantified formula".
std::expected<Formula, std::string_view> formula_from_expr(ExprId id, const ExprPool& pool);

// The expression of a formula: Predicate nodes for the constants, the
// junctions, Not and the atoms, Forall and Exists nodes for the quantifiers;
// formula_from_expr reads it back as the same formula.
ExprId formula_to_expr(const Formula& f, ExprPool& pool);

// And with a False child is False, with a True child the other child; Or
// dually; children first, the left one tested first. A Not of a constant is
// left alone; quantifiers keep their variable.
Formula fold_constants(Formula f);

// Negation normal form: every Not pushed to the atoms, whose relations are
// complemented; Not over a quantifier swaps it. The result has no Not.
Formula to_nnf(Formula f);

// Plain text for test messages and diagnostics: "(x < 1 ∧ ¬(y = 2))".
std::string to_text(const Formula& f, const ExprPool& pool);

}  // namespace vantorel::logic
