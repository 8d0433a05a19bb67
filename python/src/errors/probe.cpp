// A test-only module, `_errors_probe`, living in the same shared object as
// `vantorel` so that it shares the exception classes and the per-thread
// slots. It is not part of the package: the tests load it explicitly with
//   importlib.machinery.ExtensionFileLoader("_errors_probe", vantorel_so_path)
// and use it to raise any catalogued error without an engine behind it.
#include <Python.h>

#include <string>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/eval/error.hpp"
#include "core/kernel/poolfile.hpp"
#include "errors/translate.hpp"

namespace vantorel::py {
namespace {

// Runs f, turning an invariant violation into RuntimeError (this module has
// no panic exception of its own).
template <class F>
PyObject* guarded(F&& f) {
  // A panic must not unwind into the interpreter's C frames. Its message becomes the Python error,
  // and control falls through to the null return that signals it.
  try {
    return f();
  } catch (const Panic& p) {
    PyErr_SetString(PyExc_RuntimeError, p.message().c_str());
  }
  return nullptr;
}

// A null result from a C function tells Python that an error is set. Here null only means that
// there was nothing to report, so it is replaced by a new reference to None.
PyObject* none_or(PyObject* obj) { return obj ? obj : Py_NewRef(Py_None); }

PyObject* probe_str(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// None maps to nullopt, which the converters read as "no wrapped variant given".
std::optional<std::size_t> optional_index(PyObject* obj) {
  if (obj == Py_None) return std::nullopt;
  return PyLong_AsSize_t(obj);
}

// [(name, exception, variant_count, budget_first, [(code, remediation|None, wraps|None)])]
PyObject* probe_families(PyObject*, PyObject*) {
  PyObject* out = PyList_New(0);
  for (const errors::FamilyInfo& f : errors::families()) {
    PyObject* rows = PyList_New(0);
    for (const errors::Entry& e : f.rows) {
      // Each "N" hands its new reference to the tuple, so the three parts need no release of their
      // own.
      PyObject* row = Py_BuildValue(
          "(NNN)", probe_str(e.code), e.has_remediation() ? probe_str(e.remediation) : Py_NewRef(Py_None),
          e.wraps ? PyLong_FromLong(static_cast<long>(*e.wraps)) : Py_NewRef(Py_None));
      PyList_Append(rows, row);
      // PyList_Append takes its own reference, so the one from Py_BuildValue is given up here.
      Py_DECREF(row);
    }
    // "O" is used for the borrowed True or False and adds a reference, whereas "N" passes on
    // ownership of `rows` and of the two strings.
    PyObject* item = Py_BuildValue("(NNnON)", probe_str(f.name), probe_str(f.exception),
                                   static_cast<Py_ssize_t>(f.variant_count),
                                   f.budget_first ? Py_True : Py_False, rows);
    PyList_Append(out, item);
    Py_DECREF(item);
  }
  return out;
}

// family_error(family, variant, message, wrapped=None, cls=None) -> instance
PyObject* probe_family_error(PyObject*, PyObject* args) {
  int family;
  Py_ssize_t variant;
  const char* message;
  // Arguments after the "|" in the format are optional and leave these defaults untouched. The
  // parsed objects are borrowed.
  PyObject* wrapped = Py_None;
  PyObject* cls = Py_None;
  if (!PyArg_ParseTuple(args, "ins|OO", &family, &variant, &message, &wrapped, &cls))
    return nullptr;
  // The cast to the enum below checks nothing, so a number outside the catalogue is turned away
  // first.
  if (family < 0 || static_cast<std::size_t>(family) >= errors::kFamilyCount) {
    PyErr_SetString(PyExc_ValueError, "no such family");
    return nullptr;
  }
  // A null class lets family_error choose the family's own one. State left on this thread can
  // override the requested row: a family marked budget_first returns a pending stop first, and a
  // matching report rule replaces both row and message.
  return guarded([&] {
    return family_error(static_cast<errors::Family>(family), static_cast<std::size_t>(variant),
                        message, cls == Py_None ? nullptr : cls, optional_index(wrapped));
  });
}

PyObject* probe_leave_report(PyObject*, PyObject* args) {
  int slot, flag;
  const char* text;
  if (!PyArg_ParseTuple(args, "isi", &slot, &text, &flag)) return nullptr;
  // `flag` is later used as the row index within the slot's report family, and `text` becomes the
  // message. Both take effect when family_error meets a rule for this slot.
  errors::leave_report(static_cast<errors::ReportSlot>(slot),
                       {text, static_cast<std::uint8_t>(flag)});
  Py_RETURN_NONE;
}

PyObject* probe_has_report(PyObject*, PyObject* args) {
  int slot;
  if (!PyArg_ParseTuple(args, "i", &slot)) return nullptr;
  return PyBool_FromLong(errors::has_report(static_cast<errors::ReportSlot>(slot)));
}

// take_report(slot) -> (text, flag) or None
PyObject* probe_take_report(PyObject*, PyObject* args) {
  int slot;
  if (!PyArg_ParseTuple(args, "i", &slot)) return nullptr;
  auto report = errors::take_report(static_cast<errors::ReportSlot>(slot));
  // An empty slot is an ordinary answer and not an error, hence None.
  if (!report) Py_RETURN_NONE;
  return Py_BuildValue("(Ni)", probe_str(report->text), static_cast<int>(report->flag));
}

PyObject* probe_integration(PyObject*, PyObject* args) {
  Py_ssize_t variant;
  const char* message;
  PyObject* cls = Py_None;
  if (!PyArg_ParseTuple(args, "ns|O", &variant, &message, &cls)) return nullptr;
  // Without a class, the message decides: one that starts with the budget marker gives
  // BudgetExceededError, any other gives IntegrationError.
  return guarded([&] {
    return integration_error_to_pyerr(cls == Py_None ? nullptr : cls,
                                      static_cast<std::size_t>(variant), message);
  });
}

PyObject* probe_fourier(PyObject*, PyObject* args) {
  int same;
  const char* message;
  // "p" accepts any object and stores its truth value as 0 or 1.
  if (!PyArg_ParseTuple(args, "ps", &same, &message)) return nullptr;
  return guarded([&] { return fourier_error_to_pyerr(same != 0, message); });
}

PyObject* probe_homotopy(PyObject*, PyObject* args) {
  Py_ssize_t variant;
  const char* message;
  PyObject* solver_variant = Py_None;
  if (!PyArg_ParseTuple(args, "ns|O", &variant, &message, &solver_variant)) return nullptr;
  // `solver_variant` selects the row when the homotopy variant wraps a solver error. In that case
  // the exception class comes from the Solver family instead of the Homotopy one.
  return guarded([&] {
    return homotopy_error_to_pyerr(static_cast<std::size_t>(variant), message,
                                   optional_index(solver_variant));
  });
}

// Leaves a pending budget stop of the given kind (0..4) on this thread.
PyObject* probe_store_budget_trip(PyObject*, PyObject* args) {
  int kind;
  if (!PyArg_ParseTuple(args, "i", &kind)) return nullptr;
  using B = budget::BudgetExceeded;
  // The position is the `kind` argument: 0 wall clock, 1 step limit, 2 cancelled, 3 memory, 4
  // address space. The last entry stands for 900 of 1000 bytes mapped with a reserve of 200. A new
  // entry also needs the range check below widened.
  static const B stops[] = {
      B::WallClock{std::chrono::milliseconds(5), std::chrono::milliseconds(7)},
      B::StepLimit{100, 101},
      B::Cancelled{},
      B::MemoryLimit{1024, 4096},
      B::AddressSpace{900, 1000, 200},
  };
  if (kind < 0 || kind > 4) {
    PyErr_SetString(PyExc_ValueError, "no such budget stop");
    return nullptr;
  }
  // The stop stays pending until something takes it: budget_exceeded here, family_error for a
  // budget_first family, or a simplify call, which discards it before its run.
  budget::store_trip(stops[kind]);
  Py_RETURN_NONE;
}

PyObject* probe_budget_exceeded(PyObject*, PyObject*) {
  return guarded([] { return none_or(budget_exceeded_to_pyerr()); });
}

PyObject* probe_depth(PyObject*, PyObject* args) {
  unsigned int depth, limit;
  if (!PyArg_ParseTuple(args, "II", &depth, &limit)) return nullptr;
  // The instance is returned as an ordinary value, not raised, so a test can read its code,
  // remediation and span directly.
  return guarded([&] { return depth_limit_to_pyerr(depth, limit); });
}

PyObject* probe_pool_mismatch(PyObject*, PyObject*) {
  return guarded([] { return pool_mismatch_error(); });
}

PyObject* probe_vantorel_error(PyObject*, PyObject* args) {
  const char *code, *message, *remediation;
  if (!PyArg_ParseTuple(args, "sss", &code, &message, &remediation)) return nullptr;
  return guarded([&] { return raise_vantorel_error(code, message, remediation); });
}

// eval_code(variant, tag) through an EvalError of that variant.
PyObject* probe_eval_code(PyObject*, PyObject* args) {
  int variant;
  // Only variant 5 carries the tag; for the others it is parsed and has no effect.
  const char* tag = "";
  if (!PyArg_ParseTuple(args, "i|s", &variant, &tag)) return nullptr;
  namespace fail = eval::fail;
  // Starts empty because each case builds a different alternative. The default case returns, so
  // the dereference after the switch always finds a value.
  std::optional<eval::EvalError> err;
  switch (variant) {
    case 0: err.emplace(fail::UnboundSymbol{ExprId(0)}); break;
    case 1: err.emplace(fail::InexactFloat{}); break;
    case 2: err.emplace(fail::NonIntegerPower{}); break;
    case 3: err.emplace(fail::ZeroToNegativePower{}); break;
    case 4: err.emplace(fail::UnsupportedFunction{"f"}); break;
    case 5: err.emplace(fail::Unsupported{tag}); break;
    case 6: err.emplace(fail::PredicateArity{PredicateKind::Lt, 2, 3}); break;
    case 7: err.emplace(fail::NotAPredicate{}); break;
    case 8: err.emplace(fail::NonFinite{}); break;
    case 9: err.emplace(fail::BallEvaluationFailed{}); break;
    default: PyErr_SetString(PyExc_ValueError, "no such variant"); return nullptr;
  }
  // The code is looked up by the index of the alternative held in the error, not by the number the
  // caller passed.
  return probe_str(eval_error_code(*err));
}

// pool_file_error(variant) -> the instance for a PoolFileError of that variant,
// converted through the generic trait-driven path.
PyObject* probe_pool_file_error(PyObject*, PyObject* args) {
  int variant;
  if (!PyArg_ParseTuple(args, "i", &variant)) return nullptr;
  namespace pf = pool_file_error;
  std::optional<PoolFileError> err;
  switch (variant) {
    case 0: err.emplace(pf::Io{2}); break;
    case 1: err.emplace(pf::BadMagic{}); break;
    case 2: err.emplace(pf::UnsupportedVersion{9}); break;
    case 3: err.emplace(pf::Truncated{}); break;
    case 4: err.emplace(pf::InvalidUtf8{}); break;
    case 5: err.emplace(pf::UnknownDomain{7}); break;
    case 6: err.emplace(pf::UnknownNodeTag{99}); break;
    case 7: err.emplace(pf::UnknownPredicateKind{42}); break;
    case 8: err.emplace(pf::InvalidNumeric{"integer: 12x"}); break;
    default: PyErr_SetString(PyExc_ValueError, "no such variant"); return nullptr;
  }
  return guarded([&] {
    // Gives the pair (instance, core message). "N" moves the instance into the tuple, and "s"
    // copies the characters, so the temporary string may end with the statement.
    PyObject* exc = to_pyerr(*err);
    return Py_BuildValue("(Ns)", exc, err->message().c_str());
  });
}

// Functions marked METH_VARARGS get a tuple to parse, while METH_NOARGS ones get null as second
// argument and so leave it unnamed. The all-null row ends the table. The module keeps pointing at
// this array, so it must have static storage.
PyMethodDef probe_methods[] = {
    {"pool_file_error", probe_pool_file_error, METH_VARARGS, nullptr},
    {"families", probe_families, METH_NOARGS, nullptr},
    {"family_error", probe_family_error, METH_VARARGS, nullptr},
    {"leave_report", probe_leave_report, METH_VARARGS, nullptr},
    {"has_report", probe_has_report, METH_VARARGS, nullptr},
    {"take_report", probe_take_report, METH_VARARGS, nullptr},
    {"integration", probe_integration, METH_VARARGS, nullptr},
    {"fourier", probe_fourier, METH_VARARGS, nullptr},
    {"homotopy", probe_homotopy, METH_VARARGS, nullptr},
    {"store_budget_trip", probe_store_budget_trip, METH_VARARGS, nullptr},
    {"budget_exceeded", probe_budget_exceeded, METH_NOARGS, nullptr},
    {"depth", probe_depth, METH_VARARGS, nullptr},
    {"pool_mismatch", probe_pool_mismatch, METH_NOARGS, nullptr},
    {"vantorel_error", probe_vantorel_error, METH_VARARGS, nullptr},
    {"eval_code", probe_eval_code, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// The size -1 declares that the module keeps its state in globals, which fits exception classes
// stored once per process.
PyModuleDef probe_def = {PyModuleDef_HEAD_INIT, "_errors_probe", nullptr, -1, probe_methods,
                         nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vantorel::py

// The loader looks for "PyInit_" followed by the module name, so this symbol and the name in
// probe_def must change together. Loading the module requests all 47 classes and thereby creates
// those that do not exist yet.
PyMODINIT_FUNC PyInit__errors_probe() {
  PyObject* m = PyModule_Create(&vantorel::py::probe_def);
  if (!m) return nullptr;
  // The classes in the order the module body adds them, for the tests.
  PyObject* names = PyList_New(0);
  for (std::string_view name : vantorel::py::exception_class_names()) {
    PyObject* cls = vantorel::py::exception_class(name);
    // PyModule_AddObjectRef does not steal, which suits the borrowed `cls`. The std::string
    // supplies the null terminator that the view lacks.
    if (!cls || PyModule_AddObjectRef(m, std::string(name).c_str(), cls) < 0) {
      Py_XDECREF(names);
      Py_DECREF(m);
      return nullptr;
    }
    PyObject* s = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    PyList_Append(names, s);
    Py_DECREF(s);
  }
  // On success PyModule_AddObject takes over the reference to `names`, so no release follows.
  PyModule_AddObject(m, "class_names", names);
  return m;
}
