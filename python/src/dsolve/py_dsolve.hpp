#pragma once
// dsolve: one scalar ODE in closed form, as a list of solution dicts.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_dsolve;

}  // namespace vantorel::py
