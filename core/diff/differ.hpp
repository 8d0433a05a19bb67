#pragma once
// The symbolic differentiation walk, kept as an object so that callers
// differentiating many nodes by one variable (the gradient's fallback) share
// one memo across their calls.
#include <expected>
#include <vector>

#include "core/diff/diff.hpp"

namespace vantorel::diff::detail {

class Differ {
 public:
  // `steps` receives every rule step in post-order.
  Differ(ExprId var, ExprPool& pool, DiffMemo& memo, std::vector<RewriteStep>& steps)
      : var_(var), pool_(pool), memo_(memo), steps_(steps) {}

  std::expected<ExprId, DiffError> rec(ExprId e);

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
};

// n − 1 for an exact exponent n.
BigRat minus_one(const BigRat& n);

}  // namespace vantorel::diff::detail
