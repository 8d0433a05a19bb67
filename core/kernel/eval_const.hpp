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

// The connectives of every three-valued predicate fold: And stops at the
// first argument that is not True, Or at the first that is not False, Not
// negates (Unknown without an argument), True and False are themselves.
// `decide` gives an argument's decision; a relation kind is Unknown here.
template <class Decide>
Decision decide_connective(PredicateKind kind, std::span<const ExprId> args, Decide&& decide) {
  switch (kind) {
    case PredicateKind::And:
      for (ExprId a : args)
        if (const Decision d = decide(a); d != Decision::True) return d;
      return Decision::True;
    case PredicateKind::Or:
      for (ExprId a : args)
        if (const Decision d = decide(a); d != Decision::False) return d;
      return Decision::False;
    case PredicateKind::Not:
      return args.empty() ? Decision::Unknown : negate(decide(args[0]));
    case PredicateKind::True: return Decision::True;
    case PredicateKind::False: return Decision::False;
    default: return Decision::Unknown;
  }
}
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
