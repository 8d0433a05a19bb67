#pragma once
// Closed forms of one equation in one unknown whose unknown occurs inside a
// single transcendental call: a linear equation in one sine, cosine or
// tangent of an affine argument (all solutions, as families in an integer
// parameter "_k", or "_k1", … when the equation has a "_k" of its own),
// the Lambert shape s·(c·x + d)·exp(c·x + d) + β = 0 where its real root is
// unique, and a polynomial of degree at most 2 with
// rational coefficients in one exponential or logarithm of an affine
// argument.
#include <optional>

#include "core/kernel/pool.hpp"

namespace vantorel::solver::transcendental {

// The values of `unknown` solving `equation` = 0, possibly none; nothing
// when no shape applies, so the equation goes on to the polynomial route.
// A present list is complete. Never fails; creates nodes in the pool.
std::optional<IdList> solve_transcendental(ExprId equation, ExprId unknown, ExprPool& pool);

// The integer parameter of the periodic families.
ExprId family_parameter(ExprPool& pool);

}  // namespace vantorel::solver::transcendental
