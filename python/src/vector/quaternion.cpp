// The Quaternion class: construction with pool inference, the methods and
// the operators.
#include "vector/quaternion.hpp"

#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/kernel/display.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "matrix/py_matrix.hpp"
#include "vector/common.hpp"

namespace vantorel::py {
namespace {

PyErrValue quaternion_error(const QuaternionError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

// The ids in q must belong to pool_obj. The new object takes its own reference to that pool, which
// it shares with the quaternion it was computed from.
PyResult wrap(PyObject* pool_obj, const Quaternion& q) {
  return create_object(PyQuaternion{q, Ref::borrow(pool_obj)});
}

// Self, its pool borrowed for the call, then `op(q, pool)`.
template <class Op>
PyResult with_self(PyObject* self, Op op) {
  // This local keeps the Python object alive until op returns, so op may use the quaternion by
  // reference but must not keep that reference.
  auto q = extract_ref<PyQuaternion>(self);
  if (!q) return fail(std::move(q.error()));
  PyObject* pool_obj = (*q)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return op((*q)->q, pool_obj, core(*pool));
}

// Turns an engine failure into a Python exception, or hands the value to wrap_value. The caller
// picks the wrapper because results differ: a quaternion, a 3-tuple, a matrix or an axis and angle
// pair.
template <class T, class Wrap>
PyResult result_or_error(QuaternionResult<T> r, Wrap wrap_value) {
  if (!r) return fail(quaternion_error(r.error()));
  return wrap_value(*r);
}

// Shared body of the w, x, y and z properties; the member pointer selects the component. The id is
// wrapped as it is and nothing new is built, so the pool is not borrowed here.
PyResult component(PyObject* self, ExprId Quaternion::*field) {
  auto q = extract_ref<PyQuaternion>(self);
  if (!q) return fail(std::move(q.error()));
  return expr_to_py((*q)->pool.get(), (*q)->q.*field);
}

// Both operands as quaternions of one pool; nothing when either is none.
template <class Op>
PyResult binary(PyObject* a, PyObject* b, Op op) {
  PyTypeObject* type = type_object<PyQuaternion>();
  // Python may call a number slot with the quaternion on either side, so both operands are tested:
  // 2 * q arrives with a = 2. NotImplemented lets Python try the other operand and then raise
  // TypeError. A plain number is therefore not accepted as a scalar factor.
  if (!is_instance_of(a, type) || !is_instance_of(b, type)) return Ref::borrow(Py_NotImplemented);
  auto x = extract_ref<PyQuaternion>(a);
  if (!x) return fail(std::move(x.error()));
  auto y = extract_ref<PyQuaternion>(b);
  if (!y) return fail(std::move(y.error()));
  PyObject* pool_obj = (*x)->pool.get();
  // Ids of two pools cannot be combined, so operands must share one pool object. A mismatch is an
  // error here, whereas comparison treats it as "not equal".
  if ((*y)->pool.get() != pool_obj) return fail(pool_mismatch());
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return wrap(pool_obj, op((*x)->q, (*y)->q, core(*pool)));
}

// Needs at least four items, in the order w, x, y, z; the loop does not check the count.
PyResult from_items(PyObject* pool_obj, const std::vector<Ref>& items, PyTypeObject* type) {
  std::array<ExprId, 4> ids{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto id = coerce_to_expr(pool_obj, items[i].get());
    if (!id) return fail(std::move(id.error()));
    ids[i] = *id;
  }
  // The object is created with the type that was called, so constructing a Python subclass yields
  // an instance of that subclass.
  return create_object_of_type(PyQuaternion{{ids[0], ids[1], ids[2], ids[3]}, Ref::borrow(pool_obj)}, type);
}

}  // namespace

PyResult py_quaternion_new(PyTypeObject* type, const Args& args) {
  std::vector<Ref> items;
  for (std::size_t i = 0; i < 4; ++i) items.push_back(Ref::borrow(args[i]));
  PyObject* pool_obj = nullptr;
  // An explicit pool wins over inference, even when a component is an Expr; pool=None counts as
  // not given. Quaternion(1, 0, 0, 0) therefore needs pool=, while Quaternion(1, x, 0, 0) takes
  // the pool of x.
  if (args.given(4) && !args.is_none(4)) {
    auto pool = extract_ref<PyExprPool>(args, 4);
    if (!pool) return fail(std::move(pool.error()));
    // extract_ref above serves to verify the type; what is stored is the Python object itself.
    pool_obj = args[4];
  } else {
    pool_obj = vec::first_pool(items);
  }
  if (!pool_obj)
    return fail(type_error(
        "Quaternion could not determine an ExprPool: pass at least one Expr component, or the pool= keyword"));
  return from_items(pool_obj, items, type);
}

PyResult py_quaternion_identity(PyObject*, const Args& args) {
  // The type check comes before args[0] is used as a pool object.
  auto pool = extract_ref<PyExprPool>(args, 0);
  if (!pool) return fail(std::move(pool.error()));
  auto handle = borrow_pool(args[0]);
  if (!handle) return fail(std::move(handle.error()));
  return wrap(args[0], Quaternion::identity(core(*handle)));
}

PyResult py_quaternion_from_axis_angle(PyObject*, const Args& args) {
  auto axis = sequence_arg(args, 0);
  if (!axis) return fail(std::move(axis.error()));
  // The axis is searched first, then the angle: axis (0, 0, 1) with a symbolic angle t uses t's
  // pool. As in the free vector functions, the search precedes the length check, so an axis of two
  // plain numbers with a plain angle is reported for the missing Expr.
  PyObject* pool_obj = vec::first_pool(*axis);
  if (!pool_obj) pool_obj = pool_of_value(args[1]);
  if (!pool_obj)
    return fail(type_error(
        "Quaternion.from_axis_angle could not determine an ExprPool: the axis or the angle must contain an Expr"));
  if (auto ok = vec::check_three(*axis, "Quaternion.from_axis_angle(axis)"); !ok) return fail(std::move(ok.error()));
  auto u = vec::coerce_three(pool_obj, *axis);
  if (!u) return fail(std::move(u.error()));
  auto angle = coerce_to_expr(pool_obj, args[1]);
  if (!angle) return fail(args.argument_error(1, std::move(angle.error())));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The lambda captures pool_obj by reference, which holds because result_or_error calls it before
  // returning.
  return result_or_error(Quaternion::from_axis_angle(*u, *angle, core(*pool)),
                         [&](const Quaternion& q) { return wrap(pool_obj, q); });
}

PyResult py_quaternion_from_rotation_matrix(PyObject*, const Args& args) {
  auto m = extract_ref<PyMatrix>(args, 0);
  if (!m) return fail(std::move(m.error()));
  // Has to succeed before the matrix is passed to the engine; its error ends the call.
  if (auto ok = ensure_ids(**m); !ok) return fail(std::move(ok.error()));
  PyObject* pool_obj = (*m)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return result_or_error(Quaternion::from_rotation_matrix((*m)->matrix, core(*pool)),
                         [&](const Quaternion& q) { return wrap(pool_obj, q); });
}

PyResult py_quaternion_components(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool&) -> PyResult {
    // The N format hands each reference over to the tuple, which is why the values are released.
    // With O the tuple would take a second reference and these would leak.
    return checked(Py_BuildValue("(NNNN)", expr_to_py(p, q.w).release(), expr_to_py(p, q.x).release(),
                                 expr_to_py(p, q.y).release(), expr_to_py(p, q.z).release()));
  });
}

