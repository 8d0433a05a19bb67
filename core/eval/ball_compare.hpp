#pragma once
// The numeric half of every verification gate: whether two expressions
// agree at an exact point, decided in ball arithmetic.
//
// The point is exact (rationals for every bound symbol), so a ball's radius
// is only the rounding of the working precision, and raising the precision
// shrinks it. At each precision of kGatePrecisions the difference a − b is
// enclosed: a ball that excludes 0 proves the two differ at the point; one
// that holds 0 and is narrower than 2^−kAgreeBits·(1 + |a| + |b|) is an
// agreement; anything between is tried again at the next precision. A
// double-precision sample can do neither: cancellation makes right formulas
// look wrong, and a tolerance lets near misses through.
//
// Sides that hold Float literals are known only to the Floats' precision:
// they agree when they meet to it (less a few bits) and differ when proved
// farther apart.
//
// An agreement is evidence, not a proof: two formulas that differ by less
// than the agreement width at every point tried pass. Callers that need a
// proof run an exact zero test first.
#include <cstdint>
#include <unordered_map>

#include "core/common/bignum.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

namespace ball {

// Exact values of the bound symbols, keyed by the symbol's node id.
using ExactPoint = std::unordered_map<ExprId, BigRat>;

// Proved unequal, agreeing within the agreement width, still undecided at the
// finest precision, or no comparison at all (either side has no real value
// there: a pole, a domain violation, a function without a ball value).
enum class Agreement : std::uint8_t { Agree, Disagree, Undecided, NoValue };

struct Comparison {
  Agreement outcome = Agreement::Undecided;
  std::uint32_t prec = 0;  // the precision that decided it (the last tried otherwise)
};

inline constexpr std::uint32_t kGatePrecisions[] = {128, 256, 512, 1024};
inline constexpr long kAgreeBits = 96;

// The exact rational value of a finite double (every double is one).
BigRat exact_rational(double v);

// a and b at the point; a residual against 0.
Comparison compare_at(ExprId a, ExprId b, const ExactPoint& at, const ExprPool& pool);
Comparison compare_to_zero(ExprId residual, const ExactPoint& at, const ExprPool& pool);
// Whether e is proved > 0 (or ≠ 0) at the point, raising the precision while
// its ball straddles the bound; false when it cannot be proved.
bool proved_positive_at(ExprId e, const ExactPoint& at, const ExprPool& pool);
bool proved_nonzero_at(ExprId e, const ExactPoint& at, const ExprPool& pool);

}  // namespace ball
}  // namespace vantorel
