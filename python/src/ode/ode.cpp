// The ODE class and lower_to_first_order.
#include <fmt/format.h>

#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "errors/translate.hpp"
#include "ode/common.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {
namespace {

using odebind::expr_of_pool;
using odebind::with_value;

// Common end of the functions that make a system from a core result: an OdeError becomes the
// Python exception, and a success is stored together with a new reference to its pool. A null
// `type` creates a plain ODE; otherwise the object gets the given type, so that a Python subclass
// constructs its own instances.
PyResult ode_result(std::expected<ode::ODE, ode::OdeError> r, PyObject* pool_obj, PyTypeObject* type = nullptr) {
  if (!r) return fail(PyErrValue::from_instance(to_pyerr(r.error())));
  PyODE value{std::move(*r), Ref::borrow(pool_obj)};
  if (type) return create_object_of_type(std::move(value), type);
  return create_object(std::move(value));
}

PyResult build(const Args& args, PyTypeObject* type) {
  // The pool is taken from the time variable, the one argument that is a single expression; the
  // two lists could be empty and then have no pool to offer. The states, the right-hand sides and
  // the time are then all read against this pool.
  auto pool_obj = odebind::pool_of_expr_arg(args, 2);
  if (!pool_obj) return fail(std::move(pool_obj.error()));
  auto states = expr_list_of_pool(args, 0, *pool_obj);
  if (!states) return fail(std::move(states.error()));
  auto rhs = expr_list_of_pool(args, 1, *pool_obj);
  if (!rhs) return fail(std::move(rhs.error()));
  auto time = expr_of_pool(args, 2, *pool_obj);
  if (!time) return fail(std::move(time.error()));
  auto pool = borrow_pool(*pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The lengths of the two lists are not compared here: ODE::make reports a mismatch, and
  // ode_result raises it.
  return ode_result(ode::ODE::make(std::move(*states), std::move(*rhs), *time, core(*pool)), *pool_obj, type);
}

}  // namespace

// Passes on the type being constructed, which may be a subclass; the static form below has no such
// type and creates a plain ODE.
PyResult py_ode_new(PyTypeObject* type, const Args& args) { return build(args, type); }
PyResult py_ode_new_static(PyObject*, const Args& args) { return build(args, nullptr); }

// Both expressions are read against the pool of `self`, and the new object refers to that same
// pool. `self` keeps its own conditions, so the caller has to use the returned system.
PyResult py_ode_with_ic(PyObject* self, const Args& args) {
  return with_value<PyODE>(self, [&](const PyODE& v, PyObject* pool_obj) -> PyResult {
    auto var = expr_of_pool(args, 0, pool_obj);
    if (!var) return fail(std::move(var.error()));
    auto value = expr_of_pool(args, 1, pool_obj);
    if (!value) return fail(std::move(value.error()));
    return create_object(PyODE{v.system.with_ic(*var, *value), Ref::borrow(pool_obj)});
  });
}

PyResult py_ode_is_autonomous(PyObject* self, const Args&) {
  return with_value<PyODE>(self, [](const PyODE& v, PyObject* pool_obj) -> PyResult {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    // Py_True and Py_False are shared objects, and the caller receives a reference of its own to
    // one of them.
    return Ref::borrow(v.system.is_autonomous(core(*pool)) ? Py_True : Py_False);
  });
}

PyResult py_ode_state_vars(PyObject* self, const Args&) {
  // The system stores bare ids, which mean something only together with their pool; hence the pool
  // object goes along to make the Expr objects. The two getters below work the same way.
  return with_value<PyODE>(self, [](const PyODE& v, PyObject* p) { return expr_ids_to_pylist(p, v.system.state_vars); });
}
PyResult py_ode_rhs(PyObject* self, const Args&) {
  return with_value<PyODE>(self, [](const PyODE& v, PyObject* p) { return expr_ids_to_pylist(p, v.system.rhs); });
}
PyResult py_ode_derivatives(PyObject* self, const Args&) {
  return with_value<PyODE>(self, [](const PyODE& v, PyObject* p) { return expr_ids_to_pylist(p, v.system.derivatives); });
}

PyResult py_ode_simplify_rhs(PyObject* self, const Args&) {
  return with_value<PyODE>(self, [](const PyODE& v, PyObject* pool_obj) -> PyResult {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    // The simplified right-hand sides are ids of the same pool, so the new object must hold that
    // pool and no other.
    return create_object(PyODE{v.system.simplify_rhs(core(*pool)), Ref::borrow(pool_obj)});
  });
}

// Counts the state variables of the first-order system. An equation of order 3 that went through
// lower_to_first_order therefore reports 3 again.
PyResult py_ode_order(PyObject* self) {
  return with_value<PyODE>(self, [](const PyODE& v, PyObject*) {
    return checked(PyLong_FromSize_t(v.system.state_vars.size()));
  });
}

PyResult py_ode_repr(PyObject* self) {
  return with_value<PyODE>(self, [](const PyODE& v, PyObject* pool_obj) -> PyResult {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    return odebind::text_to_py(fmt::format("ODE(\n{}\n)", v.system.fmt_display(core(*pool))));
  });
}

// The arguments are the variable, the right-hand side, the order and the time. The variable
// supplies the pool against which the other expressions are read.
PyResult py_lower_to_first_order(PyObject*, const Args& args) {
  auto pool_obj = odebind::pool_of_expr_arg(args, 0);
  if (!pool_obj) return fail(std::move(pool_obj.error()));
  auto var = expr_of_pool(args, 0, *pool_obj);
  if (!var) return fail(std::move(var.error()));
  auto rhs = expr_of_pool(args, 1, *pool_obj);
  if (!rhs) return fail(std::move(rhs.error()));
  auto order = u32_arg(args, 2);
  if (!order) return fail(std::move(order.error()));
  // One state symbol is interned per order: refuse before interning millions.
  constexpr std::uint32_t kMaxLoweredOrder = 65536;
  // The limit itself is allowed: 65536 passes and 65537 raises ValueError. Smaller values, 0
  // included, go on to ode::lower_to_first_order, whose error, if there is one, is raised by
  // ode_result.
  if (*order > kMaxLoweredOrder)
    return fail(value_error(fmt::format("order must be at most {} (got {})", kMaxLoweredOrder, *order)));
  auto time = expr_of_pool(args, 3, *pool_obj);
  if (!time) return fail(std::move(time.error()));
  auto pool = borrow_pool(*pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return ode_result(ode::lower_to_first_order(*var, *rhs, *order, *time, {}, core(*pool)), *pool_obj);
}

}  // namespace vantorel::py
