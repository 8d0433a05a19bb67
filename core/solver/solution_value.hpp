#pragma once
// The double value of one value of a solution, as numeric solve results
// report it.
#include <expected>

#include "core/eval/error.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::solver {

// The floating-point interpreter's value when it is finite. Otherwise the
// reason there is none: NonFinite (E-EVAL-009) for an infinite or NaN value;
// where the interpreter has no value, the typed evaluator's own error, or
// Unsupported "unknown" (E-EVAL-006) when even it evaluates. The caller runs
// the pool's depth guard first.
std::expected<double, EvalError> solution_f64(ExprId value, const ExprPool& pool);

}  // namespace vantorel::solver
