#pragma once
// The Python simplification variants: expansion, trigonometric and log/exp
// forms, operator algebras, user rewrite rules (make_rule, simplify_with,
// the RewriteRule class) and the parallel schedules with their strategy.
#include <Python.h>

#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_simplify_expanded, py_simplify_trig, py_simplify_trig_normal_form, py_simplify_log_exp,
    py_collect_like_terms, py_simplify_pauli, py_simplify_clifford_orthogonal, py_make_rule,
    py_simplify_with;
// These three release the interpreter lock while the schedule runs; a
// cancellation or a spent budget raises BudgetExceededError.
PyArgsFn py_simplify_par, py_simplify_redex, py_simplify_auto, py_simplify_strategy;

// An opaque rule from make_rule: no members at all. It keeps the pool of
// its two sides, so that a rule is never read in another pool.
struct PyRewriteRule {
  const char* name = "pattern_rule";
  ExprId lhs;
  ExprId rhs;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
};

}  // namespace vantorel::py
