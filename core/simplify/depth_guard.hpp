#pragma once
// The depth check the simplification entry points run first.
#include <expected>

#include "core/kernel/pool.hpp"

namespace vantorel {

// An expression deeper than DepthLimitError::kLimit is refused exactly when it
// has a symbol of domain Positive or NonZero, that is when the run would end
// with the conditional pass. The rule engine itself handles any depth on its
// stack segments.
std::expected<void, DepthLimitError> depth_guard(const ExprPool& pool, ExprId id);

}  // namespace vantorel
