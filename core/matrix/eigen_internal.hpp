#pragma once
// Small helpers shared by the eigen files (not a public header).
#include <gmp.h>

#include <functional>
#include <optional>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::eigen {

inline ExprId S(ExprId id, ExprPool& pool) { return matrix::simplified(id, pool); }
ExprId SE(ExprId id, ExprPool& pool);  // simplify_expanded, steps dropped
// Rebuilds Add, Mul, Func and Pow nodes bottom-up; at each power, a value
// from `at_power(base, exponent)` replaces it. Nothing is simplified.
using PowerRewrite = std::function<std::optional<ExprId>(ExprId, ExprId, ExprPool&)>;
ExprId rewrite_powers(ExprId e, ExprPool& pool, const PowerRewrite& at_power);
inline ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

// Exact rational arithmetic on values.
inline BigRat qint(long v) { return BigRat(BigInt(v), BigInt(1)); }
inline BigRat qfrac(long n, long d) { return BigRat(BigInt(n), BigInt(d)); }

}  // namespace vantorel::eigen
