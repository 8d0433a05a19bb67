#pragma once
// What the chart methods and the 3-vector functions share: reading a
// 3-vector argument, wrapping a triple of ids, raising a VectorError.
#include <Python.h>

#include <string_view>
#include <vector>

#include "core/vector/vector.hpp"
#include "frame/error.hpp"
#include "frame/ref.hpp"

namespace vantorel::py::vec {

// The pool object of the first Expr or DerivedResult among the items, or null.
PyObject* first_pool(const std::vector<Ref>& items);
// TypeError "{label} takes exactly 3 components, got {n}" unless there are three.
PyExpected<void> check_three(const std::vector<Ref>& items, std::string_view label);
// The three items as ids of `pool_obj` (plain numbers are interned there).
PyExpected<Vec3> coerce_three(PyObject* pool_obj, const std::vector<Ref>& items);
// A tuple of three Expr objects.
PyResult triple_to_py(PyObject* pool_obj, const Vec3& ids);
PyErrValue vector_error(const VectorError& e);

}  // namespace vantorel::py::vec
