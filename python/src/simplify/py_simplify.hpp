#pragma once
// The Python simplification functions built on the default rule engine.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// simplify(expr) -> DerivedResult: the default rule list, no facts, no
// expansion; the depth guard runs first.
PyArgsFn py_simplify;

// _derived_result_context_simplify(dr) -> DerivedResult: `dr` with its value
// passed once more through the default rules (what `context(simplify=True)`
// applies to results); the log and engine records of `dr` are kept.
PyArgsFn py_derived_result_context_simplify;

}  // namespace vantorel::py
