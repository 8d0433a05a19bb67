#pragma once
// The shared call path of every entry point the interpreter calls.
//
// Each module function, method, property and slot has a tiny entry function
// (a trampoline) that hands its implementation to one of the guarded_*
// functions below. They
//   1. note that this thread runs an entry holding the interpreter lock and
//      apply the reference-count changes other threads deferred;
//   2. run the implementation, catching every C++ exception;
//   3. raise a returned error value as the current Python exception, and turn
//      a panic (vantorel::Panic, or any other escaping C++ exception) into
//      the panic exception; std::bad_alloc becomes MemoryError;
//   4. release what the call held (RAII handles) and end the note.
// Nothing ever unwinds into the interpreter: should raising the exception
// itself throw, the process stops with "uncaught panic at ffi boundary".
#include <Python.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "core/budget/budget.hpp"

#include "frame/error.hpp"

namespace vantorel::py {

// Marks the running thread as inside an entry that holds the interpreter
// lock, for the lifetime of the object.
class EntryScope {
 public:
  EntryScope();
  ~EntryScope();
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;
};

// Whether this thread is inside an entry and holds the interpreter lock.
bool in_entry();

// Reference changes for threads that do not hold the interpreter lock: they
// are queued and applied by the next thread that enters (or takes the lock
// back). Use decref_anywhere from code that may run without the lock, such
// as destructors of per-thread lists at thread exit.
void defer_incref(PyObject* obj);
void defer_decref(PyObject* obj);
void decref_anywhere(PyObject* obj);
// Applies the queued changes; needs the interpreter lock.
void apply_deferred_references();

// Releases the interpreter lock for a long engine call and takes it back
// when destroyed (then applies the deferred reference changes). No Python
// object may be touched while it is alive.
class ReleaseGil {
 public:
  ReleaseGil();
  ~ReleaseGil();
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
  int saved_depth_;
};

// f() run without the interpreter lock, after dropping a budget stop an
// earlier call left on this thread, so that a stop pending afterwards is
// this call's own.
template <class F>
auto run_released(F&& f) {
  budget::take_pending_error();
  std::optional<decltype(f())> out;
  {
    ReleaseGil unlocked;
    out.emplace(std::forward<F>(f)());
  }
  return std::move(*out);
}

namespace detail {
// Called inside a catch block: sets the Python exception for the C++
// exception in flight (panic exception or MemoryError). Never throws.
void set_error_from_current_exception() noexcept;
// Reports the exception in flight during deallocation of `obj` as unraisable.
void report_unraisable_from_current_exception(PyObject* obj) noexcept;
}  // namespace detail

// Object kind: unary, binary, ternary and comparison entries. `f` returns a
// PyResult; the entry returns a new reference or null with the error set.
template <class F>
PyObject* guarded_object(F&& f) noexcept {
  EntryScope scope;
  try {
    PyResult result = std::forward<F>(f)();
    if (result) return result->release();
    std::move(result.error()).restore();
  } catch (...) {
    detail::set_error_from_current_exception();
  }
  return nullptr;
}

// A number kind: `f` returns PyExpected<T>; failure value -1.
template <class T, class F>
T guarded_number(F&& f) noexcept {
  EntryScope scope;
  try {
    PyExpected<T> result = std::forward<F>(f)();
    if (result) return *result;
    std::move(result.error()).restore();
  } catch (...) {
    detail::set_error_from_current_exception();
  }
  return -1;
}

// Status kind (nb_bool).
template <class F>
int guarded_status(F&& f) noexcept {
  return guarded_number<int>(std::forward<F>(f));
}

// Size kind (mp_length, tp_hash).
template <class F>
Py_ssize_t guarded_size(F&& f) noexcept {
  return guarded_number<Py_ssize_t>(std::forward<F>(f));
}

// None kind (deallocation of `obj`): failures are reported through the
// interpreter's unraisable-exception hook with `obj` as context.
template <class F>
void guarded_release(PyObject* obj, F&& f) noexcept {
  EntryScope scope;
  try {
    std::forward<F>(f)();
  } catch (...) {
    detail::report_unraisable_from_current_exception(obj);
  }
}

}  // namespace vantorel::py
