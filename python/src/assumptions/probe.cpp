// A test-only module, `_results_probe`, in the same shared object as
// `vantorel` (so it shares the type objects). The tests load it explicitly
// with importlib.machinery.ExtensionFileLoader("_results_probe", <vantorel's
// shared object>) to reach the result and argument helpers, which have no
// public caller of their own yet.
#include <Python.h>

#include <string>
#include <vector>

#include "assumptions/results.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/pending.hpp"
#include "matrix/py_matrix.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

PyExpected<std::vector<ExprHandle>> handles(PyObject* seq) {
  // Copies any iterable into a private list, so the size and items stay fixed during the loop. The
  // list also keeps alive the items that GetItem only lends.
  Ref fast = Ref::steal(PySequence_List(seq));
  if (!fast) return fail_pending();
  std::vector<ExprHandle> out;
  for (Py_ssize_t i = 0; i < PyList_Size(fast.get()); ++i) {
    auto h = extract_expr_arg(PyList_GetItem(fast.get(), i));
    if (!h) return fail(std::move(h.error()));
    out.push_back(std::move(*h));
  }
  return out;
}

// Returns a borrowed pointer, valid while the argument tuple lives. For a one-item tuple, index 1
// gives 1 <= 1 and so a TypeError instead of a read past the end.
PyExpected<PyObject*> arg(PyObject* args, Py_ssize_t i) {
  if (!PyTuple_Check(args) || PyTuple_Size(args) <= i) return fail(type_error("missing argument"));
  return PyTuple_GetItem(args, i);
}

// as_list([e, ...]) -> [Expr, ...]
PyResult as_list(PyObject* args) {
  auto a = arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto hs = handles(*a);
  if (!hs) return fail(std::move(hs.error()));
  return expr_ids_to_pylist(*hs);
}

// as_rows([[e, ...], ...]) -> [[Expr, ...], ...]
PyResult as_rows(PyObject* args) {
  auto a = arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  // `rows` must outlive the loop: it owns the row objects that are lent to handles() below. Rows
  // may differ in length, and the first bad one ends the call.
  Ref rows = Ref::steal(PySequence_List(*a));
  if (!rows) return fail_pending();
  std::vector<std::vector<ExprHandle>> out;
  for (Py_ssize_t i = 0; i < PyList_Size(rows.get()); ++i) {
    auto hs = handles(PyList_GetItem(rows.get(), i));
    if (!hs) return fail(std::move(hs.error()));
    out.push_back(std::move(*hs));
  }
  return expr_rows_to_pylist(out);
}

// as_tuple([e, ...]) -> (Expr, ...): all of the first one's pool
PyResult as_tuple(PyObject* args) {
  auto a = arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto hs = handles(*a);
  if (!hs) return fail(std::move(hs.error()));
  // Both builders below take the pool from front(), which needs at least one element.
  if (hs->empty()) return fail(value_error("at least one expression"));
  IdList ids;
  for (const auto& h : *hs) ids.push_back(h.id);
  // Exactly four expressions go through the quaternion builder, any other count through the
  // general one; both yield a flat tuple in input order.
  if (hs->size() == 4) {
    return quaternion_components_to_pytuple(hs->front().pool.get(), {ids[0], ids[1], ids[2], ids[3]});
  }
  return expr_ids_to_pytuple(hs->front().pool.get(), ids);
}

// pair(a, b) -> (Expr, Expr)
PyResult pair(PyObject* args) {
  // The argument tuple itself serves as the sequence, so items are converted before they are
  // counted: pair(a) with a valid a fails on the count, while a non-expression fails on its type
  // first.
  auto hs = handles(args);
  if (!hs) return fail(std::move(hs.error()));
  if (hs->size() != 2) return fail(value_error("two expressions"));
  return expr_pair_to_pytuple((*hs)[0], (*hs)[1]);
}

// with_object(obj, e) -> (obj, Expr)
PyResult with_object(PyObject* args) {
  auto o = arg(args, 0);
  if (!o) return fail(std::move(o.error()));
  auto e = arg(args, 1);
  if (!e) return fail(std::move(e.error()));
  auto h = extract_expr_arg(*e);
  if (!h) return fail(std::move(h.error()));
  // arg() only lends the object, so a new reference is taken for the result tuple, which will own
  // it.
  return expr_result_into_py(Ref::borrow(*o), *h);
}

// factor(poly, m) -> (UniPoly or MultiPoly, int): a copy of the factor
PyResult factor(PyObject* args) {
  auto p = arg(args, 0);
  if (!p) return fail(std::move(p.error()));
  auto m = arg(args, 1);
  if (!m) return fail(std::move(m.error()));
  const unsigned long long k = PyLong_AsUnsignedLongLong(*m);
  // The converter signals failure with the largest unsigned value, which is also a legal
  // multiplicity, so only the pending error tells them apart. A negative m ends here with an
  // OverflowError.
  if (PyErr_Occurred()) return fail_pending();
  // Subclasses of UniPoly take this branch too. Anything else is tried as a MultiPoly, so an
  // object of neither class gets the MultiPoly type error.
  if (is_instance_of(*p, type_object<PyUniPoly>())) {
    auto u = extract_ref<PyUniPoly>(*p);
    if (!u) return fail(std::move(u.error()));
    return unipoly_multiplicity_to_pytuple(PyUniPoly{(*u)->poly}, k);
  }
  auto mp = extract_ref<PyMultiPoly>(*p);
  if (!mp) return fail(std::move(mp.error()));
  // The polynomial is copied and the pool reference cloned, so the returned factor does not share
  // the argument's record.
  return multipoly_multiplicity_to_pytuple(PyMultiPoly{(*mp)->poly, (*mp)->pool.clone()}, k);
}

