#pragma once
// The display and pattern entries of the module: the LaTeX and Unicode texts
// of an Expr, the DOT drawing of its DAG (plot_dot) and pattern matching
// (match_pattern).
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_match_pattern(PyObject* module, const Args& args);
PyResult py_plot_dot(PyObject* module, const Args& args);
PyResult py_expr_display_latex(PyObject* self, const Args& args);
PyResult py_expr_display_unicode(PyObject* self, const Args& args);

}  // namespace vantorel::py
