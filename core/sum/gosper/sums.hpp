#pragma once
// The summation drivers: indefinite sums by Gosper's algorithm, definite sums
// (the even zeta values for an upper bound +∞, telescoping with checks that
// no term of the range is undefined, the geometric series with a symbolic
// ratio), and the exact check of a WZ pair.
//
// Results carry one step naming the route ("gosper_indefinite",
// "basel_zeta_even", "gosper_definite_telescope", "geometric_symbolic_ratio"
// with the side condition r − 1 ≠ 0); the simplifier's steps are dropped.
// A budget stop is parked in the thread's trip slot (budget::store_trip)
// and the call fails with NotGosperSummable (verify_wz_pair answers false).
#include <expected>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/gosper/errors.hpp"

namespace vantorel::gosper {

// S(k) with S(k+1) − S(k) = t(k).
std::expected<Derivation, SumError> sum_indefinite(ExprPool& pool, ExprId term, ExprId k);
// Σ_{k=lo}^{hi} t(k).
std::expected<Derivation, SumError> sum_definite(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi);
// The same sum from an antidifference S that sum_indefinite gave for t:
// sum_definite's answer without running Gosper's algorithm again.
std::expected<Derivation, SumError> sum_definite_from(ExprPool& pool, ExprId term, ExprId s, ExprId k, ExprId lo,
                                                      ExprId hi);
// F(n+1,k) − F(n,k) = G(n,k+1) − G(n,k), shown exactly; false when that
// cannot be shown.
bool verify_wz_pair(ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k);

// The bases of the negative Integer or Rational powers in e, depth first.
IdList collect_denominators(const ExprPool& pool, ExprId e);
// Whether e holds a term without a value in every form the simplifier leaves
// one in: a zero (Integer, Rational or Float, either sign) raised to a
// negative number, Γ at a non-positive integer, a Float that is not finite.
bool has_zero_division(const ExprPool& pool, ExprId e);

}  // namespace vantorel::gosper
