/*
 * Converts engine results into Python tuples and lists, and unpacks expression arguments into
 * owned handles. The container builders gather owned references in a vector and pass it to
 * tuple_from or list_from, which both end in filled. An element that could not be created
 * therefore travels as an empty reference until filled panics on it, while bad arguments come back
 * as ordinary Python errors.
 */
#include "assumptions/results.hpp"

#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/pending.hpp"
#include "poly/poly_classes.hpp"
#include "prob/py_prob.hpp"

namespace vantorel::py {

namespace {

// Filling a container the builder just made cannot fail; a missing item is
// an element whose creation failed, which the builders treat as a fault.
Ref filled(PyObject* container, std::vector<Ref>& items, int (*set)(PyObject*, Py_ssize_t, PyObject*)) {
  // `container` arrives as a new reference, possibly null when its creation failed, and is owned
  // from here on.
  Ref out = Ref::steal(container);
  if (!out) panic("failed to create a result container");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) panic("failed to create a result element");
    set(out.get(), static_cast<Py_ssize_t>(i), items[i].release());  // steals
  }
  return out;
}

}  // namespace

// Takes the vector by value because filled empties its references one by one. An empty vector
// gives an empty tuple.
PyResult tuple_from(std::vector<Ref> items) {
  return filled(PyTuple_New(static_cast<Py_ssize_t>(items.size())), items, &PyTuple_SetItem);
}

PyResult list_from(std::vector<Ref> items) {
  return filled(PyList_New(static_cast<Py_ssize_t>(items.size())), items, &PyList_SetItem);
}

// The unsigned conversion keeps counts of 2^63 and above positive.
Ref count_to_py(std::uint64_t v) {
  Ref r = Ref::steal(PyLong_FromUnsignedLongLong(v));
  if (!r) panic("failed to create a result element");
  return r;
}

Ref expr_to_py_handle(const ExprHandle& h) { return expr_to_py(h.pool.get(), h.id); }

// Each handle brings its own pool, so one list may mix pools; expr_ids_to_pytuple instead applies
// one pool to all its ids.
PyResult expr_ids_to_pylist(const std::vector<ExprHandle>& items) {
  std::vector<Ref> out;
  out.reserve(items.size());
  for (const ExprHandle& h : items) out.push_back(expr_to_py_handle(h));
  return list_from(std::move(out));
}

PyResult expr_rows_to_pylist(const std::vector<std::vector<ExprHandle>>& rows) {
  std::vector<Ref> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    PyResult r = expr_ids_to_pylist(row);
    // The inner lists built so far are released with `out`.
    if (!r) return r;
    out.push_back(std::move(*r));
  }
  return list_from(std::move(out));
}

PyResult expr_ids_to_pytuple(PyObject* pool, const IdList& ids) {
  std::vector<Ref> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(expr_to_py(pool, id));
  return tuple_from(std::move(out));
}

// The array type fixes the length at four; the order is passed on unchanged.
PyResult quaternion_components_to_pytuple(PyObject* pool, const std::array<ExprId, 4>& ids) {
  return expr_ids_to_pytuple(pool, IdList(ids.begin(), ids.end()));
}

PyResult expr_pair_to_pytuple(const ExprHandle& first, const ExprHandle& second) {
  std::vector<Ref> out;
  out.push_back(expr_to_py_handle(first));
  out.push_back(expr_to_py_handle(second));
  return tuple_from(std::move(out));
}

namespace {

// Shared by both polynomial classes: wrap turns the binding record into its Python object, and the
// factor goes before its multiplicity.
template <class T>
PyResult record_multiplicity(T value, std::uint64_t multiplicity) {
  std::vector<Ref> out;
  out.push_back(wrap(std::move(value)));
  out.push_back(count_to_py(multiplicity));
  return tuple_from(std::move(out));
}

}  // namespace

PyResult unipoly_multiplicity_to_pytuple(PyUniPoly value, std::uint64_t multiplicity) {
  return record_multiplicity(std::move(value), multiplicity);
}

PyResult multipoly_multiplicity_to_pytuple(PyMultiPoly value, std::uint64_t multiplicity) {
  return record_multiplicity(std::move(value), multiplicity);
}

PyResult expr_result_into_py(Ref object, const ExprHandle& expr) {
  std::vector<Ref> out;
  out.push_back(std::move(object));
  out.push_back(expr_to_py_handle(expr));
  return tuple_from(std::move(out));
}

// The ids come back without a pool, so the caller must know which pool they belong to before
// making Expr objects from them.
IdList derived_values_only(const std::vector<Derivation>& results) {
  IdList out;
  out.reserve(results.size());
  for (const Derivation& d : results) out.push_back(d.value);
  return out;
}

// The handle owns a pool reference of its own, so it stays usable after `obj` is gone.
PyExpected<ExprHandle> extract_expr_arg(PyObject* obj) {
  auto e = extract_ref<PyExpr>(obj);
  if (!e) return fail(std::move(e.error()));
  return ExprHandle{(*e)->pool.clone(), (*e)->id};  // the borrow ends with `e`
}

PyExpected<ExprWithDistribution> extract_expr_pair_tuple(PyObject* obj) {
  if (!PyTuple_Check(obj)) return fail(conversion_error(obj, "PyTuple"));
  const Py_ssize_t n = PyTuple_Size(obj);
  // Length is checked before the items, so a three-item tuple of wrong types reports its length.
  // This also makes the reads at 0 and 1 valid.
  if (n != 2) {
    return fail(value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", n)));
  }
  auto e = extract_expr_arg(PyTuple_GetItem(obj, 0));
  if (!e) return fail(std::move(e.error()));
  // Only the class is checked and a new reference taken, so the distribution outlives the tuple it
  // came from.
  PyResult d = downcast<PyDistribution>(PyTuple_GetItem(obj, 1));
  if (!d) return fail(std::move(d.error()));
  return ExprWithDistribution{std::move(e->pool), e->id, std::move(*d)};
}

}  // namespace vantorel::py
