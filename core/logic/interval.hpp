#pragma once
// The interval route of satisfiability: Boolean combinations of comparisons
// between one symbol and a rational constant, answered by intersecting
// intervals. Incomplete by design: "unsupported" is a common answer and never
// means "unsatisfiable".
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"

namespace vantorel::logic {

struct RatBound {
  BigRat value;
  bool open = false;
  bool operator==(const RatBound&) const = default;
};

// An interval of the rationals; an absent end is unbounded.
struct RatInterval {
  std::optional<RatBound> lower, upper;
  bool operator==(const RatInterval&) const = default;
};

bool interval_is_empty(const RatInterval& i);
bool interval_contains(const RatInterval& i, const BigRat& v);
// The larger lower end and the smaller upper end.
RatInterval intersect(const RatInterval& a, const RatInterval& b);

// A conjunction of intervals, one per symbol, every point of which satisfies
// the formula it came from; the empty box constrains nothing. `complete`:
// the box is the whole solution set of its formula (relations on one symbol,
// conjunctions of them, constants), not the box of one disjunct. `quantified`:
// a quantifier was dropped on the way, so one of its symbols may be a bound
// name that the box merges with a free symbol of the same node.
struct IntervalBox {
  std::map<ExprId, RatInterval> intervals;
  bool complete = true;
  bool quantified = false;
};

// Only Unsatisfiable proves anything about the formula.
struct FragmentAnswer {
  enum class Kind : std::uint8_t { Box, Unsatisfiable, Unsupported };
  Kind kind = Kind::Unsupported;
  IntervalBox box;
};

// On a formula in negation normal form.
FragmentAnswer solve_interval_fragment(const Formula& nnf, const ExprPool& pool);

// The value the witness of a box gives a symbol of this domain: the midpoint
// of a bounded interval, an end of a closed one, a point 1/10000 inside an
// open half-line, 0 on the whole line; when that value is outside the domain
// (not an integer, not positive, zero, …) another point of the interval
// that is inside, or none.
std::optional<BigRat> witness_value(const RatInterval& i, Domain domain);

// The formula's truth under exact rational values of some symbols: true,
// false, or none when it cannot be told (an unassigned symbol, a term that is
// not a symbol or a constant, a universal quantifier, an existential one whose
// body is not true at the given value of its variable).
std::optional<bool> evaluate_at(const Formula& f, const std::map<ExprId, BigRat>& values, const ExprPool& pool);

}  // namespace vantorel::logic
