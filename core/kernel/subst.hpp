#pragma once
// Substitution and condition folding (also reachable as ExprPool::subs and
// ExprPool::fold_conditions).
//
// subs replaces every occurrence of a map key by its value, simultaneously
// (replacements are not substituted again), and rebuilds what lies above:
// Add and Mul through the canonical constructors, every other node as it is.
// A quantifier's bound variable is never replaced inside it, and a RootSum is
// not entered. fold_conditions then decides the predicates that became
// decidable and prunes Piecewise branches. Both visit each distinct node once
// per call (kernel/visit.hpp) and recurse to the expression's depth, so
// callers run the depth guard first.
#include "core/kernel/pool.hpp"

namespace vantorel::kernel {

ExprId subs(ExprPool& pool, ExprId expr, const SubstMap& map);
// subs that also enters RootSum bodies (and polynomials), never replacing
// the root variable inside its own sum: the value of an antiderivative that
// is a root sum at an endpoint.
ExprId subs_entering_root_sums(ExprPool& pool, ExprId expr, const SubstMap& map);
ExprId fold_conditions(ExprPool& pool, ExprId expr);

}  // namespace vantorel::kernel
