#pragma once
// Hooks for the Python tests of the call path and object lifecycle, added
// (outside __all__) only when VANTOREL_TEST_HOOKS is set at import.
#include <Python.h>

#include "frame/error.hpp"

namespace vantorel::py {

PyExpected<void> add_test_hooks(PyObject* module);

}  // namespace vantorel::py
