#pragma once
// The exception classes as the frame uses them. TEMPORARY: until the
// module's errors library (errors/exceptions.hpp) is on main, a local stub
// (exceptions_stub.cpp) stands in behind the same functions; this header
// then only includes that library's header.
#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel::py {
namespace stub {
PyObject* exception_class(std::string_view public_name);
std::span<const std::string_view> exception_class_names();
PyObject* depth_limit_to_pyerr(std::uint32_t depth, std::uint32_t limit);
PyObject* pool_mismatch_error();
}  // namespace stub

using stub::depth_limit_to_pyerr;
using stub::exception_class;
using stub::exception_class_names;
using stub::pool_mismatch_error;

}  // namespace vantorel::py
