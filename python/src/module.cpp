// The extension module vantorel.
//
// TEMPORARY minimal surface: ExprPool (symbol, integer, add, mul, pow, func)
// and Expr with str(), enough to build and print expressions. The full
// module frame (function table, classes, exceptions) replaces this file.
#include <Python.h>

#include <memory>
#include <string>

#include "core/common/panic.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"

namespace {

using vantorel::ExprId;
using vantorel::ExprPool;

struct PoolObject {
  PyObject_HEAD
  ExprPool* pool;
};

struct ExprObject {
  PyObject_HEAD
  PyObject* pool_obj;  // strong reference to the owning PoolObject
  std::uint32_t id;
};

PyTypeObject* g_pool_type = nullptr;
PyTypeObject* g_expr_type = nullptr;

ExprPool& pool_of(PyObject* self) { return *reinterpret_cast<PoolObject*>(self)->pool; }

PyObject* make_expr(PyObject* pool_obj, ExprId id) {
  auto* e = reinterpret_cast<ExprObject*>(PyType_GenericAlloc(g_expr_type, 0));
  if (!e) return nullptr;
  Py_INCREF(pool_obj);
  e->pool_obj = pool_obj;
  e->id = id.raw;
  return reinterpret_cast<PyObject*>(e);
}

// Runs f, turning an invariant violation into RuntimeError instead of
// letting it unwind into the interpreter.
template <class F>
PyObject* guarded(F&& f) {
  try {
    return f();
  } catch (const vantorel::Panic& p) {
    PyErr_SetString(PyExc_RuntimeError, p.message().c_str());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

bool extract_ids(PyObject* self, PyObject* seq, vantorel::IdList& out) {
  PyObject* it = PyObject_GetIter(seq);
  if (!it) return false;
  while (PyObject* item = PyIter_Next(it)) {
    const bool ok = PyObject_TypeCheck(item, g_expr_type) &&
                    reinterpret_cast<ExprObject*>(item)->pool_obj == self;
    if (ok) out.emplace_back(reinterpret_cast<ExprObject*>(item)->id);
    Py_DECREF(item);
    if (!ok) {
      Py_DECREF(it);
      PyErr_SetString(PyExc_TypeError, "expected Expr objects of this pool");
      return false;
    }
  }
  Py_DECREF(it);
  return !PyErr_Occurred();
}

PyObject* pool_new(PyTypeObject* type, PyObject*, PyObject*) {
  auto* self = reinterpret_cast<PoolObject*>(PyType_GenericAlloc(type, 0));
  if (!self) return nullptr;
  self->pool = new ExprPool();
  return reinterpret_cast<PyObject*>(self);
}

void pool_dealloc(PyObject* self) {
  delete reinterpret_cast<PoolObject*>(self)->pool;
  PyTypeObject* tp = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* pool_symbol(PyObject* self, PyObject* arg) {
  const char* name = PyUnicode_AsUTF8AndSize(arg, nullptr);
  if (!name) return nullptr;
  return guarded([&] { return make_expr(self, pool_of(self).symbol(name)); });
}

PyObject* pool_integer(PyObject* self, PyObject* arg) {
  // Through base 16: decimal text of huge ints is refused by Python 3.11.
  PyObject* hex = PyNumber_ToBase(arg, 16);
  if (!hex) return nullptr;
  std::string text = PyUnicode_AsUTF8AndSize(hex, nullptr);
  Py_DECREF(hex);
  bool neg = text[0] == '-';
  std::string digits = text.substr(neg ? 3 : 2);
  auto value = vantorel::BigInt::parse((neg ? "-" : "") + digits, 16);
  return guarded([&] { return make_expr(self, pool_of(self).integer_big(std::move(*value))); });
}

PyObject* pool_add(PyObject* self, PyObject* arg) {
  vantorel::IdList ids;
  if (!extract_ids(self, arg, ids)) return nullptr;
  return guarded([&] { return make_expr(self, pool_of(self).add(std::move(ids))); });
}

PyObject* pool_mul(PyObject* self, PyObject* arg) {
  vantorel::IdList ids;
  if (!extract_ids(self, arg, ids)) return nullptr;
  return guarded([&] { return make_expr(self, pool_of(self).mul(std::move(ids))); });
}

PyObject* pool_pow(PyObject* self, PyObject* args) {
  PyObject *b, *e;
  if (!PyArg_ParseTuple(args, "OO", &b, &e)) return nullptr;
  PyObject* pair = PyTuple_Pack(2, b, e);
  vantorel::IdList ids;
  bool ok = extract_ids(self, pair, ids);
  Py_DECREF(pair);
  if (!ok) return nullptr;
  return guarded([&] { return make_expr(self, pool_of(self).pow(ids[0], ids[1])); });
}

PyObject* pool_func(PyObject* self, PyObject* args) {
  const char* name;
  PyObject* seq;
  if (!PyArg_ParseTuple(args, "sO", &name, &seq)) return nullptr;
  vantorel::IdList ids;
  if (!extract_ids(self, seq, ids)) return nullptr;
  return guarded([&] { return make_expr(self, pool_of(self).func(name, std::move(ids))); });
}

PyObject* pool_len(PyObject* self, PyObject*) {
  return PyLong_FromUnsignedLongLong(pool_of(self).len());
}

PyMethodDef pool_methods[] = {
    {"symbol", pool_symbol, METH_O, "symbol(name)\n--\n\nA real symbol."},
    {"integer", pool_integer, METH_O, "integer(value)\n--\n\nAn integer."},
    {"add", pool_add, METH_O, "add(terms)\n--\n\nThe canonical sum of the terms."},
    {"mul", pool_mul, METH_O, "mul(factors)\n--\n\nThe canonical product of the factors."},
    {"pow", pool_pow, METH_VARARGS, "pow(base, exp)\n--\n\nbase^exp."},
    {"func", pool_func, METH_VARARGS, "func(name, args)\n--\n\nThe function application."},
    {"node_count", pool_len, METH_NOARGS, "node_count()\n--\n\nNumber of nodes in the pool."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot pool_slots[] = {{Py_tp_new, reinterpret_cast<void*>(pool_new)},
                            {Py_tp_dealloc, reinterpret_cast<void*>(pool_dealloc)},
                            {Py_tp_methods, pool_methods},
                            {Py_tp_doc, const_cast<char*>("A hash-consing expression pool.")},
                            {0, nullptr}};
PyType_Spec pool_spec = {"vantorel.ExprPool", sizeof(PoolObject), 0, Py_TPFLAGS_DEFAULT,
                         pool_slots};

void expr_dealloc(PyObject* self) {
  Py_XDECREF(reinterpret_cast<ExprObject*>(self)->pool_obj);
  PyTypeObject* tp = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* expr_str(PyObject* self) {
  auto* e = reinterpret_cast<ExprObject*>(self);
  return guarded([&]() -> PyObject* {
    ExprPool& pool = pool_of(e->pool_obj);
    if (auto ok = pool.check_depth(ExprId(e->id)); !ok) {
      PyErr_SetString(PyExc_ValueError, ok.error().message().c_str());
      return nullptr;
    }
    std::string s = vantorel::to_text(pool, ExprId(e->id));
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  });
}

PyType_Slot expr_slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(expr_dealloc)},
                            {Py_tp_str, reinterpret_cast<void*>(expr_str)},
                            {Py_tp_repr, reinterpret_cast<void*>(expr_str)},
                            {0, nullptr}};
PyType_Spec expr_spec = {"vantorel.Expr", sizeof(ExprObject), 0, Py_TPFLAGS_DEFAULT, expr_slots};

PyObject* py_version(PyObject*, PyObject*) { return PyUnicode_FromString("3.11.0"); }

PyMethodDef module_methods[] = {
    {"version", py_version, METH_NOARGS,
     "version()\n--\n\nReturns the vantorel-core version string."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "vantorel", "A computer-algebra engine.", -1,
                          module_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_vantorel() {
  PyObject* m = PyModule_Create(&module_def);
  if (!m) return nullptr;
  g_pool_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&pool_spec));
  g_expr_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&expr_spec));
  if (!g_pool_type || !g_expr_type) {
    Py_DECREF(m);
    return nullptr;
  }
  PyObject* all = Py_BuildValue("[sss]", "version", "ExprPool", "Expr");
  // PyModule_AddObjectRef keeps our references to the cached type objects.
  if (!all || PyModule_AddObjectRef(m, "__all__", all) < 0 ||
      PyModule_AddObjectRef(m, "ExprPool", reinterpret_cast<PyObject*>(g_pool_type)) < 0 ||
      PyModule_AddObjectRef(m, "Expr", reinterpret_cast<PyObject*>(g_expr_type)) < 0) {
    Py_XDECREF(all);
    Py_DECREF(m);
    return nullptr;
  }
  Py_DECREF(all);
  return m;
}
