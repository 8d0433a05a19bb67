#pragma once
// What the differential-equation bindings share: reading Expr arguments of
// the pool of the call.
#include <Python.h>

#include <string_view>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "convert/convert.hpp"
#include "frame/object.hpp"

namespace vantorel::py::odebind {

// The pool object of the Expr in slot i; TypeError naming the slot otherwise.
inline PyExpected<PyObject*> pool_of_expr_arg(const Args& args, std::size_t i) {
  auto e = extract_ref<PyExpr>(args, i);
  if (!e) return fail(std::move(e.error()));
  return (*e)->pool.get();
}

// The id of the Expr in slot i, which must belong to `pool_obj`.
inline PyExpected<ExprId> expr_of_pool(const Args& args, std::size_t i, PyObject* pool_obj) {
  auto e = extract_ref<PyExpr>(args, i);
  if (!e) return fail(std::move(e.error()));
  if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
  return (*e)->id;
}

inline PyResult text_to_py(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// `op(value, pool object)` on the value of a frozen binding record.
template <class T, class Op>
PyResult with_value(PyObject* self, Op op) {
  auto v = extract_ref<T>(self);
  if (!v) return fail(std::move(v.error()));
  return op(**v, (*v)->pool.get());
}

}  // namespace vantorel::py::odebind
