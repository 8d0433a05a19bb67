// A test-only module, `_surface_probe`, living in the same shared object as
// `vantorel` so that it shares the type objects. It is not part of the
// package: the tests load it explicitly with
//   importlib.machinery.ExtensionFileLoader("_surface_probe", vantorel_so_path)
// and use it to reach the conversion routines directly and to build
// DerivedResult objects from hand-made derivations.
#include <Python.h>

#include <deque>
#include <string>
#include <vector>

#include "classes/derived_result.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult bool_result(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

PyExpected<ExprId> expr_id(PyObject* obj) {
  auto e = extract_ref<PyExpr>(obj);
  if (!e) return fail(std::move(e.error()));
  return (*e)->id;
}

PyObject* pool_of(PyObject* expr) { return instance_of<PyExpr>(expr)->value.pool.get(); }

// coerce(pool, value) -> Expr
PyResult coerce(PyObject* args) {
  PyObject *pool, *value;
  if (!PyArg_ParseTuple(args, "OO", &pool, &value)) return fail_pending();
  auto id = coerce_to_expr(pool, value);
  if (!id) return fail(std::move(id.error()));
  return expr_to_py(pool, *id);
}

// operand(pool, value) -> Expr or None (not a number)
PyResult operand(PyObject* args) {
  PyObject *pool, *value;
  if (!PyArg_ParseTuple(args, "OO", &pool, &value)) return fail_pending();
  auto id = check_same_pool(pool, value);
  if (!id) return fail(std::move(id.error()));
  if (!*id) return none();
  return expr_to_py(pool, **id);
}

// to_py(expr) -> int or Fraction for an Integer or Rational node
PyResult to_py(PyObject* args) {
  PyObject* expr;
  if (!PyArg_ParseTuple(args, "O", &expr)) return fail_pending();
  auto id = expr_id(expr);
  if (!id) return fail(std::move(id.error()));
  auto pool = borrow_pool(pool_of(expr));
  if (!pool) return fail(std::move(pool.error()));
  auto q = core(*pool).as_rational(*id);
  if (!q) return fail(value_error("not an exact number"));
  return rational_to_py(*q);
}

