#pragma once
// Argument extraction and result building shared by the polynomial classes.
#include <Python.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "classes/expr_pool.hpp"
#include "core/common/bignum.hpp"
#include "core/poly/errors.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/object.hpp"

namespace vantorel::py::polyconv {

// A shared borrow of the core pool of an ExprPool object.
PyExpected<Shared<PyExprPool>> pool_of(PyObject* pool_object);

// The PoolError of the pool rule.
PyErrValue pool_mismatch();

// The sequence in slot i as a list of items: a str is refused with
// "Can't extract `str` to `Vec`", a non-sequence by naming "Sequence".
PyExpected<std::vector<Ref>> sequence_items(const Args& args, std::size_t i);

// The ids of the sequence of Expr in slot i, each of the pool `pool_object`
// (PoolError otherwise); a str or a non-sequence is refused as above.
PyExpected<IdList> expr_ids(const Args& args, std::size_t i, PyObject* pool_object);

// DepthLimitError when `id` is too deep to recurse over.
PyExpected<void> check_depth(const ExprPool& pool, ExprId id);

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
