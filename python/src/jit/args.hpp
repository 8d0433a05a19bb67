#pragma once
// The argument reader of the compilation bindings: the input symbol list
// (the generic readers, float sequences and float64 buffers among them, are
// in the argument kit, convert/arguments.hpp).
#include <Python.h>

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

}  // namespace vantorel::py::jitargs
