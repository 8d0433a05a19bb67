// sensitivity_system, adjoint_system and the SensitivitySystem class.
#include <fmt/format.h>

#include "classes/expr_pool.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "ode/common.hpp"
#include "ode/py_numeric.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {
namespace {

using odebind::with_value;

// The ODE of slot 0, the Expr list of slot 1 in its pool, and the pool
// borrowed: what both constructions start from.
template <class Build>
PyResult with_ode_and_ids(const Args& args, Build build) {
  // The pool is taken from the ODE itself, and slot 1 is then read against that same pool, so the
  // ids handed to build belong with the ODE they are combined with. The order matters: without a
  // valid ODE there is no pool to read the list against.
  auto ode = extract_ref<PyODE>(args, 0);
  if (!ode) return fail(std::move(ode.error()));
  PyObject* pool_obj = (*ode)->pool.get();
  auto ids = expr_list_of_pool(args, 1, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The core pool is passed by reference out of the local borrow, so build must finish its work
  // inside this call and keep pool_obj, not the reference, for later.
  return build((*ode)->system, *ids, core(*pool), pool_obj);
}

}  // namespace

PyResult py_sensitivity_system(PyObject*, const Args& args) {
  return with_ode_and_ids(args, [](const ode::ODE& ode, const IdList& params, ExprPool& pool, PyObject* pool_obj) {
    auto r = sensitivity::sensitivity_system(ode, params, pool);
    if (!r) return PyResult(fail(PyErrValue::from_instance(to_pyerr(r.error()))));
    // The new object holds its own reference to the pool, because the ids inside the system mean
    // nothing without it.
    return create_object(PySensitivitySystem{std::move(*r), Ref::borrow(pool_obj)});
  });
}

PyResult py_adjoint_system(PyObject*, const Args& args) {
  return with_ode_and_ids(args, [](const ode::ODE& ode, const IdList& grad, ExprPool& pool, PyObject* pool_obj) {
    auto r = sensitivity::adjoint_system(ode, grad, pool);
    if (!r) return PyResult(fail(PyErrValue::from_instance(to_pyerr(r.error()))));
    // What is kept of the result is its ode, wrapped as an ordinary PyODE, so it can go back in as
    // slot 0 of either function here.
    return create_object(PyODE{std::move(r->ode), Ref::borrow(pool_obj)});
  });
}

PyResult py_sensitivity_extended_ode(PyObject* self) {
  return with_value<PySensitivitySystem>(self, [](const PySensitivitySystem& v, PyObject* pool_obj) {
    // The stored system is const here, so each read copies the extended ODE into a new object that
    // shares the pool.
    return create_object(PyODE{v.system.extended_ode, Ref::borrow(pool_obj)});
  });
}

PyResult py_sensitivity_original_dim(PyObject* self) {
  return with_value<PySensitivitySystem>(
      self, [](const PySensitivitySystem& v, PyObject*) { return checked(PyLong_FromSize_t(v.system.original_dim)); });
}

PyResult py_sensitivity_n_params(PyObject* self) {
  return with_value<PySensitivitySystem>(
      self, [](const PySensitivitySystem& v, PyObject*) { return checked(PyLong_FromSize_t(v.system.n_params)); });
}

// The dim shown is that of the original ODE, not of the extended one.
PyResult py_sensitivity_repr(PyObject* self) {
  return with_value<PySensitivitySystem>(self, [](const PySensitivitySystem& v, PyObject*) {
    return odebind::text_to_py(
        fmt::format("SensitivitySystem(dim={}, n_params={})", v.system.original_dim, v.system.n_params));
  });
}

}  // namespace vantorel::py
