// The DAE class and pantelides.
#include <fmt/format.h>

#include "classes/expr_pool.hpp"
#include "core/budget/budget.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "ode/common.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {
namespace {

using odebind::text_to_py;
using odebind::with_value;

}  // namespace

PyResult py_dae_new(PyObject*, const Args& args) {
  // The time argument in slot 3 decides the pool, because it is a single Expr and so names one
  // even when the lists are empty. The three lists must then agree with it.
  auto pool_obj = odebind::pool_of_expr_arg(args, 3);
  if (!pool_obj) return fail(std::move(pool_obj.error()));
  // Slots 0, 1 and 2 hold equations, variables and derivatives, in the order in which the DAE is
  // filled below. For example, two variables with one derivative are refused with "got 2 and 1";
  // the number of equations is not compared.
  IdList lists[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto ids = expr_list_of_pool(args, i, *pool_obj);
    if (!ids) return fail(std::move(ids.error()));
    lists[i] = std::move(*ids);
  }
  auto time = odebind::expr_of_pool(args, 3, *pool_obj);
  if (!time) return fail(std::move(time.error()));
  // The engines pair variables and derivatives by position.
  if (lists[1].size() != lists[2].size())
    return fail(value_error(fmt::format("variables and derivatives must have the same length (got {} and {})",
                                        lists[1].size(), lists[2].size())));
  // The leading nullopt leaves the index unset, so py_dae_index returns None for a DAE built here.
  return create_object(
      PyDAE{dae::DAE{std::nullopt, std::move(lists[0]), std::move(lists[1]), std::move(lists[2]), *time},
            Ref::borrow(*pool_obj)});
}

PyResult py_dae_equations(PyObject* self, const Args&) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject* p) { return expr_ids_to_pylist(p, v.system.equations); });
}
PyResult py_dae_variables(PyObject* self, const Args&) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject* p) { return expr_ids_to_pylist(p, v.system.variables); });
}
PyResult py_dae_derivatives(PyObject* self, const Args&) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject* p) { return expr_ids_to_pylist(p, v.system.derivatives); });
}
PyResult py_dae_n_equations(PyObject* self) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject*) {
    return checked(PyLong_FromSize_t(v.system.equations.size()));
  });
}
PyResult py_dae_n_variables(PyObject* self) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject*) {
    return checked(PyLong_FromSize_t(v.system.variables.size()));
  });
}
PyResult py_dae_time_var(PyObject* self) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject* p) -> PyResult { return expr_to_py(p, v.system.time_var); });
}
PyResult py_dae_index(PyObject* self) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject*) -> PyResult {
    // An unset index is reported as None, which keeps it distinct from an index of 0.
    if (!v.system.index) return none();
    return checked(PyLong_FromUnsignedLongLong(*v.system.index));
  });
}

PyResult py_dae_repr(PyObject* self) {
  return with_value<PyDAE>(self, [](const PyDAE& v, PyObject* pool_obj) -> PyResult {
    // The system holds only ids, so its text cannot be produced without the pool.
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    return text_to_py(fmt::format("DAE(\n{}\n)", v.system.fmt_display(core(*pool))));
  });
}

PyResult py_pantelides(PyObject*, const Args& args) {
  auto input = extract_ref<PyDAE>(args, 0);
  if (!input) return fail(std::move(input.error()));
  PyObject* pool_obj = (*input)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  budget::take_pending_error();  // a stale stop of an earlier call
  // The lambda limits how long the GIL is released: it is held again before any error or result
  // object is created. Inside it only native data may be touched, while `input` and `pool` stay in
  // scope outside.
  std::expected<dae::PantelidesResult, dae::DaeError> r = [&] {
    ReleaseGil unlocked;
    return dae::pantelides((*input)->system, core(*pool));
  }();
  if (!r) {
    // A pending budget stop takes precedence over the DaeError, so a run cut short raises the
    // budget exception and other failures become a ValueError with the engine's message.
    if (auto stop = budget::take_pending_error()) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
    return fail(value_error(r.error().message()));
  }
  // The reduced system becomes a new DAE over the same pool; the input object is only read.
  return create_object(PyDAE{std::move(r->reduced), Ref::borrow(pool_obj)});
}

}  // namespace vantorel::py
