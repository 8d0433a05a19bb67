#pragma once
// The argument kit: how every binding reads its arguments from Python.
//
// One rule per kind of argument, each with one message, so a str given for a
// list or an Expr of another pool is refused in the same words by every
// function. A conversion failure is reported as the binder reports it, inside
// "argument '<name>': ..." naming the parameter; the pool check raises the
// bare PoolError and the depth check DepthLimitError with its catalogue code.
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/ref.hpp"

namespace vantorel {
class ExprPool;
struct DepthLimitError;
}

namespace vantorel::py {

// ---- numbers and flags ------------------------------------------------------------
// The interpreter's float conversion (float, int, __float__, __index__).
PyExpected<double> float_arg(const Args& args, std::size_t i);
// An int (or __index__) that fits 32 unsigned bits; OverflowError "out of
// range integral type conversion attempted" beyond.
PyExpected<std::uint32_t> u32_arg(const Args& args, std::size_t i);
// None, or u32_arg.
PyExpected<std::optional<std::uint32_t>> optional_u32_arg(const Args& args, std::size_t i);
// An int (or __index__) that fits 64 unsigned bits; the interpreter's
// OverflowError for a negative or too large one.
PyExpected<std::uint64_t> u64_arg(const Args& args, std::size_t i);
// None, or u64_arg.
PyExpected<std::optional<std::uint64_t>> optional_u64_arg(const Args& args, std::size_t i);
// An int (or __index__) that fits 64 signed bits; the interpreter's
// OverflowError beyond.
PyExpected<std::int64_t> i64_arg(const Args& args, std::size_t i);
// Any int of any size (py_int_to_integer's rule).
PyExpected<BigInt> integer_arg(const Args& args, std::size_t i);
// None, or a bool (bool_arg's rule: a Python bool or numpy's bool_).
PyExpected<std::optional<bool>> optional_bool_arg(const Args& args, std::size_t i);

// ---- texts and containers -----------------------------------------------------------
// A str (borrowed), refused naming "PyString" otherwise.
PyExpected<PyObject*> str_arg(const Args& args, std::size_t i);
// The UTF-8 text of a str argument, valid while the argument lives.
PyExpected<std::string_view> text_arg(const Args& args, std::size_t i);
// A dict or an instance of a dict subclass (borrowed).
PyExpected<PyObject*> dict_arg(const Args& args, std::size_t i);

// MemoryError with a message when n items of `item_bytes` each could not be
// held in the machine's memory (checked before a lazy sequence is walked).
PyExpected<void> check_sequence_fits(Py_ssize_t n, std::size_t item_bytes);
// The items of a list argument: any sequence but a str. A str is refused
// with TypeError "Can't extract `str` to `Vec`", any other non-sequence with
// "'<type>' object cannot be converted to 'Sequence'".
PyExpected<std::vector<Ref>> sequence_items(PyObject* seq);
// The same, the error naming the parameter.
PyExpected<std::vector<Ref>> sequence_arg(const Args& args, std::size_t i);
// The elements of a sequence (not a str) as doubles, through each element's
// float conversion. Errors are the interpreter's (TypeError mostly).
PyExpected<std::vector<double>> float_sequence(PyObject* obj);

// ---- buffers ------------------------------------------------------------------------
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

// ---- depth -------------------------------------------------------------------------
// DepthLimitError (E-DEPTH-001) for a depth refusal of the pool.
PyErrValue depth_error(const DepthLimitError& e);
// DepthLimitError when `id` is nested too deep to recurse over.
PyExpected<void> check_depth(const ExprPool& pool, ExprId id);
// Whether a panic's message is the pool's depth refusal (an engine met a
// node deeper than it may recurse over).
bool is_depth_refusal(std::string_view message);

}  // namespace vantorel::py
