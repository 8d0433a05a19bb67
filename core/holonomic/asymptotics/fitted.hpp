#pragma once
// The two ways the driver finishes a result (not part of the module's
// interface): with a verdict that carries no growth law, or through the fit.
#include <cstdint>
#include <string>
#include <vector>

#include "core/holonomic/asymptotics/asymptotics.hpp"

namespace vantorel::asymptotics {

// Indices in square brackets: "[3, 5]".
std::string list_text(const std::vector<std::int64_t>& xs);

// The result for a verdict without a growth law: no ρ, α, fit or leading
// term, the terms not checked.
RecurrenceAsymptotics verdict_only_result(RecurrenceAsymptotics r, RecurrenceVerdict v, std::int64_t start);

// The fitted half after a single dominant root: forward run, eventually zero
// sequences, the connection constant, the gate, the leading term and the
// hypotheses.
Outcome fitted_half(RecurrenceAsymptotics r, const std::vector<QxPoly>& polys,
                    const std::optional<std::vector<BigRat>>& terms, std::int64_t start, ExprPool& pool);

}  // namespace vantorel::asymptotics