// eigen(e, count, n) -> (Expr, int, [Matrix] * n)
PyResult eigen(PyObject* args) {
  auto e = arg(args, 0);
  if (!e) return fail(std::move(e.error()));
  auto h = extract_expr_arg(*e);
  if (!h) return fail(std::move(h.error()));
  const long long count = PyLong_AsLongLong(PyTuple_GetItem(args, 1));
  const long long n = PyLong_AsLongLong(PyTuple_GetItem(args, 2));
  if (PyErr_Occurred()) return fail_pending();
  // The list holds n default-constructed matrices; n = 0 gives an empty list as the third item,
  // not a shorter tuple.
  return expr_int_list_to_pytuple(*h, static_cast<std::uint64_t>(count),
                                  std::vector<PyMatrix>(static_cast<std::size_t>(n)));
}

// values_only([DerivedResult, ...]) -> [Expr, ...]
PyResult values_only(PyObject* args) {
  auto a = arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  Ref items = Ref::steal(PySequence_List(*a));
  if (!items) return fail_pending();
  std::vector<Derivation> ds;
  Ref pool;
  for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
    auto r = extract_ref<PyDerivedResult>(PyList_GetItem(items.get(), i));
    if (!r) return fail(std::move(r.error()));
    // Copied out because the borrow `r` ends with this iteration, while derived_values_only needs
    // all derivations together.
    ds.push_back((*r)->core_derivation);
    pool = (*r)->pool.clone();
  }
  std::vector<ExprHandle> out;
  // The derivations yield bare ids, so the pool is attached again here. For an empty input the
  // loop does not run and the unset `pool` is never cloned.
  for (ExprId id : derived_values_only(ds)) out.push_back(ExprHandle{pool.clone(), id});
  return expr_ids_to_pylist(out);
}

// variate(t) -> (Expr, Distribution)
PyResult variate(PyObject* args) {
  auto a = arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto v = extract_expr_pair_tuple(*a);
  if (!v) return fail(std::move(v.error()));
  std::vector<Ref> out;
  out.push_back(expr_to_py(v->pool.get(), v->id));
  // The distribution is already a strong reference, so it is moved into the tuple without being
  // wrapped again.
  out.push_back(std::move(v->distribution));
  return tuple_from(std::move(out));
}

// expr_arg(obj) -> (pool, Expr)
PyResult expr_arg(PyObject* args) {
  auto a = arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto h = extract_expr_arg(*a);
  if (!h) return fail(std::move(h.error()));
  std::vector<Ref> out;
  // Cloned, not moved: the next line still reads the handle's pool to build the Expr.
  out.push_back(h->pool.clone());
  out.push_back(expr_to_py_handle(*h));
  return tuple_from(std::move(out));
}

// Gives each helper its own function with the signature the method table needs. F is a template
// argument because a C function pointer has no room for captured state.
template <PyResult (*F)(PyObject*)>
PyObject* entry(PyObject*, PyObject* args) {
  return guarded_object([&] { return F(args); });
}

// METH_VARARGS passes the positional arguments as one tuple, which arg() indexes and pair()
// consumes whole. The interpreter keeps pointers into this table, so it must have static lifetime,
// and the null row ends it.
PyMethodDef g_methods[] = {
    {"as_list", &entry<as_list>, METH_VARARGS, nullptr},
    {"as_rows", &entry<as_rows>, METH_VARARGS, nullptr},
    {"as_tuple", &entry<as_tuple>, METH_VARARGS, nullptr},
    {"pair", &entry<pair>, METH_VARARGS, nullptr},
    {"with_object", &entry<with_object>, METH_VARARGS, nullptr},
    {"factor", &entry<factor>, METH_VARARGS, nullptr},
    {"eigen", &entry<eigen>, METH_VARARGS, nullptr},
    {"values_only", &entry<values_only>, METH_VARARGS, nullptr},
    {"variate", &entry<variate>, METH_VARARGS, nullptr},
    {"expr_arg", &entry<expr_arg>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 means the module keeps no per-module state and does not support sub-interpreters.
PyModuleDef g_probe_def = {
    PyModuleDef_HEAD_INIT, "_results_probe", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantorel::py

// The import system looks up "PyInit_" followed by the module name; with the name's own leading
// underscore that gives two in a row.
PyMODINIT_FUNC PyInit__results_probe() { return PyModule_Create(&vantorel::py::g_probe_def); }
