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

PyResult py_simplify_expanded(PyObject* module, const Args& args);
PyResult py_simplify_trig(PyObject* module, const Args& args);
PyResult py_simplify_trig_normal_form(PyObject* module, const Args& args);
PyResult py_simplify_log_exp(PyObject* module, const Args& args);
PyResult py_collect_like_terms(PyObject* module, const Args& args);
PyResult py_simplify_pauli(PyObject* module, const Args& args);
PyResult py_simplify_clifford_orthogonal(PyObject* module, const Args& args);
PyResult py_make_rule(PyObject* module, const Args& args);
PyResult py_simplify_with(PyObject* module, const Args& args);
// These three release the interpreter lock while the schedule runs; a
// cancellation or a spent budget raises BudgetExceededError.
PyResult py_simplify_par(PyObject* module, const Args& args);
PyResult py_simplify_redex(PyObject* module, const Args& args);
PyResult py_simplify_auto(PyObject* module, const Args& args);
PyResult py_simplify_strategy(PyObject* module, const Args& args);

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