PyResult py_quaternion_vector_part(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool&) {
    return vec::triple_to_py(p, {q.x, q.y, q.z});
  });
}

PyResult py_quaternion_conjugate(PyObject* self, const Args&) {
  // The engine returns a new quaternion, which is wrapped in self's pool; self stays as it was.
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    return wrap(p, Quaternion::conjugate(q, pool));
  });
}

PyResult py_quaternion_simplify(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    return wrap(p, Quaternion::simplify(q, pool));
  });
}

PyResult py_quaternion_norm_squared(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) -> PyResult {
    return expr_to_py(p, Quaternion::norm_squared(q, pool));
  });
}

PyResult py_quaternion_norm(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) -> PyResult {
    return expr_to_py(p, Quaternion::norm(q, pool));
  });
}

PyResult py_quaternion_inverse(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    // Unlike conjugate, this can fail in the engine, so the result passes through result_or_error,
    // which raises instead of wrapping.
    return result_or_error(Quaternion::inverse(q, pool), [&](const Quaternion& r) { return wrap(p, r); });
  });
}

PyResult py_quaternion_normalize(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    return result_or_error(Quaternion::normalize(q, pool), [&](const Quaternion& r) { return wrap(p, r); });
  });
}

PyResult py_quaternion_rotate(PyObject* self, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  // The length is checked before self is opened, but the components are coerced inside the lambda,
  // because the pool comes from self. Nothing is inferred from v, so plain numbers such as (1, 0,
  // 0) work.
  if (auto ok = vec::check_three(*items, "Quaternion.rotate(v)"); !ok) return fail(std::move(ok.error()));
  return with_self(self, [&](const Quaternion& q, PyObject* p, ExprPool& pool) -> PyResult {
    auto v = vec::coerce_three(p, *items);
    if (!v) return fail(std::move(v.error()));
    return result_or_error(Quaternion::rotate(q, *v, pool), [&](const Vec3& r) { return vec::triple_to_py(p, r); });
  });
}

