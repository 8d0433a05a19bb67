#pragma once
// Small argument readers of the evaluation functions. A conversion failure
// is reported as the binder reports it, naming the parameter.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// The interpreter's float conversion (float, int, __float__, __index__).
PyExpected<double> float_arg(const Args& args, std::size_t i);
// An int (or __index__) that fits 32 unsigned bits.
PyExpected<std::uint32_t> u32_arg(const Args& args, std::size_t i);
// None, or u32_arg.
PyExpected<std::optional<std::uint32_t>> optional_u32_arg(const Args& args, std::size_t i);
// A dict or an instance of a dict subclass (borrowed).
PyExpected<PyObject*> dict_arg(const Args& args, std::size_t i);
// A str (borrowed).
PyExpected<PyObject*> str_arg(const Args& args, std::size_t i);

}  // namespace vantorel::py
