#pragma once
// Turning engine answers into Python containers, and reading the composite
// argument shapes several functions take.
//
// Positions are fixed: in every pair or triple the expression comes first,
// an integer multiplicity second and a list of matrices last; in
// (object, Expr) the given object comes first. Builders create the container
// at its final length and fill it in input order with one new object per
// element; an id never becomes a Python number. Failing to create an element
// object is an internal fault of the call (a panic). All of this needs the
// interpreter lock.
#include <Python.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "frame/error.hpp"
#include "frame/object.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

struct PyUniPoly;
struct PyMultiPoly;

// An expression as results carry it: a strong reference to its ExprPool
// object and the id.
struct ExprHandle {
  Ref pool;
  ExprId id;
};

// ---- results ----------------------------------------------------------------------
// A new Expr for a handle.
Ref expr_to_py_handle(const ExprHandle& h);
// A list of Expr.
PyResult expr_ids_to_pylist(const std::vector<ExprHandle>& items);
// A list with one inner list of Expr per row (Matrix.to_list).
PyResult expr_rows_to_pylist(const std::vector<std::vector<ExprHandle>>& rows);
// A tuple of Expr of one pool.
PyResult expr_ids_to_pytuple(PyObject* pool, const IdList& ids);
// (w, x, y, z) in the given order.
PyResult quaternion_components_to_pytuple(PyObject* pool, const std::array<ExprId, 4>& ids);
// (Expr, Expr).
PyResult expr_pair_to_pytuple(const ExprHandle& first, const ExprHandle& second);
// (UniPoly, int) and (MultiPoly, int): a factor and its multiplicity.
PyResult unipoly_multiplicity_to_pytuple(PyUniPoly value, std::uint64_t multiplicity);
PyResult multipoly_multiplicity_to_pytuple(PyMultiPoly value, std::uint64_t multiplicity);
// (object, Expr).
PyResult expr_result_into_py(Ref object, const ExprHandle& expr);
// The value ids of derivation results, in order, their steps dropped.
IdList derived_values_only(const std::vector<Derivation>& results);

// A new tuple taking over `items` (each must be set).
PyResult tuple_from(std::vector<Ref> items);
// A new list taking over `items` (each must be set).
PyResult list_from(std::vector<Ref> items);
// A new Python int.
Ref count_to_py(std::uint64_t v);

// (Expr, int, list of Matrix): an eigenvalue, its multiplicity and its basis
// vectors. `M` is the binding record of the matrix class.
template <class M>
PyResult expr_int_list_to_pytuple(const ExprHandle& expr, std::uint64_t count,
                                  std::vector<M> matrices) {
  std::vector<Ref> vectors;
  vectors.reserve(matrices.size());
  for (M& m : matrices) vectors.push_back(wrap(std::move(m)));
  PyResult list = list_from(std::move(vectors));
  if (!list) return list;
  std::vector<Ref> items;
  items.push_back(expr_to_py_handle(expr));
  items.push_back(count_to_py(count));
  items.push_back(std::move(*list));
  return tuple_from(std::move(items));
}

// ---- arguments ---------------------------------------------------------------------
// An Expr: its pool (a new reference) and id; the object's borrow ends at
// once. TypeError "'{}' object cannot be converted to 'Expr'" otherwise.
PyExpected<ExprHandle> extract_expr_arg(PyObject* obj);

// An (Expr, Distribution) tuple: TypeError naming PyTuple for anything but
// a tuple, ValueError "expected tuple of length 2, but got tuple of length
// {}" for another length, the type-check TypeError for an item of the wrong
// class. The Distribution comes back as a strong reference, not borrowed.
struct ExprWithDistribution {
  Ref pool;
  ExprId id;
  Ref distribution;
};
PyExpected<ExprWithDistribution> extract_expr_pair_tuple(PyObject* obj);

// `obj` as a strong reference when it is an instance of T's class (or of a
// subclass), without borrowing it; the type-check TypeError otherwise.
template <class T>
PyResult downcast(PyObject* obj) {
  if (!is_instance_of(obj, type_object<T>())) return fail(conversion_error(obj, class_name<T>()));
  return Ref::borrow(obj);
}

}  // namespace vantorel::py
