#pragma once
// Numeric values of root sums: RootSum(p, v, f) is the sum of f(v) over the
// complex roots of p in v, counted with multiplicity.
#include <optional>
#include <unordered_map>

#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

namespace root_sum {

// The real value of the sum, or none when it cannot be given reliably: p is
// not a polynomial in v of degree 1 to 64 with rational coefficients, a root
// fails its residual check (above degree 24 also its isolation), the body (evaluated in complex arithmetic with v
// bound to each root and the other symbols to their real values) cannot be
// evaluated at some root, or the imaginary parts do not cancel. A binding of
// v itself is ignored.
std::optional<double> evaluate_numeric(ExprId poly, ExprId var, ExprId body,
                                       const std::unordered_map<ExprId, double>& bindings,
                                       const ExprPool& pool);

}  // namespace root_sum
}  // namespace vantorel