PyResult type_name(PyObject* args) {
  PyObject* obj;
  if (!PyArg_ParseTuple(args, "O", &obj)) return fail_pending();
  const std::string name = py_type_name(obj);
  return checked(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

PyResult domain_of(PyObject* args) {
  PyObject* obj;
  if (!PyArg_ParseTuple(args, "O", &obj)) return fail_pending();
  auto d = extract_domain(obj);
  if (!d) return fail(std::move(d.error()));
  return checked(PyLong_FromLong(static_cast<long>(*d)));
}

PyResult precision(PyObject* args) {
  unsigned long long bits;
  if (!PyArg_ParseTuple(args, "K", &bits)) return fail_pending();
  auto p = check_precision_bits(bits);
  if (!p) return fail(std::move(p.error()));
  return checked(PyLong_FromUnsignedLong(*p));
}

PyResult depth(PyObject* args) {
  PyObject* expr;
  if (!PyArg_ParseTuple(args, "O", &expr)) return fail_pending();
  auto id = expr_id(expr);
  if (!id) return fail(std::move(id.error()));
  auto ok = check_expr_depth(pool_of(expr), *id);
  if (!ok) return fail(std::move(ok.error()));
  return none();
}

PyResult literal_zero(PyObject* args) {
  PyObject* expr;
  if (!PyArg_ParseTuple(args, "O", &expr)) return fail_pending();
  auto id = expr_id(expr);
  if (!id) return fail(std::move(id.error()));
  auto pool = borrow_pool(pool_of(expr));
  if (!pool) return fail(std::move(pool.error()));
  return bool_result(expr_is_literal_zero(core(*pool), *id));
}

// Sets the record (name, [exprs]) on r: "integration" (integrand, variable),
// "definite" (integrand, variable, lower, upper), "limit" (expr, variable,
// value[, point]), "product" (term, index, lower, upper), "gosper" (summand,
// index[, lower, upper]: definite with the bounds).
PyExpected<void> set_record(PyDerivedResult& r, PyObject* record) {
  const char* name;
  PyObject* ids_list;
  if (!PyArg_ParseTuple(record, "sO", &name, &ids_list)) return fail_pending();
  std::vector<ExprId> ids;
  for (Py_ssize_t k = 0; k < PyList_Size(ids_list); ++k) {
    auto id = expr_id(PyList_GetItem(ids_list, k));
    if (!id) return fail(std::move(id.error()));
    ids.push_back(*id);
  }
  const std::size_t given = ids.size();
  ids.resize(4);
  const std::string_view kind = name;
  if (kind == "integration") r.integration_record = IntegrationRecord{ids[0], ids[1]};
  else if (kind == "definite") r.definite_integration_record = DefiniteIntegrationRecord{ids[0], ids[1], ids[2], ids[3]};
  else if (kind == "limit") {
    r.limit_record = LimitRecord{ids[0], ids[1], ids[2], given > 3 ? std::optional<ExprId>(ids[3]) : std::nullopt};
  } else if (kind == "product") r.product_record = ProductRecord{ids[0], ids[1], ids[2], ids[3]};
  else if (kind == "gosper") {
    r.gosper_sum_record = given > 2 ? GosperSumRecord{GosperSumRecord::Definite, ids[0], ids[1], ids[2], ids[3]}
                                    : GosperSumRecord{GosperSumRecord::Indefinite, ids[0], ids[1], {}, {}};
  } else return fail(value_error("unknown record"));
  return {};
}

// derived(value, steps, record=None, variable=None) -> DerivedResult, where
// steps is a list of (rule, before, after, [(kind, expr, domain), ...]) and
// record is None, one record (see set_record) or a list of them.
PyResult derived(PyObject* args) {
  PyObject *value, *steps, *record = Py_None, *variable = Py_None;
  if (!PyArg_ParseTuple(args, "OO|OO", &value, &steps, &record, &variable)) return fail_pending();
  auto value_id = expr_id(value);
  if (!value_id) return fail(std::move(value_id.error()));
  // Rules are static texts: the names live for the process, in a container
  // whose growth never moves them (a vector's would, leaving earlier steps'
  // rule pointers dangling).
  static std::deque<std::string>* rule_names = new std::deque<std::string>();
  Derivation d;
  d.value = *value_id;
  const Py_ssize_t n = PyList_Size(steps);
  for (Py_ssize_t i = 0; i < n; ++i) {
    const char* rule;
    PyObject *before, *after, *conditions;
    if (!PyArg_ParseTuple(PyList_GetItem(steps, i), "sOOO", &rule, &before, &after, &conditions)) {
      return fail_pending();
    }
    rule_names->push_back(rule);
    RewriteStep s;
    s.rule = rule_names->back().c_str();
    auto b = expr_id(before);
    auto a = expr_id(after);
    if (!b || !a) return fail(type_error("steps hold Expr objects"));
    s.before = *b;
    s.after = *a;
    for (Py_ssize_t k = 0; k < PyList_Size(conditions); ++k) {
      int kind, domain;
      PyObject* e;
      if (!PyArg_ParseTuple(PyList_GetItem(conditions, k), "iOi", &kind, &e, &domain)) return fail_pending();
      auto id = expr_id(e);
      if (!id) return fail(std::move(id.error()));
      s.side_conditions.push_back(SideCondition{static_cast<SideCondition::Kind>(kind), *id,
                                                static_cast<Domain>(domain)});
    }
    d.steps.push_back(std::move(s));
  }
  std::optional<ExprId> var;
  if (variable != Py_None) {
    auto v = expr_id(variable);
    if (!v) return fail(std::move(v.error()));
    var = *v;
  }
  PyDerivedResult r = derived_result_from_core(std::move(d), pool_of(value), var);
  if (record != Py_None) {
    // One record, or a list of them.
    const bool many = PyList_Check(record);
    const Py_ssize_t count = many ? PyList_Size(record) : 1;
    for (Py_ssize_t i = 0; i < count; ++i) {
      if (auto ok = set_record(r, many ? PyList_GetItem(record, i) : record); !ok) return fail(std::move(ok.error()));
    }
  }
  return derived_result_to_py(std::move(r));
}

PyResult parse_mode(PyObject* args) {
  PyObject* str;
  if (!PyArg_ParseTuple(args, "U", &str)) return fail_pending();
  Py_ssize_t n = 0;
  const char* text = PyUnicode_AsUTF8AndSize(str, &n);
  if (!text) return fail_pending();
  auto m = parse_to_dict_mode(std::string_view(text, static_cast<std::size_t>(n)));
  if (!m) return fail(std::move(m.error()));
  return checked(PyUnicode_FromString(*m == DictMode::Full ? "full" : "compact"));
}

template <PyResult (*F)(PyObject*)>
PyObject* entry(PyObject*, PyObject* args) {
  return guarded_object([&] { return F(args); });
}

PyMethodDef g_methods[] = {
    {"coerce", &entry<coerce>, METH_VARARGS, nullptr},
    {"operand", &entry<operand>, METH_VARARGS, nullptr},
    {"to_py", &entry<to_py>, METH_VARARGS, nullptr},
    {"type_name", &entry<type_name>, METH_VARARGS, nullptr},
    {"domain_of", &entry<domain_of>, METH_VARARGS, nullptr},
    {"precision", &entry<precision>, METH_VARARGS, nullptr},
    {"depth", &entry<depth>, METH_VARARGS, nullptr},
    {"literal_zero", &entry<literal_zero>, METH_VARARGS, nullptr},
    {"derived", &entry<derived>, METH_VARARGS, nullptr},
    {"parse_mode", &entry<parse_mode>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_probe_def = {
    PyModuleDef_HEAD_INIT, "_surface_probe", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantorel::py

PyMODINIT_FUNC PyInit__surface_probe() { return PyModule_Create(&vantorel::py::g_probe_def); }
