// A test-only module, `_ode_probe`, in the same shared object as `vantorel`
// (so it shares the type objects). The tests and the gate benchmark load it
// with importlib.machinery.ExtensionFileLoader to run the ODE solution gate,
// the quadrature with fallback forms, and the helpers of the linear solvers
// of order two and more (trial solution, reduction of order, variation of
// parameters) on inputs of the tests' choosing.
#include <Python.h>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/dsolve/variation.hpp"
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

// An optional id as an Expr or None.
PyResult maybe_expr(PyObject* pool_obj, const dsolve::Result<std::optional<ExprId>>& r) {
  if (!r) return fail(dsolve_error(r.error()));
  if (!*r) return Ref::borrow(Py_None);
  return expr_to_py(pool_obj, **r);
}

// The Expr arguments of `args` (a tuple) as ids of the first one's pool, and that pool.
PyExpected<Ids> tuple_ids(PyObject* args) {
  Ids out;
  if (auto ok = add_ids(args, out); !ok) return fail(std::move(ok.error()));
  return out;
}

// trial_solution(p, q, x) -> Expr | None
PyResult trial_solution(PyObject* args) {
  auto in = tuple_ids(args);
  if (!in) return fail(std::move(in.error()));
  if (in->ids.size() != 3) return fail(value_error("trial_solution(p, q, x)"));
  auto pool = borrow_pool(in->pool);
  if (!pool) return fail(std::move(pool.error()));
  return maybe_expr(in->pool, constant_coeff::trial_solution(in->ids[0], in->ids[1], in->ids[2], core(*pool)));
}

// reduction_of_order(y1, p, x) -> Expr | None
PyResult reduction_of_order(PyObject* args) {
  auto in = tuple_ids(args);
  if (!in) return fail(std::move(in.error()));
  if (in->ids.size() != 3) return fail(value_error("reduction_of_order(y1, p, x)"));
  auto pool = borrow_pool(in->pool);
  if (!pool) return fail(std::move(pool.error()));
  return maybe_expr(in->pool, constant_coeff::reduction_of_order(in->ids[0], in->ids[1], in->ids[2], core(*pool),
                                                                 startup::integrator()));
}

// particular_solution(fundamental, g, x) -> Expr | None
PyResult particular_solution(PyObject* args) {
  PyObject *fundamental, *g, *x;
  if (!PyArg_ParseTuple(args, "OOO", &fundamental, &g, &x)) return fail_pending();
  Ids head, set;
  PyObject* pair = PyTuple_Pack(2, g, x);
  if (!pair) return fail_pending();
  Ref keep = Ref::steal(pair);
  if (auto ok = add_ids(pair, head); !ok) return fail(std::move(ok.error()));
  set.pool = head.pool;
  if (auto ok = add_ids(fundamental, set); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(head.pool);
  if (!pool) return fail(std::move(pool.error()));
  return maybe_expr(head.pool, variation::particular_solution(set.ids, head.ids[0], head.ids[1], core(*pool),
                                                              startup::integrator()));
}

template <PyResult (*F)(PyObject*)>
PyObject* entry(PyObject*, PyObject* args) {
  return guarded_object([&] { return F(args); });
}

PyMethodDef g_methods[] = {
    {"verify", &entry<verify>, METH_VARARGS, nullptr},
    {"quadrature", &entry<quadrature>, METH_VARARGS, nullptr},
    {"trial_solution", &entry<trial_solution>, METH_VARARGS, nullptr},
    {"reduction_of_order", &entry<reduction_of_order>, METH_VARARGS, nullptr},
    {"particular_solution", &entry<particular_solution>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_probe_def = {
    PyModuleDef_HEAD_INIT, "_ode_probe", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantorel::py

PyMODINIT_FUNC PyInit__ode_probe() { return PyModule_Create(&vantorel::py::g_probe_def); }
