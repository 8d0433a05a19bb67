#pragma once
// e^{tA} by Putzer's algorithm: e^{tA} = Σ_k r_k(t)·P_{k−1} with
// P_0 = I, P_k = (A − λ_k I)·P_{k−1}, and r_k the solutions of the scalar
// chain r_k' = λ_k r_k + r_{k−1}, built term by term as sums of
// c·t^m·e^{μt}. Correct for defective matrices: equal eigenvalues take the
// confluent branch (a higher power of t) instead of a division.
//
// Whether two eigenvalues are distinct is the caller's decision through a
// gap callback; the matrix exponential passes decide_gap, which records every
// gap it divides by without a proof that it is non-zero.
#include <functional>
#include <optional>

#include "core/kernel/expr.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::putzer {

struct GapDecision {
  bool distinct;
  ExprId gap;  // μ − λ, simplified
};
// (μ, λ, pool) → whether to divide by μ − λ.
using GapCallback = std::function<GapDecision(ExprId mu, ExprId lambda, ExprPool& pool)>;

// e^{tA}; `eigenvalues` repeats each eigenvalue by its multiplicity.
// Nothing for an empty list, or when the budget stops it (the stop is parked).
std::optional<Matrix> matrix_exp(const Matrix& a, const IdList& eigenvalues, ExprId t, const GapCallback& gap,
                                 ExprPool& pool);
// The expanded, simplified a − b.
ExprId eigen_gap(ExprId a, ExprId b, ExprPool& pool);
// Distinct unless the ids agree or the gap is proven zero. A gap proven
// non-zero (a non-zero literal, or a symbol-free expression the zero test
// calls non-zero) is used silently; any other distinct gap is appended to
// `side_conditions` once.
GapDecision decide_gap(IdList& side_conditions, ExprId mu, ExprId lambda, ExprPool& pool);

}  // namespace vantorel::putzer
