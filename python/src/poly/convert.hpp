#pragma once
// Argument extraction and result building shared by the polynomial classes.
#include <Python.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/common/bignum.hpp"
#include "core/poly/errors.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/object.hpp"

namespace vantorel::py::polyconv {

// A shared borrow of the core pool of an ExprPool object.
PyExpected<Shared<PyExprPool>> pool_of(PyObject* pool_object);

// Exact Python ints of any size (through base 16, which the interpreter's
// limit on decimal digits does not apply to).
PyResult int_to_py(const BigInt& value);
PyResult u64_to_py(std::uint64_t value);
PyResult text_to_py(std::string_view text);
PyResult bool_to_py(bool value);

// The coded exceptions of the two error families; a composite modulus,
// which has no code of its own, is a plain ValueError.
PyErrValue conversion_error(const PolyConversionError& e);
PyErrValue factor_error(const FactorError& e);

}  // namespace vantorel::py::polyconv
