#pragma once
// Exact rational linear programming: minimise c·x subject to rows of
// (in)equalities and x ≥ 0, by the two-phase tableau simplex method on exact
// rationals. A sign presolve first fixes to 0 every variable that an
// equality row with right-hand side 0 and one-signed coefficients forces
// there. The entering column is the most negative reduced cost (lowest index
// on ties), switching to Bland's lowest index during long runs of degenerate
// pivots; the leaving row is the least ratio, the lowest basic column on
// ties. So no basis repeats, and the same problem always gives the same point.
//
// Every pivot charges the thread's budget (budget::check): a stop is parked
// in budget::trip_slot() and the solve ends with LpStatus::Stopped, so a
// long programme honours wall clock, step limits and cancellation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::sos {

enum class LpRelation : std::uint8_t { Eq, Ge, Le };

struct LpRow {
  std::vector<BigRat> coeffs;  // entry j multiplies x_j; missing entries are 0
  LpRelation relation = LpRelation::Eq;
  BigRat rhs;
};

struct LinearProgram {
  std::vector<LpRow> rows;
  std::vector<BigRat> objective;  // minimised; one cost per variable
  std::size_t n = 0;

  // n variables, no rows, zero costs (a feasibility problem).
  static LinearProgram make(std::size_t n) { return {{}, std::vector<BigRat>(n), n}; }
};

enum class LpStatus : std::uint8_t { Optimal, Infeasible, Unbounded, IterationLimit, Stopped };

struct LpOutcome {
  LpStatus status = LpStatus::Infeasible;
  std::vector<BigRat> x;  // the point, for Optimal only
  std::uint64_t pivots = 0;
};

LpOutcome solve_exact(const LinearProgram& lp);

}  // namespace vantorel::sos
