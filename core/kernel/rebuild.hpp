#pragma once
// Helpers that build new nodes from old ones.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel {

namespace kernel {

// Instantiates a rule template: symbols whose name starts with a lowercase
// letter and is bound in `bindings` are replaced; Add, Mul, Pow and Func are
// rebuilt; every other kind is kept as it is and not descended into.
ExprId substitute_by_name(ExprPool& pool, ExprId id, const std::map<std::string, ExprId>& bindings);

// [base^exponent for each base], in order.
IdList pow_each(ExprPool& pool, const IdList& bases, ExprId exponent);

// The Piecewise branches whose condition is not the predicate False.
std::vector<std::pair<ExprId, ExprId>> drop_false_branches(
    const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches);

// [[Integer a, Integer b] for each pair].
std::vector<IdList> integer_pairs(ExprPool& pool, const std::vector<std::pair<BigInt, BigInt>>& pairs);

// For at most n of `terms`: simplify(factor · term), in order.
IdList scaled_terms(ExprPool& pool, ExprId factor, std::size_t n, const IdList& terms);

}  // namespace kernel

namespace expand {
// For each term t: t alone when `others` is empty, else mul([t, others…]).
IdList distribute_over_terms(ExprPool& pool, const IdList& terms, const IdList& others);
}  // namespace expand

}  // namespace vantorel
