// HybridODE and Event.
#include <fmt/format.h>

#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "frame/object.hpp"
#include "ode/common.hpp"
#include "ode/py_numeric.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {
namespace {

using odebind::with_value;

// One (variable, value) pair of Expr objects of `pool_obj`.
PyExpected<std::pair<ExprId, ExprId>> reset_pair(PyObject* item, PyObject* pool_obj) {
  // Only tuples and their subclasses pass; a two-element list is refused.
  if (!PyTuple_Check(item)) return fail(conversion_error(item, "PyTuple"));
  if (PyTuple_Size(item) != 2)
    return fail(type_error(fmt::format("expected a tuple of length 2, got length {}", PyTuple_Size(item))));
  ExprId ids[2];
  for (Py_ssize_t k = 0; k < 2; ++k) {
    // PyTuple_GetItem returns a borrowed reference, and the length check above guarantees that
    // positions 0 and 1 exist.
    auto e = extract_ref<PyExpr>(PyTuple_GetItem(item, k));
    if (!e) return fail(std::move(e.error()));
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    ids[k] = (*e)->id;
  }
  return std::pair{ids[0], ids[1]};
}

// Changes the event in place and returns None, so calls cannot be chained. The last call wins:
// rising followed by falling leaves Falling.
PyResult set_direction(PyObject* self, ode::EventDirection d) {
  auto e = extract_mut<PyEvent>(self);
  if (!e) return fail(std::move(e.error()));
  (*e)->event.direction = d;
  return none();
}

}  // namespace

PyResult py_event_new(PyObject*, const Args& args) {
  auto name = text_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  // The condition fixes the event's pool, and each reset pair must then use that pool.
  auto pool_obj = odebind::pool_of_expr_arg(args, 1);
  if (!pool_obj) return fail(std::move(pool_obj.error()));
  auto condition = odebind::expr_of_pool(args, 1, *pool_obj);
  if (!condition) return fail(std::move(condition.error()));
  auto items = sequence_arg(args, 2);
  if (!items) return fail(std::move(items.error()));
  std::vector<std::pair<ExprId, ExprId>> resets;
  for (const Ref& item : *items) {
    auto pair = reset_pair(item.get(), *pool_obj);
    // reset_pair does not know which argument it reads, so its error is tied to slot 2 here. The
    // first bad pair ends the call before an event exists.
    if (!pair) return fail(args.argument_error(2, std::move(pair.error())));
    resets.push_back(*pair);
  }
  return create_object(PyEvent{ode::Event::make(std::string(*name), *condition, std::move(resets)),
                               Ref::borrow(*pool_obj)});
}

PyResult py_event_rising(PyObject* self, const Args&) { return set_direction(self, ode::EventDirection::Rising); }
PyResult py_event_falling(PyObject* self, const Args&) { return set_direction(self, ode::EventDirection::Falling); }

PyResult py_event_repr(PyObject* self) {
  auto e = extract_ref<PyEvent>(self);
  if (!e) return fail(std::move(e.error()));
  const ode::Event& ev = (*e)->event;
  // The direction is printed as the enum's integer value, not as a word.
  return odebind::text_to_py(fmt::format("Event(name='{}', direction={})", ev.name, static_cast<int>(ev.direction)));
}

// The hybrid system takes over the ODE's pool, which py_hybrid_add_event later requires of each
// event.
PyResult py_hybrid_new(PyObject*, const Args& args) {
  auto ode = extract_ref<PyODE>(args, 0);
  if (!ode) return fail(std::move(ode.error()));
  return create_object(PyHybridODE{ode::HybridODE::make((*ode)->system), Ref::borrow((*ode)->pool.get())});
}

PyResult py_hybrid_add_event(PyObject* self, const Args& args) {
  return with_value<PyHybridODE>(self, [&](const PyHybridODE& v, PyObject* pool_obj) -> PyResult {
    auto e = extract_ref<PyEvent>(args, 0);
    if (!e) return fail(std::move(e.error()));
    // The event's ids only mean something in the pool they were made in.
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    // The event is added to a copy that is returned as a new object, leaving self as it was.
    // Callers must keep the result: starting from a system with 0 events, adding one returns a
    // system with 1 while the original still reports 0.
    ode::HybridODE copy = v.system;
    return create_object(PyHybridODE{std::move(copy).add_event((*e)->event), Ref::borrow(pool_obj)});
  });
}

PyResult py_hybrid_guards(PyObject* self, const Args&) {
  // Guards come back as Exprs of the system's pool, since guards() yields only ids.
  return with_value<PyHybridODE>(
      self, [](const PyHybridODE& v, PyObject* pool_obj) { return expr_ids_to_pylist(pool_obj, v.system.guards()); });
}

PyResult py_hybrid_n_events(PyObject* self) {
  return with_value<PyHybridODE>(
      self, [](const PyHybridODE& v, PyObject*) { return checked(PyLong_FromSize_t(v.system.events.size())); });
}

PyResult py_hybrid_repr(PyObject* self) {
  return with_value<PyHybridODE>(self, [](const PyHybridODE& v, PyObject* pool_obj) -> PyResult {
    // Ids are turned into text through the pool, so a pool that cannot be borrowed makes repr
    // fail.
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    return odebind::text_to_py(v.system.fmt_display(core(*pool)));
  });
}

}  // namespace vantorel::py
