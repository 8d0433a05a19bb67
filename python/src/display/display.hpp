#pragma once
// The display and pattern entries of the module: the DOT drawing of an
// Expr's DAG (plot_dot) and pattern matching (match_pattern). The LaTeX and
// Unicode texts are methods of Expr (classes/expr.hpp).
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_match_pattern, py_plot_dot;

}  // namespace vantorel::py
