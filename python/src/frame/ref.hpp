#pragma once
// Owned references to Python objects.
//
// A Ref holds one strong reference and drops it when it goes away, so every
// path out of a call (return, error, panic) releases what the call took.
// Creating, copying out of and destroying a non-empty Ref needs the
// interpreter lock.
#include <Python.h>

#include <utility>

namespace vantorel::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (may be null, e.g. a failed API call).
  static Ref steal(PyObject* obj) { return Ref(obj); }
  // Takes a new reference to a borrowed object.
  static Ref borrow(PyObject* obj) {
    Py_XINCREF(obj);
    return Ref(obj);
  }
  static Ref none() { return borrow(Py_None); }

  Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(obj_);
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(obj_); }

  PyObject* get() const { return obj_; }
  // Hands the reference to the caller (the interpreter, usually).
  PyObject* release() { return std::exchange(obj_, nullptr); }
  Ref clone() const { return borrow(obj_); }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  explicit Ref(PyObject* obj) : obj_(obj) {}
  PyObject* obj_ = nullptr;
};

}  // namespace vantorel::py
