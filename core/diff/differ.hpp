#pragma once
// The symbolic differentiation walk, kept as an object so that callers
// differentiating many nodes by one variable (the gradient's fallback) share
// one memo across their calls.
#include <expected>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::diff::detail {

// The budget check of one node: true when the walk must stop, with the
// reason parked in the trip slot for the caller at the boundary.
inline bool budget_stop() {
  if (auto s = budget::check(); !s) {
    budget::store_trip(s.error());
    return true;
  }
  return false;
}

// The simplifier ends a run that outlives the budget with what it reached, so
// a derivative whose final simplification ran out is a stop, not a result.
inline std::expected<Derivation, DiffError> unless_stopped(Derivation d) {
  if (budget_stop()) return std::unexpected(DiffError::stopped());
  return d;
}

// Whether a node mentions any of the variables, memoised per node. A node
// free of them has derivative 0 before any rule looks at it: a rule applied
// to 0^(1/3) or (y − y)^0 would build 0·0^(−2/3), which has no value.
class Dependence {
 public:
  explicit Dependence(const ExprPool& pool, IdList vars) : pool_(pool), vars_(std::move(vars)) {}
  bool depends(ExprId e);

 private:
  const ExprPool& pool_;
  IdList vars_;
  std::unordered_map<ExprId, bool> memo_;
};

class Differ {
 public:
  // `steps` receives every rule step in post-order.
  Differ(ExprId var, ExprPool& pool, DiffMemo& memo, std::vector<RewriteStep>& steps)
      : var_(var), pool_(pool), memo_(memo), steps_(steps), dependence_(pool, {var}) {}

  std::expected<ExprId, DiffError> rec(ExprId e);
  // rules::simplify of a value of this walk, remembering the nodes it found
  // simplified for the next runs of the same walk.
  SimplifyResult simplify(ExprId value);

 private:
  std::expected<ExprId, DiffError> by_kind(ExprId e, const ExprData& n);
  std::expected<ExprId, DiffError> func(ExprId e, const node::Func& f);
  std::expected<ExprId, DiffError> power(ExprId e, const node::Pow& p);
  std::expected<ExprId, DiffError> product(ExprId e, const node::Mul& m);
  // Whether the polynomial route can possibly succeed at e: a walk that only
  // meets the variable, exact numbers, sums, products and powers with
  // non-negative Integer exponents. The conversion itself fails wherever this
  // is false, so skipping it there changes nothing and keeps a call linear
  // in the DAG's size.
  bool may_be_polynomial(ExprId e);
  ExprId record(const char* rule, ExprId before, ExprId after);
  // simplify(d arg), memoised: what the registry's primitives combine.
  ExprId simplified_derivative(ExprId arg);

  ExprId var_;
  ExprPool& pool_;
  DiffMemo& memo_;
  std::vector<RewriteStep>& steps_;
  std::unordered_map<ExprId, bool> shape_;
  std::unordered_map<ExprId, ExprId> simplified_;
  // Nodes the default simplification leaves as they are: each simplified
  // argument derivative shares most of its nodes with the previous ones, so
  // every run visits only what is new.
  rules::NormalForms normal_;
  Dependence dependence_;
};

// n − 1 for an exact exponent n.
BigRat minus_one(const BigRat& n);

}  // namespace vantorel::diff::detail
