#pragma once
// Error values of the binding layer.
//
// An implementation never sets the interpreter's current exception itself:
// it returns a PyErrValue, and the call path (call.hpp) raises it. A value is
// either an exception still to be built (type plus message, instantiated
// only when raised) or an exception already built or fetched from the
// interpreter. PyResult is what every implementation returns.
#include <Python.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/budget/budget.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

class PyErrValue {
 public:
  // `type(message)`, built when raised. `type` is a class that lives for the
  // whole process (a built-in or one of the module's exception classes).
  static PyErrValue lazy(PyObject* type, std::string message);
  // An exception instance (a new reference, taken over), such as the ones the
  // error converters build.
  static PyErrValue from_instance(PyObject* exc);
  // The interpreter's pending exception, taken out of the interpreter; a
  // SystemError when none is pending.
  static PyErrValue fetch();

  PyErrValue(PyErrValue&& other) noexcept
      : lazy_type_(std::exchange(other.lazy_type_, nullptr)),
        message_(std::move(other.message_)),
        type_(std::move(other.type_)),
        value_(std::move(other.value_)),
        traceback_(std::move(other.traceback_)) {}
  PyErrValue& operator=(PyErrValue&& other) noexcept {
    lazy_type_ = std::exchange(other.lazy_type_, nullptr);
    message_ = std::move(other.message_);
    type_ = std::move(other.type_);
    value_ = std::move(other.value_);
    traceback_ = std::move(other.traceback_);
    return *this;
  }

  // Makes this the interpreter's current exception.
  void restore() &&;
  // Whether the exception is an instance of `type` (subclasses included).
  bool is(PyObject* type) const;
  // The text of the exception (str() of the instance).
  std::string text() const;
  // The exception instance, built or normalised, with its traceback; null
  // only when even that fails (the new error is then pending).
  Ref instance() &&;

 private:
  PyErrValue() = default;
  PyObject* lazy_type_ = nullptr;  // set for a lazy value
  std::string message_;
  Ref type_, value_, traceback_;  // set for a built or fetched value
};

using PyResult = std::expected<Ref, PyErrValue>;
template <class T>
using PyExpected = std::expected<T, PyErrValue>;

inline std::unexpected<PyErrValue> fail(PyErrValue e) { return std::unexpected(std::move(e)); }
// A failure carrying the interpreter's pending exception.
inline std::unexpected<PyErrValue> fail_pending() { return fail(PyErrValue::fetch()); }
// A result from a CPython call that returns a new reference or null with the
// error set.
inline PyResult checked(PyObject* obj) {
  if (!obj) return fail_pending();
  return Ref::steal(obj);
}
inline PyResult none() { return Ref::none(); }

PyErrValue type_error(std::string message);
PyErrValue value_error(std::string message);
PyErrValue runtime_error(std::string message);
PyErrValue overflow_error(std::string message);
PyErrValue zero_division_error(std::string message);
PyErrValue memory_error(std::string message);
// NotImplementedError "<name> is not implemented yet", the answer of every
// function, method and constructor whose engine has not landed.
PyErrValue not_implemented(std::string_view name);
// `type(message)` whose __cause__ is `cause`.
PyErrValue with_cause(PyObject* type, std::string message, PyErrValue cause);

// Issues a warning of `category` (a warning class such as PyExc_UserWarning)
// with `text`, attributed `stack_level` frames up. When a filter turns the
// warning into an error, that exception is returned for the call to raise.
PyExpected<void> issue_warning(PyObject* category, const std::string& text, int stack_level = 1);

// The exception that a panic (an internal invariant violation) becomes. It
// derives directly from BaseException, so `except Exception` does not
// swallow it. Created once per process. Borrowed; never null (creation
// failure is itself fatal).
PyObject* panic_exception_class();
// Sets the panic exception with `message` as the current exception and
// writes the message to standard error.
void raise_panic(std::string_view message);

// Some panics refuse the input rather than report a fault: the depth guard
// stopping a recursion that would overflow the stack is one. The errors layer
// installs at start-up the function that builds the exception such a panic
// deserves (a new reference), or returns null for any other panic.
using PanicRefusal = PyObject* (*)(std::string_view message);
void set_panic_refusal(PanicRefusal convert);
// The installed function's exception for `message`, or null.
PyObject* panic_refusal(std::string_view message);

// An allocation refused inside a library call (budget::AllocationRefused)
// becomes the budget error of its stop; the errors layer installs the
// function that builds it (a new reference, or null).
using StopRefusal = PyObject* (*)(const budget::BudgetExceeded& stop);
void set_stop_refusal(StopRefusal convert);
PyObject* stop_refusal(const budget::BudgetExceeded& stop);

}  // namespace vantorel::py
