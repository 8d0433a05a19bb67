#pragma once
// limit(expr, var, point, dir=None): a DerivedResult with the limit record;
// multilimit(f, x, y, a, b): the two-variable limit as a status dict.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_limit, py_multilimit;

}  // namespace vantorel::py
