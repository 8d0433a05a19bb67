#pragma once
// Slot bodies of classes whose engines have not landed: each raises
// NotImplementedError("<Class>.<slot> is not implemented yet"). They make the
// type objects complete now (a class with a comparison slot and no hash is
// unhashable, a class with a length is false when empty, and so on) so that
// plugging in an engine only replaces a body.
#include <Python.h>

#include <fmt/format.h>

#include "frame/members.hpp"
#include "frame/object.hpp"

namespace vantorel::py::pending {

inline constexpr char kRepr[] = "__repr__";
inline constexpr char kStr[] = "__str__";
inline constexpr char kNeg[] = "__neg__";
inline constexpr char kIter[] = "__iter__";
inline constexpr char kAdd[] = "__add__";
inline constexpr char kSub[] = "__sub__";
inline constexpr char kMul[] = "__mul__";
inline constexpr char kDiv[] = "__truediv__";
inline constexpr char kFloorDiv[] = "__floordiv__";
inline constexpr char kMod[] = "__mod__";
inline constexpr char kMatMul[] = "__matmul__";
inline constexpr char kGetItem[] = "__getitem__";

template <class T>
PyErrValue missing(const char* slot) {
  return not_implemented(fmt::format("{}.{}", class_name<T>(), slot));
}

template <class T, const char* Slot>
PyResult unary(PyObject*) {
  return fail(missing<T>(Slot));
}
template <class T, const char* Slot>
PyResult binary(PyObject*, PyObject*) {
  return fail(missing<T>(Slot));
}
template <class T>
PyResult power(PyObject*, PyObject*, PyObject*) {
  return fail(missing<T>("__pow__"));
}
template <class T>
PyResult call(PyObject*, PyObject*, PyObject*) {
  return fail(missing<T>("__call__"));
}
template <class T>
PyResult compare(PyObject*, PyObject*, int) {
  return fail(missing<T>("__eq__"));
}
template <class T>
PyExpected<int> truth(PyObject*) {
  return fail(missing<T>("__bool__"));
}
template <class T>
PyExpected<Py_ssize_t> length(PyObject*) {
  return fail(missing<T>("__len__"));
}

// The slot sets the member tables ask for.
template <class T>
constexpr SlotTable repr_only() {
  return SlotTable{.repr = &unary<T, kRepr>};
}
template <class T>
constexpr SlotTable repr_and_str() {
  return SlotTable{.repr = &unary<T, kRepr>, .str = &unary<T, kStr>};
}

}  // namespace vantorel::py::pending