PyResult py_quaternion_to_rotation_matrix(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    // m is taken by value, so the lambda owns it and may move it on into the Python matrix.
    return result_or_error(Quaternion::to_rotation_matrix(q, pool),
                           [&](Matrix m) -> PyResult { return matrix_to_py(p, std::move(m)); });
  });
}

PyResult py_quaternion_to_axis_angle(PyObject* self, const Args&) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    return result_or_error(Quaternion::to_axis_angle(q, pool), [&](const std::pair<Vec3, ExprId>& r) -> PyResult {
      // The axis is checked before the pair is built, since release() may be called only on a
      // tuple that exists. N then passes both references to the pair (axis, angle).
      PyResult axis = vec::triple_to_py(p, r.first);
      if (!axis) return axis;
      return checked(Py_BuildValue("(NN)", axis->release(), expr_to_py(p, r.second).release()));
    });
  });
}

PyResult py_quaternion_w(PyObject* self) { return component(self, &Quaternion::w); }
PyResult py_quaternion_x(PyObject* self) { return component(self, &Quaternion::x); }
PyResult py_quaternion_y(PyObject* self) { return component(self, &Quaternion::y); }
PyResult py_quaternion_z(PyObject* self) { return component(self, &Quaternion::z); }

PyResult py_quaternion_repr(PyObject* self) {
  return with_self(self, [](const Quaternion& q, PyObject*, ExprPool& pool) -> PyResult {
    // Prints the components in constructor order: w first, then x, y, z.
    const std::string text = fmt::format("Quaternion({}, {}, {}, {})", to_text(pool, q.w), to_text(pool, q.x),
                                         to_text(pool, q.y), to_text(pool, q.z));
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  });
}

PyResult py_quaternion_neg(PyObject* self) {
  return with_self(self, [](const Quaternion& q, PyObject* p, ExprPool& pool) {
    // Negation is scaling by the constant -1, which is created in self's pool so that its id fits
    // the components.
    return wrap(p, Quaternion::scale(q, pool.integer(-1), pool));
  });
}

PyResult py_quaternion_add(PyObject* a, PyObject* b) { return binary(a, b, &Quaternion::add); }
PyResult py_quaternion_sub(PyObject* a, PyObject* b) { return binary(a, b, &Quaternion::sub); }
// Quaternion multiplication does not commute; binary passes a and b in their original order, so a
// * b and b * a stay distinct.
PyResult py_quaternion_mul(PyObject* a, PyObject* b) { return binary(a, b, &Quaternion::mul); }

// Structural identity in one pool object, not mathematical equality.
PyResult py_quaternion_compare(PyObject* a, PyObject* b, int op) {
  PyTypeObject* type = type_object<PyQuaternion>();
  // Only == and != are answered. For < Python raises TypeError, and for q == 1 it falls back to
  // object identity, which gives False.
  if ((op != Py_EQ && op != Py_NE) || !is_instance_of(a, type) || !is_instance_of(b, type))
    return Ref::borrow(Py_NotImplemented);
  auto x = extract_ref<PyQuaternion>(a);
  if (!x) return fail(std::move(x.error()));
  auto y = extract_ref<PyQuaternion>(b);
  if (!y) return fail(std::move(y.error()));
  // The pools are compared first because equal ids in two pools say nothing about equal
  // expressions.
  const bool same = (*x)->pool.get() == (*y)->pool.get() && (*x)->q == (*y)->q;
  // One test serves both operators. For unequal operands same is false: under == the inner test is
  // true, so the result is False; under != both sides are false and the result is True.
  return Ref::borrow((same == (op == Py_EQ)) ? Py_True : Py_False);
}

}  // namespace vantorel::py
