#pragma once
// The module's exception classes and the raising of core errors as Python
// exceptions.
//
// Every class is created once per process, on its first request, and kept
// until the process ends, so the object the module exports and the class of
// every raised instance are the same. All functions here need the
// interpreter lock.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel::py {

// The exception class with this public name ("DiffError"): qualified name
// "vantorel.Py<Name>", base ValueError for VantorelError, MatrixError for
// EigenError and LinearAlgebraError, VantorelError for the rest; no
// docstring. Borrowed reference; nullptr with the Python error set on
// failure (an unknown name included).
PyObject* exception_class(std::string_view public_name);

// The 47 public names in the order the module body adds them: VectorError
// and QuaternionError (added with the vector-calculus group), then the other
// 45 in their fixed order.
std::span<const std::string_view> exception_class_names();

// Builds an instance of `cls` (borrowed) for a coded error: the class is
// called with the single argument "[{code}] {message}\nRemediation: {rem}",
// or "[{code}] {message}" when `remediation` is empty (nullopt), and the
// attributes code, remediation (str or None) and span (None) are set in this
// order; a failure to set one is ignored. Returns a new reference. A failure
// of the call itself is an internal invariant violation (panics).
PyObject* make_coded_error(PyObject* cls, std::string_view code, std::string_view message,
                           std::optional<std::string_view> remediation);

// Sets `exc` (a new reference, consumed; nullptr passes through with its
// error already set) as the current exception and
// returns nullptr, so an implementation can `return raise(conv(...));`.
PyObject* raise(PyObject* exc);

// VantorelError with the caller's code, message and remediation, always in
// the full form. New reference.
PyObject* raise_vantorel_error(std::string_view code, std::string_view message,
                               std::string_view remediation);

// DepthLimitError "E-DEPTH-001" for a refusal of the depth guard. New reference.
PyObject* depth_limit_to_pyerr(std::uint32_t depth, std::uint32_t limit);

// The DepthLimitError of a panic that carries the depth guard's refusal (an
// engine stopped a recursion before the stack ran out); null for any other
// panic. New reference. Installed as the call path's panic refusal.
PyObject* depth_refusal_of_panic(std::string_view message);

// PoolError with the bare mixed-pools message and no code, remediation or
// span attribute. New reference.
PyObject* pool_mismatch_error();

}  // namespace vantorel::py
