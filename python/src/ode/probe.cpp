// A test-only module, `_ode_probe`, in the same shared object as `vantorel`
// (so it shares the type objects). The tests and the gate benchmark load it
// with importlib.machinery.ExtensionFileLoader to run the ODE solution gate
// and the quadrature with fallback forms, which have no public caller until
// the solvers that use them land.
#include <Python.h>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/dsolve/verify.hpp"
#include "core/startup/startup.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

struct Ids {
  PyObject* pool = nullptr;
  IdList ids;
};

// The ids of Expr objects of one pool (the first one's).
PyExpected<void> add_ids(PyObject* seq, Ids& out) {
  Ref items = Ref::steal(PySequence_List(seq));
  if (!items) return fail_pending();
  for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
    auto e = extract_ref<PyExpr>(PyList_GetItem(items.get(), i));
    if (!e) return fail(std::move(e.error()));
    if (!out.pool) out.pool = (*e)->pool.get();
    if ((*e)->pool.get() != out.pool) return fail(pool_mismatch());
    out.ids.push_back((*e)->id);
  }
  return {};
}

PyErrValue dsolve_error(const dsolve::DsolveError& e) {
  if (auto stop = budget::take_pending_error()) return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop));
  return PyErrValue::from_instance(to_pyerr(e));
}

// verify(equation, x, y, derivs, candidate, constants, implicit) -> "proved" | "sampled"
PyResult verify(PyObject* args) {
  PyObject *equation, *x, *y, *derivs, *candidate, *constants;
  int implicit = 0;
  if (!PyArg_ParseTuple(args, "OOOOOOp", &equation, &x, &y, &derivs, &candidate, &constants, &implicit))
    return fail_pending();
  Ids head, d, c;
  PyObject* firsts = PyTuple_Pack(4, equation, x, y, candidate);
  if (!firsts) return fail_pending();
  Ref keep = Ref::steal(firsts);
  if (auto ok = add_ids(firsts, head); !ok) return fail(std::move(ok.error()));
  d.pool = c.pool = head.pool;
  if (auto ok = add_ids(derivs, d); !ok) return fail(std::move(ok.error()));
  if (auto ok = add_ids(constants, c); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(head.pool);
  if (!pool) return fail(std::move(pool.error()));
  const dsolve::ScalarOde ode{d.ids, head.ids[1], head.ids[2], head.ids[0]};
  budget::take_pending_error();
  auto r = [&] {
    ReleaseGil unlocked;
    return implicit ? dsolve::verify::verify_implicit(ode, head.ids[3], c.ids, core(*pool))
                    : dsolve::verify::verify_solution(ode, head.ids[3], c.ids, core(*pool));
  }();
  if (!r) return fail(dsolve_error(r.error()));
  return checked(PyUnicode_FromString(*r == dsolve::verify::Verdict::Proved ? "proved" : "sampled"));
}

// quadrature(integrands, var) -> Expr
PyResult quadrature(PyObject* args) {
  PyObject *integrands, *var;
  if (!PyArg_ParseTuple(args, "OO", &integrands, &var)) return fail_pending();
  auto v = extract_ref<PyExpr>(var);
  if (!v) return fail(std::move(v.error()));
  Ids fs{(*v)->pool.get(), {}};
  if (auto ok = add_ids(integrands, fs); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(fs.pool);
  if (!pool) return fail(std::move(pool.error()));
  budget::take_pending_error();
  auto r = dsolve::integrate_quadrature(fs.ids, (*v)->id, core(*pool), startup::integrator());
  if (!r) return fail(dsolve_error(r.error()));
  return expr_to_py(fs.pool, *r);
}

template <PyResult (*F)(PyObject*)>
PyObject* entry(PyObject*, PyObject* args) {
  return guarded_object([&] { return F(args); });
}

PyMethodDef g_methods[] = {
    {"verify", &entry<verify>, METH_VARARGS, nullptr},
    {"quadrature", &entry<quadrature>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_probe_def = {
    PyModuleDef_HEAD_INIT, "_ode_probe", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantorel::py

PyMODINIT_FUNC PyInit__ode_probe() { return PyModule_Create(&vantorel::py::g_probe_def); }
