#pragma once
// The real-algebra functions of the module: decide, the two CAD steps
// cad_project and cad_lift, and routh_hurwitz.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_decide, py_cad_project, py_cad_lift, py_routh_hurwitz;

}  // namespace vantorel::py
