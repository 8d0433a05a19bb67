#pragma once
// The small shared ending of the verified entry points: a refusal as a
// failure, a closed form simplified (its steps dropped), and a derivation
// whose de-duplicated side conditions are published on this thread.
#include <utility>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/prob/mod.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::prob {

inline ProbFailure failure(ProbError e) { return ProbFailure{std::move(e)}; }

inline ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

inline Derivation published(std::vector<RewriteStep> steps, ExprId value) {
  set_side_conditions(dedup_conditions(steps));
  return Derivation{std::move(steps), value};
}

}  // namespace vantorel::prob
