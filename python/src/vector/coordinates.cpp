// The Coordinates class: the textbook charts, the chart of an embedding and
// the read-only views.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/kernel/display.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "vector/common.hpp"
#include "vector/py_vector.hpp"

namespace vantorel::py {

namespace vec {

// Returns the pool of the first item that has one and looks no further. With (1, x, y) and x an
// Expr, the answer is x's pool. Null means no item had one; callers then search another argument
// or raise a TypeError. No reference is taken, so a caller that stores the pool uses Ref::borrow.
PyObject* first_pool(const std::vector<Ref>& items) {
  for (const Ref& item : items)
    if (PyObject* pool = pool_of_value(item.get())) return pool;
  return nullptr;
}

// Must succeed before coerce_three, which reads items 0 to 2 without a bounds check. The label
// opens the message: two items passed to dot give "dot(a, b) takes exactly 3 components, got 2".
PyExpected<void> check_three(const std::vector<Ref>& items, std::string_view label) {
  if (items.size() != 3) return fail(type_error(fmt::format("{} takes exactly 3 components, got {}", label, items.size())));
  return {};
}

PyExpected<Vec3> coerce_three(PyObject* pool_obj, const std::vector<Ref>& items) {
  Vec3 ids{};
  // The first item that cannot be coerced ends the loop and its error is returned, so a caller
  // sees either three ids or none.
  for (std::size_t i = 0; i < 3; ++i) {
    auto id = coerce_to_expr(pool_obj, items[i].get());
    if (!id) return fail(std::move(id.error()));
    ids[i] = *id;
  }
  return ids;
}

PyResult triple_to_py(PyObject* pool_obj, const Vec3& ids) {
  PyResult tuple = checked(PyTuple_New(3));
  if (!tuple) return tuple;
  // PyTuple_SetItem takes over the reference it is given, hence release(); keeping ownership here
  // as well would drop the same reference twice.
  for (std::size_t i = 0; i < 3; ++i)
    if (PyTuple_SetItem(tuple->get(), static_cast<Py_ssize_t>(i), expr_to_py(pool_obj, ids[i]).release()) < 0)
      return fail_pending();
  return tuple;
}

PyErrValue vector_error(const VectorError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

}  // namespace vec

namespace {

using Builder = VectorResult<Coordinates> (*)(ExprId, ExprId, ExprId, ExprPool&);

// Three Expr of the first one's pool, then the chart builder.
PyResult builtin_chart(const Args& args, Builder build) {
  Vec3 ids{};
  PyObject* pool_obj = nullptr;
  for (std::size_t i = 0; i < 3; ++i) {
    auto e = extract_ref<PyExpr>(args, i);
    if (!e) return fail(std::move(e.error()));
    // Argument 0 fixes the pool and the other two must hold the very same object. The comparison
    // is by address, so symbols of two pools are refused even if they print alike. There is no
    // coercion here, unlike in from_embedding.
    if (i == 0) pool_obj = (*e)->pool.get();
    else if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    ids[i] = (*e)->id;
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  auto chart = build(ids[0], ids[1], ids[2], core(*pool));
  if (!chart) return fail(vec::vector_error(chart.error()));
  // Ref::borrow takes a reference of its own, so the chart keeps its pool alive after the argument
  // expressions are gone.
  return create_object(PyCoordinates{std::move(*chart), Ref::borrow(pool_obj)});
}

}  // namespace

PyResult py_coordinates_cartesian(PyObject*, const Args& args) { return builtin_chart(args, &Coordinates::cartesian); }
PyResult py_coordinates_cylindrical(PyObject*, const Args& args) {
  return builtin_chart(args, &Coordinates::cylindrical);
}
PyResult py_coordinates_spherical(PyObject*, const Args& args) { return builtin_chart(args, &Coordinates::spherical); }

PyResult py_coordinates_from_embedding(PyObject*, const Args& args) {
  auto coords = sequence_arg(args, 0);
  if (!coords) return fail(std::move(coords.error()));
  auto embedding = sequence_arg(args, 1);
  if (!embedding) return fail(std::move(embedding.error()));
  // A missing label and an explicit None both leave "custom" in place.
  std::string label = "custom";
  if (args.given(2) && !args.is_none(2)) {
    auto text = text_arg(args, 2);
    if (!text) return fail(std::move(text.error()));
    label = std::string(*text);
  }
  // Both lengths are checked before the pool search, so a short sequence of plain numbers is
  // reported for its length and not for the absent Expr.
  if (auto ok = vec::check_three(*coords, "Coordinates.from_embedding(coordinates=...)"); !ok)
    return fail(std::move(ok.error()));
  if (auto ok = vec::check_three(*embedding, "Coordinates.from_embedding(embedding=...)"); !ok)
    return fail(std::move(ok.error()));
  // The coordinates are searched before the embedding. For coordinates (u, v, w) and embedding (u,
  // v, 0), u decides the pool, and the 0 is then coerced into it.
  PyObject* pool_obj = vec::first_pool(*coords);
  if (!pool_obj) pool_obj = vec::first_pool(*embedding);
  if (!pool_obj)
    return fail(type_error(
        "Coordinates.from_embedding could not determine an ExprPool: at least one coordinate or embedding "
        "component must be an Expr"));
  auto u = vec::coerce_three(pool_obj, *coords);
  if (!u) return fail(std::move(u.error()));
  auto r = vec::coerce_three(pool_obj, *embedding);
  if (!r) return fail(std::move(r.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  auto chart = Coordinates::from_embedding(*u, *r, std::move(label), core(*pool));
  if (!chart) {
    // A computation stopped by its budget also arrives here as a failed chart. Asking for the stop
    // first lets the caller see the budget exception instead of a VectorError.
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(vec::vector_error(chart.error()));
  }
  return create_object(PyCoordinates{std::move(*chart), Ref::borrow(pool_obj)});
}

PyResult py_coordinates_vars(PyObject* self, const Args&) {
  auto c = extract_ref<PyCoordinates>(self);
  if (!c) return fail(std::move(c.error()));
  // The chart stores bare ids, which mean something only in the pool kept beside them, so the two
  // are read from the same object.
  return vec::triple_to_py((*c)->pool.get(), (*c)->chart.vars);
}

PyResult py_coordinates_scale_factors(PyObject* self, const Args&) {
  auto c = extract_ref<PyCoordinates>(self);
  if (!c) return fail(std::move(c.error()));
  return vec::triple_to_py((*c)->pool.get(), (*c)->chart.scale_factors);
}

PyResult py_coordinates_label(PyObject* self) {
  auto c = extract_ref<PyCoordinates>(self);
  if (!c) return fail(std::move(c.error()));
  const std::string& label = (*c)->chart.label;
  // The size is passed explicitly, so a label with an embedded NUL is not cut short; the bytes
  // must be UTF-8.
  return checked(PyUnicode_FromStringAndSize(label.data(), static_cast<Py_ssize_t>(label.size())));
}

PyResult py_coordinates_repr(PyObject* self) {
  auto c = extract_ref<PyCoordinates>(self);
  if (!c) return fail(std::move(c.error()));
  // Printing needs the pool because the chart holds ids and not text. With the default label and
  // symbols u, v, w the result is "Coordinates(custom, (u, v, w))".
  auto pool = borrow_pool((*c)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& p = core(*pool);
  const Vec3& u = (*c)->chart.vars;
  const std::string text = fmt::format("Coordinates({}, ({}, {}, {}))", (*c)->chart.label, to_text(p, u[0]),
                                       to_text(p, u[1]), to_text(p, u[2]));
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace vantorel::py
