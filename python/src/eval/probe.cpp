// A test-only module, `_eval_probe`, in the same shared object as
// `vantorel` (so it shares the type objects). The tests load it explicitly
// with importlib.machinery.ExtensionFileLoader to feed hand-built solver
// outcomes to the solve-result conversion, whose solver has no public caller
// yet, and to evaluate root sums, which Python cannot build.
#include <Python.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/eval/root_sum.hpp"
#include "eval/solve_result.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyExpected<IdList> ids_of(PyObject* seq) {
  Ref items = Ref::steal(PySequence_List(seq));
  if (!items) return fail_pending();
  IdList out;
  for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
    auto e = extract_ref<PyExpr>(PyList_GetItem(items.get(), i));
    if (!e) return fail(std::move(e.error()));
    out.push_back((*e)->id);
  }
  return out;
}

// convert(pool, unknowns, outcome, numeric), outcome one of: a list of
// tuples of Expr (solutions), "basis", "none", ("not_polynomial", text),
// ("high_degree", n), "not_square".
PyResult convert(PyObject* args) {
  PyObject *pool, *unknowns_obj, *outcome_obj;
  int numeric = 0;
  if (!PyArg_ParseTuple(args, "OOOp", &pool, &unknowns_obj, &outcome_obj, &numeric)) return fail_pending();
  auto unknowns = ids_of(unknowns_obj);
  if (!unknowns) return fail(std::move(unknowns.error()));
  using solver::SolveOutcome;
  using solver::SolverError;
  std::expected<SolveOutcome, SolverError> outcome = SolveOutcome{SolveOutcome::NoSolutions{}};
  if (PyUnicode_Check(outcome_obj)) {
    const char* tag_text = PyUnicode_AsUTF8AndSize(outcome_obj, nullptr);
    if (!tag_text) return fail_pending();
    const std::string tag = tag_text;
    if (tag == "basis") {  // the lex basis [u0 − 1] in the first unknown alone
      GbPoly g = GbPoly::add(GbPoly::monomial({1}, BigRat(BigInt(1), BigInt(1))),
                             GbPoly::constant(BigRat(BigInt(-1), BigInt(1)), 1));
      outcome = SolveOutcome{SolveOutcome::Basis{GroebnerBasis{{std::move(g)}, MonomialOrder::Lex}}};
    }
    if (tag == "not_square") outcome = std::unexpected(SolverError(SolverError::NotSquare{}));
  } else if (PyTuple_Check(outcome_obj)) {
    const char* tag = nullptr;
    PyObject* payload = nullptr;
    if (!PyArg_ParseTuple(outcome_obj, "sO", &tag, &payload)) return fail_pending();
    if (std::string(tag) == "not_polynomial") {
      outcome = std::unexpected(SolverError(SolverError::NotPolynomial{PyUnicode_AsUTF8AndSize(payload, nullptr)}));
    } else {
      outcome = std::unexpected(SolverError(SolverError::HighDegree{PyLong_AsUnsignedLongLong(payload)}));
    }
  } else {
    Ref tuples = Ref::steal(PySequence_List(outcome_obj));
    if (!tuples) return fail_pending();
    SolveOutcome::Solutions s;
    for (Py_ssize_t i = 0; i < PyList_Size(tuples.get()); ++i) {
      auto t = ids_of(PyList_GetItem(tuples.get(), i));
      if (!t) return fail(std::move(t.error()));
      s.tuples.push_back(std::move(*t));
    }
    outcome = SolveOutcome{std::move(s)};
  }
  return solve_result_to_py(std::move(outcome), pool, *unknowns, *unknowns, numeric != 0);
}

// leave_note(): what the rational conversion does for an identically-zero
// denominator; returns the failure text.
PyResult leave_note(PyObject*) {
  const std::string text = solver::record_undefined_equation();
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// has_note() -> bool
PyResult has_note(PyObject*) {
  auto note = solver::take_undefined_equation();
  if (note) solver::record_undefined_equation();  // looking does not take it
  return Ref::borrow(note ? Py_True : Py_False);
}

// root_sum(poly, var, body, {Expr: float}) -> float or None
PyResult root_sum(PyObject* args) {
  PyObject *poly_obj, *var_obj, *body_obj, *dict;
  if (!PyArg_ParseTuple(args, "OOOO!", &poly_obj, &var_obj, &body_obj, &PyDict_Type, &dict)) return fail_pending();
  auto poly = extract_ref<PyExpr>(poly_obj);
  if (!poly) return fail(std::move(poly.error()));
  auto var = extract_ref<PyExpr>(var_obj);
  if (!var) return fail(std::move(var.error()));
  auto body = extract_ref<PyExpr>(body_obj);
  if (!body) return fail(std::move(body.error()));
  std::unordered_map<ExprId, double> bindings;
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    auto key = extract_ref<PyExpr>(k);
    if (!key) return fail(std::move(key.error()));
    bindings[(*key)->id] = PyFloat_AsDouble(v);
  }
  auto pool = borrow_pool((*poly)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  auto r = root_sum::evaluate_numeric((*poly)->id, (*var)->id, (*body)->id, bindings, core(*pool));
  if (!r) return none();
  return checked(PyFloat_FromDouble(*r));
}

template <PyResult (*F)(PyObject*)>
PyObject* entry(PyObject*, PyObject* args) {
  return guarded_object([&] { return F(args); });
}

PyMethodDef g_methods[] = {
    {"convert", &entry<convert>, METH_VARARGS, nullptr},
    {"leave_note", &entry<leave_note>, METH_NOARGS, nullptr},
    {"has_note", &entry<has_note>, METH_NOARGS, nullptr},
    {"root_sum", &entry<root_sum>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_probe_def = {
    PyModuleDef_HEAD_INIT, "_eval_probe", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantorel::py

PyMODINIT_FUNC PyInit__eval_probe() { return PyModule_Create(&vantorel::py::g_probe_def); }
