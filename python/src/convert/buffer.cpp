// The float64 buffers and float sequences of the argument kit.
#include <bit>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "convert/arguments.hpp"
#include "errors/exceptions.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

PyExpected<std::vector<double>> float_sequence(PyObject* obj) {
  // The str test comes first because a str is itself a sequence. Errors leave here without a
  // parameter name, as no index is known.
  if (PyUnicode_Check(obj)) return fail(conversion_error(obj, "Sequence"));
  if (!PySequence_Check(obj)) return fail(conversion_error(obj, "Sequence"));
  const Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) return fail_pending();
  if (auto ok = check_sequence_fits(n, sizeof(double)); !ok) return fail(std::move(ok.error()));
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  const bool is_list = PyList_Check(obj);
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref owned;
    PyObject* item;
    if (is_list) {
      item = PyList_GetItem(obj, k);  // borrowed
    } else {
      // `owned` holds the new reference until the conversion below is done; `item` alone would not
      // keep the object alive.
      owned = Ref::steal(PySequence_GetItem(obj, k));
      item = owned.get();
    }
    if (!item) return fail_pending();
    const double v = PyFloat_AsDouble(item);
    if (v == -1.0 && PyErr_Occurred()) return fail_pending();
    out.push_back(v);
  }
  return out;
}

namespace {

// Native-order doubles: "d" with or without a native-order prefix.
bool is_native_double(const char* format) {
  // In the buffer protocol a null format means unsigned bytes, so it is refused.
  if (!format) return false;
  std::string_view f(format);
  if (f == "d" || f == "@d" || f == "=d") return true;
  return std::endian::native == std::endian::little ? f == "<d" : f == ">d";
}

}  // namespace

PyExpected<F64Buffer> F64Buffer::acquire(PyObject* obj) {
  F64Buffer b;
  if (PyObject_GetBuffer(obj, b.view_.get(), PyBUF_FULL_RO) != 0) return fail_pending();
  // Set only after the exporter granted the view, so a failed request is never released, and
  // before the format check, so that a refusal there releases the view through the destructor.
  b.held_ = true;
  const Py_buffer& v = *b.view_;
  // The item size alone would let 64-bit integers through, as they are eight bytes wide too.
  if (v.itemsize != static_cast<Py_ssize_t>(sizeof(double)) || !is_native_double(v.format)) {
    return fail(type_error(fmt::format("expected a buffer of float64 values (format 'd'), got format '{}'",
                                       v.format ? v.format : "B")));
  }
  return b;
}

// Only the pointer moves; the Py_buffer keeps its address. Clearing other.held_ leaves a single
// owner to release the view, and the moved-from object, whose view_ is null, may only be
// destroyed.
F64Buffer::F64Buffer(F64Buffer&& other) noexcept
    : view_(std::move(other.view_)), held_(std::exchange(other.held_, false)) {}

F64Buffer::~F64Buffer() {
  if (held_) PyBuffer_Release(view_.get());
}

bool F64Buffer::c_contiguous() const { return PyBuffer_IsContiguous(view_.get(), 'C') != 0; }

double* F64Buffer::direct_output() const {
  // On null, a caller can gather its results in row-major order and hand them to write().
  if (view_->readonly || !c_contiguous()) return nullptr;
  return static_cast<double*>(view_->buf);
}

PyExpected<void> F64Buffer::write(const double* src) {
  if (view_->readonly) return fail(type_error("the buffer is read-only"));
  // Reads view_->len bytes, so `src` must hold items() doubles: 48 bytes for a 2 by 3 buffer. The
  // strides decide where each item lands.
  if (PyBuffer_FromContiguous(view_.get(), src, view_->len, 'C') != 0) return fail_pending();
  return {};
}

}  // namespace vantorel::py
