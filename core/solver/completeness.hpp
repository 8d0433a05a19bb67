#pragma once
// Whether a verified solution list is whole: it must hold as many distinct
// points as the system has zeros off its denominators. Without parameters
// the count is exact. With parameters both sides are counted at rational
// parameter points where every recorded hypothesis holds and no two listed
// solutions meet; a point that disagrees may be special, so a few are
// tried, and the list stands only when one of them agrees. A list is never
// accepted short on this count: it is refused instead.
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

// Nothing when the list is whole, else why it could not be proved so.
// `numerators` and `cleared` are over `vars` (n unknowns, then the
// parameters); `hypotheses` are the expressions assumed nonzero.
SolveResult<std::optional<std::string>> shortfall(const std::vector<IdList>& tuples,
                                                  const std::vector<GbPoly>& numerators,
                                                  const std::vector<GbPoly>& cleared, const IdList& vars,
                                                  std::size_t n, const IdList& hypotheses, ExprPool& pool);

}  // namespace vantorel::solver
