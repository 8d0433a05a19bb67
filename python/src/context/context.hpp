#pragma once
// The context functions: per-thread budgets and assumption scopes, the
// process-wide cancellation flag, and the count of open context frames of
// the package's Python layer (vantorel.context / vantorel._context), which
// calls these functions in pairs around its `with` blocks.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyResult py_push_budget(PyObject* module, const Args& args);
PyResult py_pop_budget(PyObject* module, const Args& args);
PyResult py_is_budget_active(PyObject* module, const Args& args);
PyResult py_budget_seed(PyObject* module, const Args& args);
PyResult py_budget_bytes_used(PyObject* module, const Args& args);
PyResult py_gmp_live_bytes(PyObject* module, const Args& args);
PyResult py_request_cancel(PyObject* module, const Args& args);
PyResult py_clear_cancel(PyObject* module, const Args& args);
PyResult py_is_cancelled(PyObject* module, const Args& args);
PyResult py_push_assumptions(PyObject* module, const Args& args);
PyResult py_pop_assumptions(PyObject* module, const Args& args);
PyResult py__note_context_push(PyObject* module, const Args& args);
PyResult py__note_context_pop(PyObject* module, const Args& args);

}  // namespace vantorel::py
