#pragma once
// The context functions: per-thread budgets and assumption scopes, the
// process-wide cancellation flag, and the count of open context frames of
// the package's Python layer (vantorel.context / vantorel._context), which
// calls these functions in pairs around its `with` blocks.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_push_budget, py_pop_budget, py_is_budget_active, py_budget_seed, py_budget_bytes_used,
    py_gmp_live_bytes, py_request_cancel, py_clear_cancel, py_is_cancelled, py_push_assumptions,
    py_pop_assumptions, py__note_context_push, py__note_context_pop;

}  // namespace vantorel::py
