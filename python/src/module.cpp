// The module's entry point and its body.
//
// PyInit_vantorel refuses every interpreter but the first that imports the
// module, creates the module object, runs the body once and keeps the
// finished module, so a later import gets the same object. The body walks
// the module table (module_table.cpp) and adds each row under its name;
// every name also enters __all__, in the order of addition.
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/budget/memory.hpp"
#include "core/runtime/stack.hpp"
#include "core/startup/startup.hpp"
#include "frame/call.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "frame/module_table.hpp"
#include "module_rows.hpp"
#ifdef VANTOREL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace vantorel::py {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "vantorel",
    "",       // __doc__ is the empty string
    0,        // no per-module state
    nullptr,  // every function is added by the body
    nullptr, nullptr, nullptr, nullptr,
};

std::atomic<std::int64_t> g_interpreter{-1};
PyObject* g_module = nullptr;

// Appends `name` to __all__ (creating it on first use), then sets the attribute.
PyExpected<void> add_to_module(PyObject* module, const char* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fail_pending();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return fail_pending();
  }
  Ref key = Ref::steal(PyUnicode_FromString(name));
  if (!key || PyList_Append(all.get(), key.get()) < 0) return fail_pending();
  if (PyObject_SetAttrString(module, name, value) < 0) return fail_pending();
  return {};
}

// Function records, built once and kept for the process (function objects
// point to them).
PyMethodDef* method_def(std::size_t index) {
  static std::vector<PyMethodDef>* defs = nullptr;
  static std::vector<std::unique_ptr<std::string>>* docs = nullptr;
  if (!defs) {
    const auto rows = module_rows();
    defs = new std::vector<PyMethodDef>(rows.size());
    docs = new std::vector<std::unique_ptr<std::string>>();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ModuleRow& row = rows[i];
      if (row.kind != RowKind::Function) continue;
      docs->push_back(std::make_unique<std::string>(fmt::format("{}{}\n--\n\n{}", row.name, row.params, row.doc)));
      const bool no_args = std::string_view(row.params) == "()";
      (*defs)[i] = PyMethodDef{row.name, function_entry(i), no_args ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS,
                               docs->back()->c_str()};
    }
  }
  return &(*defs)[index];
}

PyExpected<void> add_function(PyObject* module, PyObject* module_name, std::size_t index) {
  PyMethodDef* def = method_def(index);
  Ref fn = Ref::steal(PyCFunction_NewEx(def, module, module_name));
  if (!fn) return fail_pending();
  return add_to_module(module, def->ml_name, fn.get());
}

PyExpected<void> add_class(PyObject* module, const ClassFacts& facts) {
  PyTypeObject* type = type_object(*facts.ops);
  if (!type) {
    return fail(with_cause(PyExc_RuntimeError,
                           fmt::format("An error occurred while initializing class {}", facts.name),
                           PyErrValue::fetch()));
  }
  return add_to_module(module, facts.name, reinterpret_cast<PyObject*>(type));
}

PyExpected<void> add_exception(PyObject* module, std::string_view name) {
  PyObject* cls = exception_class(name);
  if (!cls) return fail_pending();
  return add_to_module(module, std::string(name).c_str(), cls);
}

PyExpected<void> module_body(PyObject* module) {
  // Exact-arithmetic memory accounting, installed once per process.
  (void)memory::hooks_installed();
  runtime::bound_malloc_arenas();
  // Higher modules lend their decisions to the lower ones, once.
  startup::install_hooks();
  install_module_rows(module_rows());
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return fail_pending();
  const auto rows = module_rows();
  std::vector<std::string_view> added_exceptions;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ModuleRow& row = rows[i];
    PyExpected<void> r;
    switch (row.kind) {
      case RowKind::Function:
        r = add_function(module, module_name.get(), i);
        break;
      case RowKind::Class:
        r = add_class(module, row.cls);
        break;
      case RowKind::Exception:
        r = add_exception(module, row.name);
        added_exceptions.push_back(row.name);
        break;
      case RowKind::RemainingExceptions:
        for (std::string_view name : exception_class_names()) {
          if (std::find(added_exceptions.begin(), added_exceptions.end(), name) != added_exceptions.end()) {
            continue;
          }
          r = add_exception(module, name);
          if (!r) break;
        }
        break;
      case RowKind::Constant: {
        PyResult value = row.value();
        r = value ? add_to_module(module, row.name, value->get()) : fail(std::move(value.error()));
        break;
      }
    }
    if (!r) return r;
  }
#ifdef VANTOREL_TEST_HOOKS
  if (std::getenv("VANTOREL_TEST_HOOKS")) return add_test_hooks(module);
#endif
  return {};
}

PyResult init_module() {
  // 1. Which interpreter is importing?
  PyInterpreterState* interp = PyInterpreterState_Get();
  const std::int64_t id = interp ? PyInterpreterState_GetID(interp) : -1;
  if (id == -1) return fail_pending();
  // 2. The first importer is the only interpreter that can ever use the module.
  std::int64_t expected = -1;
  if (!g_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    return fail(PyErrValue::lazy(PyExc_ImportError,
                                 "vantorel does not support sub-interpreters: it can be imported "
                                 "only in the interpreter that imported it first"));
  }
  // 3. A later import gets the finished module.
  if (g_module) return Ref::borrow(g_module);
  // 4 and 5. Create the module and run the body; a failure discards the module.
  Ref module = Ref::steal(PyModule_Create(&g_module_def));
  if (!module) return fail_pending();
  set_panic_refusal(&depth_refusal_of_panic);
  set_stop_refusal([](const budget::BudgetExceeded& stop) { return budget_error_to_pyerr(nullptr, stop); });
  if (auto r = module_body(module.get()); !r) return fail(std::move(r.error()));
  // 6. Keep it.
  g_module = module.get();
  Py_INCREF(g_module);
  return module;
}

}  // namespace
}  // namespace vantorel::py

PyMODINIT_FUNC PyInit_vantorel() {
  return vantorel::py::guarded_object([] { return vantorel::py::init_module(); });
}
