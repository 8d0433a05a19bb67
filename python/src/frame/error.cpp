/*
 * Holds Python exceptions as C++ values until the call path raises them. A value is either lazy,
 * marked by a non-null lazy_type_, or carries a type, value and traceback, and its methods branch
 * on that mark. fetch takes the pending exception out of the interpreter and restore puts one
 * back; restore and instance use the value up. Code here that touches Python objects needs the
 * interpreter lock.
 */
#include "frame/error.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace vantorel::py {

PyErrValue PyErrValue::lazy(PyObject* type, std::string message) {
  PyErrValue e;
  e.lazy_type_ = type;
  e.message_ = std::move(message);
  return e;
}

PyErrValue PyErrValue::from_instance(PyObject* exc) {
  PyErrValue e;
  // Null means that building the instance failed, so the error pending from that attempt is taken
  // instead.
  if (!exc) return fetch();
  e.type_ = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exc)));
  e.value_ = Ref::steal(exc);
  return e;
}

PyErrValue PyErrValue::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return lazy(PyExc_SystemError, "attempted to fetch exception but none was set");
  PyErrValue e;
  // PyErr_Fetch hands over its references and clears the indicator, so they are adopted without an
  // increment; value and tb may be null.
  e.type_ = Ref::steal(type);
  e.value_ = Ref::steal(value);
  e.traceback_ = Ref::steal(tb);
  return e;
}

void PyErrValue::restore() && {
  if (lazy_type_) {
    PyObject* msg = PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size()));
    if (!msg) return;  // MemoryError (or a decoding error) is set instead
    PyErr_SetObject(lazy_type_, msg);
    Py_DECREF(msg);
    lazy_type_ = nullptr;
    return;
  }
  // PyErr_Restore takes over all three references, hence release() rather than get().
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

bool PyErrValue::is(PyObject* type) const {
  PyObject* mine = lazy_type_ ? lazy_type_ : type_.get();
  return mine && PyErr_GivenExceptionMatches(mine, type);
}

std::string PyErrValue::text() const {
  if (lazy_type_) return message_;
  if (!value_) return {};
  PyObject* s = PyObject_Str(value_.get());
  // A failing __str__ yields empty text; its error is cleared so that a mere query leaves none
  // pending.
  if (!s) {
    PyErr_Clear();
    return {};
  }
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(s, &n);
  // The UTF-8 buffer belongs to s, so it is copied before s is released.
  std::string out = utf8 ? std::string(utf8, static_cast<std::size_t>(n)) : std::string();
  if (!utf8) PyErr_Clear();
  Py_DECREF(s);
  return out;
}

Ref PyErrValue::instance() && {
  if (lazy_type_) {
    PyObject* exc = PyObject_CallFunction(lazy_type_, "s#", message_.data(),
                                          static_cast<Py_ssize_t>(message_.size()));
    lazy_type_ = nullptr;
    return Ref::steal(exc);
  }
  // PyErr_NormalizeException may replace these pointers, so ownership leaves the Refs first. It
  // does not attach the traceback to the instance; that is the separate step after it.
  PyObject* type = type_.release();
  PyObject* value = value_.release();
  PyObject* tb = traceback_.release();
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Ref::steal(value);
}

PyErrValue with_cause(PyObject* type, std::string message, PyErrValue cause) {
  // Built first: if the cause cannot be instantiated, the error from that attempt is returned
  // instead of the requested one.
  Ref cause_instance = std::move(cause).instance();
  if (!cause_instance) return PyErrValue::fetch();
  PyObject* exc = PyObject_CallFunction(type, "s#", message.data(), static_cast<Py_ssize_t>(message.size()));
  if (!exc) return PyErrValue::fetch();
  PyException_SetCause(exc, cause_instance.release());  // steals the cause
  return PyErrValue::from_instance(exc);
}

PyErrValue type_error(std::string message) { return PyErrValue::lazy(PyExc_TypeError, std::move(message)); }
PyErrValue value_error(std::string message) { return PyErrValue::lazy(PyExc_ValueError, std::move(message)); }
PyErrValue runtime_error(std::string message) {
  return PyErrValue::lazy(PyExc_RuntimeError, std::move(message));
}
PyErrValue overflow_error(std::string message) {
  return PyErrValue::lazy(PyExc_OverflowError, std::move(message));
}
PyErrValue zero_division_error(std::string message) {
  return PyErrValue::lazy(PyExc_ZeroDivisionError, std::move(message));
}
PyErrValue memory_error(std::string message) { return PyErrValue::lazy(PyExc_MemoryError, std::move(message)); }
PyErrValue not_implemented(std::string_view name) {
  return PyErrValue::lazy(PyExc_NotImplementedError, fmt::format("{} is not implemented yet", name));
}

PyExpected<void> issue_warning(PyObject* category, const std::string& text, int stack_level) {
  if (PyErr_WarnEx(category, text.c_str(), stack_level) < 0) return fail_pending();
  return {};
}

PyObject* panic_exception_class() {
  // Filled once under the interpreter lock and kept for the process.
  static PyObject* cls = nullptr;
  if (!cls) {
    cls = PyErr_NewExceptionWithDoc(
        "vantorel.PanicException",
        "An internal invariant of vantorel was violated; the call was stopped.\n\n"
        "Derives from BaseException so that ordinary exception handlers do not\n"
        "mistake it for a result. The module stays usable; please report it.",
        PyExc_BaseException, nullptr);
    // Without this class a panic has nothing to be raised as, so the process stops.
    if (!cls) {
      PyErr_Print();
      std::fputs("vantorel: cannot create the panic exception class\n", stderr);
      std::abort();
    }
  }
  return cls;
}

namespace {
PanicRefusal g_panic_refusal = nullptr;
}
void set_panic_refusal(PanicRefusal convert) { g_panic_refusal = convert; }
// Null, also when no function is installed, makes translate_current in call.cpp raise the panic
// exception.
PyObject* panic_refusal(std::string_view message) {
  return g_panic_refusal ? g_panic_refusal(message) : nullptr;
}

namespace {
StopRefusal g_stop_refusal = nullptr;
}
void set_stop_refusal(StopRefusal convert) { g_stop_refusal = convert; }
// Null here makes the same caller set a plain MemoryError.
PyObject* stop_refusal(const budget::BudgetExceeded& stop) {
  return g_stop_refusal ? g_stop_refusal(stop) : nullptr;
}

void raise_panic(std::string_view message) {
  // Printed first, so the message is written even if building the exception fails. The precision
  // bounds the view, which need not be terminated.
  std::fprintf(stderr, "vantorel: panic: %.*s\n", static_cast<int>(message.size()), message.data());
  PyObject* cls = panic_exception_class();
  // Invalid UTF-8 becomes replacement characters, so a garbled message still raises the panic
  // exception.
  PyObject* msg = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (!msg) return;
  PyErr_SetObject(cls, msg);
  Py_DECREF(msg);
}

}  // namespace vantorel::py
