// Acausal components: Port, Component, AcausalSystem and the builders.
#include <fmt/format.h>

#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/kernel/display.hpp"
#include "ode/common.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {
namespace {

using odebind::text_to_py;
using odebind::with_value;

// The port's potential and flow are expression ids that mean nothing without their pool, so the
// pool object travels with a copy of the port.
PyResult port_to_py(const acausal::Port& p, PyObject* pool_obj) {
  return create_object(PyPort{p, Ref::borrow(pool_obj)});
}

using Builder = acausal::Component (*)(const std::string&, ExprId, ExprPool&);

// {"name", "n_equations", "n_ports", "component"} for a built component.
PyResult build_component(const Args& args, Builder builder) {
  auto name = text_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  // The pool is not passed separately: it is the one owning the value Expr in slot 1, and the
  // builder works in that pool.
  auto pool_obj = odebind::pool_of_expr_arg(args, 1);
  if (!pool_obj) return fail(std::move(pool_obj.error()));
  auto pool = borrow_pool(*pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Slot 1 is read a second time, now for the id. The pool comparison inside cannot fail, because
  // pool_obj came from this same slot.
  auto value = odebind::expr_of_pool(args, 1, *pool_obj);
  if (!value) return fail(std::move(value.error()));
  acausal::Component c = builder(std::string(*name), *value, core(*pool));
  PyResult dict = checked(PyDict_New());
  if (!dict) return dict;
  // Both counts are taken while c is still whole; the component entry below moves it away.
  const std::size_t n_eq = c.equations.size(), n_ports = c.ports.size();
  // Braced initialisers are evaluated left to right, so c.name is copied into a Python string
  // before the last entry moves c. Putting the component ahead of the name would read a moved-from
  // string.
  PyResult entries[] = {text_to_py(c.name), checked(PyLong_FromSize_t(n_eq)), checked(PyLong_FromSize_t(n_ports)),
                        create_object(PyComponent{std::move(c), Ref::borrow(*pool_obj)})};
  const char* keys[] = {"name", "n_equations", "n_ports", "component"};
  // Values and keys are paired by index, so both arrays must keep the same order.
  // PyDict_SetItemString takes its own reference, which lets the entries release theirs on return.
  for (std::size_t k = 0; k < 4; ++k) {
    if (!entries[k]) return fail(std::move(entries[k].error()));
    if (PyDict_SetItemString(dict->get(), keys[k], entries[k]->get()) < 0) return fail_pending();
  }
  return dict;
}

}  // namespace

PyResult py_port_name(PyObject* self) {
  return with_value<PyPort>(self, [](const PyPort& v, PyObject*) { return text_to_py(v.port.name); });
}
PyResult py_port_potential(PyObject* self) {
  // The stored id becomes an Expr of the port's own pool, so callers can combine it with other
  // expressions of that pool.
  return with_value<PyPort>(self, [](const PyPort& v, PyObject* p) -> PyResult { return expr_to_py(p, v.port.v); });
}
PyResult py_port_flow(PyObject* self) {
  return with_value<PyPort>(self, [](const PyPort& v, PyObject* p) -> PyResult { return expr_to_py(p, v.port.i); });
}

// Builds a fresh list on each call, in the component's port order. Editing that list leaves the
// component alone, and a component without ports gives an empty list.
PyResult py_component_ports(PyObject* self, const Args&) {
  return with_value<PyComponent>(self, [](const PyComponent& v, PyObject* pool_obj) -> PyResult {
    PyResult list = checked(PyList_New(0));
    if (!list) return list;
    for (const acausal::Port& p : v.component.ports) {
      PyResult item = port_to_py(p, pool_obj);
      if (!item) return item;
      if (PyList_Append(list->get(), item->get()) < 0) return fail_pending();
    }
    return list;
  });
}

// An unknown name gives None, not an exception; only a bad argument or self raises. Capturing
// `name` by reference is fine because with_value runs the lambda before returning.
PyResult py_component_port(PyObject* self, const Args& args) {
  auto name = text_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  return with_value<PyComponent>(self, [&](const PyComponent& v, PyObject* pool_obj) -> PyResult {
    const acausal::Port* p = v.component.port(*name);
    if (!p) return none();
    return port_to_py(*p, pool_obj);
  });
}

PyResult py_component_name(PyObject* self) {
  return with_value<PyComponent>(self, [](const PyComponent& v, PyObject*) { return text_to_py(v.component.name); });
}
PyResult py_component_n_equations(PyObject* self) {
  return with_value<PyComponent>(self, [](const PyComponent& v, PyObject*) {
    return checked(PyLong_FromSize_t(v.component.equations.size()));
  });
}
PyResult py_component_n_ports(PyObject* self) {
  return with_value<PyComponent>(self, [](const PyComponent& v, PyObject*) {
    return checked(PyLong_FromSize_t(v.component.ports.size()));
  });
}
PyResult py_component_repr(PyObject* self) {
  return with_value<PyComponent>(self, [](const PyComponent& v, PyObject*) {
    // A component with 2 ports and 3 equations prints n_ports=2, n_equations=3.
    return text_to_py(fmt::format("Component(name={}, n_ports={}, n_equations={})", quoted(v.component.name),
                                  v.component.ports.size(), v.component.equations.size()));
  });
}

PyResult py_resistor(PyObject*, const Args& args) { return build_component(args, &acausal::resistor); }
PyResult py_capacitor(PyObject*, const Args& args) { return build_component(args, &acausal::capacitor); }
PyResult py_voltage_source(PyObject*, const Args& args) { return build_component(args, &acausal::voltage_source); }

PyResult py_acausal_new(PyTypeObject* type, const Args& args) {
  // The extraction serves as a type check; what gets stored is the pool object itself. Components,
  // ports and the time expression given later are all compared with it.
  auto pool = extract_ref<PyExprPool>(args, 0);
  if (!pool) return fail(std::move(pool.error()));
  // Creating the object with the received type lets a Python subclass get an instance of itself.
  return create_object_of_type(PyAcausalSystem{{}, Ref::borrow(args[0])}, type);
}

PyResult py_acausal_add_component(PyObject* self, const Args& args) {
  auto c = extract_ref<PyComponent>(args, 0);
  if (!c) return fail(std::move(c.error()));
  // The system receives a copy, so the Python component keeps its contents after the call.
  acausal::Component copy = (*c)->component;
  PyObject* component_pool = (*c)->pool.get();
  auto sys = extract_mut<PyAcausalSystem>(self);
  if (!sys) return fail(std::move(sys.error()));
  // Pools are compared by object identity, so two pools with equal expressions still mismatch: the
  // same id may stand for different expressions in each. Checking before the add leaves the system
  // unchanged on failure.
  if (component_pool != (*sys)->pool.get()) return fail(pool_mismatch());
  (*sys)->system.add_component(std::move(copy));
  return none();
}

PyResult py_acausal_connect(PyObject* self, const Args& args) {
  auto a = extract_ref<PyPort>(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto b = extract_ref<PyPort>(args, 1);
  if (!b) return fail(std::move(b.error()));
  acausal::Port pa = (*a)->port, pb = (*b)->port;
  PyObject* pool_a = (*a)->pool.get();
  PyObject* pool_b = (*b)->pool.get();
  auto sys = extract_mut<PyAcausalSystem>(self);
  if (!sys) return fail(std::move(sys.error()));
  // Both ports must come from the system's pool; if only one does, nothing is connected.
  if (pool_a != (*sys)->pool.get() || pool_b != (*sys)->pool.get()) return fail(pool_mismatch());
  (*sys)->system.connect(pa, pb);
  return none();
}

PyResult py_acausal_flatten(PyObject* self, const Args& args) {
  auto sys = extract_ref<PyAcausalSystem>(self);
  if (!sys) return fail(std::move(sys.error()));
  PyObject* pool_obj = (*sys)->pool.get();
  // The time expression is an id too, so it must belong to the system's pool before it can appear
  // in the flattened equations.
  auto time = odebind::expr_of_pool(args, 0, pool_obj);
  if (!time) return fail(std::move(time.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The DAE carries the system's pool, in which its ids were made.
  return create_object(PyDAE{(*sys)->system.flatten(*time, core(*pool)), Ref::borrow(pool_obj)});
}

}  // namespace vantorel::py
