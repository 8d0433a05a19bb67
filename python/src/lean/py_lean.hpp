#pragma once
// The Lean 4 export of the module: to_lean.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// to_lean(arg) -> str: for an Expr, the certificate of its default
// simplification ("" when the simplifier records no step); for a
// DerivedResult, the certificate of its first engine record, else of its
// log. "" whenever no sound certificate exists; DepthLimitError for
// expressions too deep to print, BudgetExceededError on a budget stop.
PyArgsFn py_to_lean;

}  // namespace vantorel::py
