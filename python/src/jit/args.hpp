#pragma once
// Argument readers of the compilation bindings: input symbol lists, float
// sequences, unsigned counts and float64 buffers.
#include <Python.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py::jitargs {

// Slot i as a list (or list subclass) of symbols of the pool object
// `pool_obj`: TypeError naming the parameter for anything but a list or for
// an element that is not an Expr; PoolError for an Expr of another pool;
// ValueError for an element that is not a symbol (inputs bind symbols only,
// in native code and in the interpreter alike), named by `who`.
PyExpected<IdList> input_symbols(const Args& args, std::size_t i, PyObject* pool_obj,
                                 const ExprPool& pool, std::string_view who);

// The elements of a sequence (not a str) as doubles, through each element's
// float conversion. Errors are the interpreter's (TypeError mostly).
PyExpected<std::vector<double>> float_sequence(PyObject* obj);


// A float64 buffer held for the lifetime of the object (released with the
// interpreter lock held, when the object goes).
class F64Buffer {
 public:
  // TypeError when the object exposes no buffer or its items are not
  // native-order doubles.
  static PyExpected<F64Buffer> acquire(PyObject* obj);
  F64Buffer(F64Buffer&& other) noexcept;
  F64Buffer& operator=(F64Buffer&&) = delete;
  ~F64Buffer();

  std::size_t items() const { return static_cast<std::size_t>(view_->len) / sizeof(double); }
  bool c_contiguous() const;
  // Writes all items from `src` in row-major order; fails on a read-only buffer.
  PyExpected<void> write(const double* src);
  // The items themselves when the buffer is writable and C-contiguous (so
  // results may go there directly), else null.
  double* direct_output() const;
  // The items of a C-contiguous buffer, in place (read them only while the
  // buffer is held).
  const double* contiguous_items() const { return static_cast<const double*>(view_->buf); }

 private:
  F64Buffer() = default;
  // On the heap: exporters may point the view's shape and strides into the
  // view itself (array.array, bytes), so it must never move.
  std::unique_ptr<Py_buffer> view_ = std::make_unique<Py_buffer>();
  bool held_ = false;
};

}  // namespace vantorel::py::jitargs
