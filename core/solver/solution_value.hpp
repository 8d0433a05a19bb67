#pragma once
// The number of one value of a solution, as numeric solve results report it.
#include <optional>

#include "core/eval/eval.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::solver {

// The floating-point interpreter's value when it is finite (imaginary part
// 0); else the principal-branch complex value when both parts are finite (a
// root of x² + 1 is ±i); else none: the value holds a parameter or has no
// finite number. The caller runs the pool's depth guard first.
std::optional<eval::Complex> solution_number(ExprId value, const ExprPool& pool);

}  // namespace vantorel::solver
