#include "frame/call.hpp"

#include <stdexcept>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "core/common/panic.hpp"

namespace vantorel::py {
namespace {

thread_local int t_entry_depth = 0;

// Reference changes queued by threads without the interpreter lock.
struct DeferredReferences {
  std::mutex mutex;
  std::vector<PyObject*> increfs;
  std::vector<PyObject*> decrefs;
  std::atomic<bool> pending{false};
};

DeferredReferences& deferred() {
  static DeferredReferences* d = new DeferredReferences();  // never destroyed: used at thread exit
  return *d;
}

constexpr const char* kGenericPanic = "vantorel: internal error without a message";

}  // namespace

EntryScope::EntryScope() {
  // A stop an earlier call parked on this thread and nobody took is not the
  // business of a new call from Python: left in place, the first check that
  // reads it would end this call with the earlier call's budget error. At
  // depth 0 no engine is running on this thread, so nothing of its is lost.
  if (t_entry_depth++ == 0) {
    if (auto& trip = budget::trip_slot()) trip.reset();
  }
  apply_deferred_references();
}

EntryScope::~EntryScope() { --t_entry_depth; }

bool in_entry() { return t_entry_depth > 0; }

void defer_incref(PyObject* obj) {
  auto& d = deferred();
  std::lock_guard lock(d.mutex);
  d.increfs.push_back(obj);
  d.pending.store(true, std::memory_order_release);
}

void defer_decref(PyObject* obj) {
  auto& d = deferred();
  std::lock_guard lock(d.mutex);
  d.decrefs.push_back(obj);
  d.pending.store(true, std::memory_order_release);
}

void decref_anywhere(PyObject* obj) {
  if (!obj) return;
  if (in_entry()) {
    Py_DECREF(obj);
  } else {
    defer_decref(obj);
  }
}

void apply_deferred_references() {
  auto& d = deferred();
  if (!d.pending.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> inc, dec;
  {
    std::lock_guard lock(d.mutex);
    inc.swap(d.increfs);
    dec.swap(d.decrefs);
    d.pending.store(false, std::memory_order_relaxed);
  }
  for (PyObject* o : inc) Py_INCREF(o);
  // Decrefs may run destructors that defer again; those are applied later.
  for (PyObject* o : dec) Py_DECREF(o);
}

ReleaseGil::ReleaseGil() : saved_depth_(t_entry_depth) {
  t_entry_depth = 0;
  state_ = PyEval_SaveThread();
}

ReleaseGil::~ReleaseGil() {
  PyEval_RestoreThread(state_);
  t_entry_depth = saved_depth_;
  apply_deferred_references();
}

namespace detail {

namespace {
[[noreturn]] void uncaught_at_boundary() noexcept {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::abort();
}

// Sets the Python error for the C++ exception in flight.
void translate_current() {
  try {
    throw;
  } catch (const Panic& p) {
    if (PyObject* refusal = panic_refusal(p.message())) {
      PyErrValue::from_instance(refusal).restore();
    } else {
      raise_panic(p.message());
    }
  } catch (const budget::AllocationRefused& refused) {
    if (PyObject* stop = stop_refusal(refused.stop())) {
      PyErrValue::from_instance(stop).restore();
    } else {
      PyErr_SetString(PyExc_MemoryError, refused.what());
    }
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError,
                    "out of memory: the system refused an allocation; lower the size of the problem or "
                    "raise the process's memory limit");
  } catch (const std::length_error&) {
    // A size no container can hold (a sequence of 10**18 items): the
    // caller's request, not a fault of the engine.
    PyErr_SetString(PyExc_OverflowError, "the sequence is too large to allocate");
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic(kGenericPanic);
  }
}
}  // namespace

void set_error_from_current_exception() noexcept {
  try {
    translate_current();
  } catch (...) {
    uncaught_at_boundary();
  }
}

void report_unraisable_from_current_exception(PyObject* obj) noexcept {
  try {
    translate_current();
    PyErr_WriteUnraisable(obj);
  } catch (...) {
    uncaught_at_boundary();
  }
}

}  // namespace detail
}  // namespace vantorel::py
