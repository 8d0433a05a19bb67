// TEMPORARY: the decision procedures of real algebra (cylindrical algebraic
// decomposition and the satisfiability search over it) have not landed yet.
// Until they do, every formula is Undecided, which callers must treat as
// "may hold": nothing is ever claimed satisfiable or refuted without a proof.
#include "core/logic/logic.hpp"

namespace vantorel::logic {

SatResult satisfiable(ExprId, ExprPool&) { return SatResult{SatOutcome::Undecided, std::nullopt}; }

}  // namespace vantorel::logic
