#pragma once
// Deciding predicates over literal numbers, and exact-to-double conversions.
//
// A decision is three-valued: only relations between Integer, Rational and
// Float literals, and the connectives over such relations, are ever decided;
// everything else is unknown. Exact numbers are compared exactly, so a
// relation is never decided by a rounding error.
#include <cstdint>
#include <optional>
#include <span>

#include "core/kernel/decision.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

namespace eval_const {

Decision decide_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
// decide_predicate of a Predicate node; Unknown for every other node.
Decision decide(ExprId id, const ExprPool& pool);

}  // namespace eval_const

// The value of an Integer, Rational or Float node, rounded to nearest; none
// for any other node.
std::optional<double> literal_to_f64(ExprId id, const ExprPool& pool);
double integer_to_f64(const BigInt& z);    // rounded to nearest, ties to even
double rational_to_f64(const BigRat& q);   // rounded to nearest, ties to even
bool fits_f64_exactly(const BigInt& z);

namespace jit {
// b^e in double precision for an exponent that may be a huge integer: when
// `exp_node` is an Integer (or a Rational with denominator 1) the parity of
// that exact integer fixes the sign for a negative base, which the double e
// (even beyond 2^53) no longer knows. Otherwise plain pow(b, e).
double pow_f64_exact_exponent(const ExprData* exp_node, double b, double e);
}  // namespace jit

}  // namespace vantorel
