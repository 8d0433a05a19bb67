#pragma once
// The logic functions of the module: the predicate builders And, Or, Not,
// Forall and Exists, the satisfiability check, and the SMT-LIB 2 export.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_and, py_or, py_not, py_forall, py_exists, py_satisfiable, py_to_smtlib;

}  // namespace vantorel::py
