#include "classes/expr_pool.hpp"

#include <string>

#include "core/common/bignum.hpp"
#include "core/kernel/display.hpp"
#include "errors/exceptions.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

ExprPool& core_pool(PyObject* pool_object) { return instance_of<PyExprPool>(pool_object)->value.pool; }

PyExpected<std::string_view> text_arg(const Args& args, std::size_t i) {
  PyObject* obj = args[i];
  if (!PyUnicode_Check(obj)) {
    return fail(args.argument_error(i, conversion_error(obj, "PyString")));
  }
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!utf8) return fail_pending();
  return std::string_view(utf8, static_cast<std::size_t>(n));
}

// The id of an Expr argument of this pool; PoolError for another pool's.
PyExpected<ExprId> expr_arg(PyObject* pool_object, PyObject* obj, const Args& args, std::size_t i) {
  auto e = extract_ref<PyExpr>(obj);
  if (!e) return fail(args.argument_error(i, std::move(e.error())));
  if ((*e)->pool.get() != pool_object) return fail(PyErrValue::from_instance(pool_mismatch_error()));
  return (*e)->id;
}

PyExpected<IdList> expr_list_arg(PyObject* pool_object, const Args& args, std::size_t i) {
  PyObject* seq = args[i];
  if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
    return fail(args.argument_error(i, conversion_error(seq, "Sequence")));
  }
  Py_ssize_t n = PySequence_Size(seq);
  if (n < 0) return fail_pending();
  IdList ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref item = Ref::steal(PySequence_GetItem(seq, k));
    if (!item) return fail_pending();
    auto id = expr_arg(pool_object, item.get(), args, i);
    if (!id) return fail(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

// A Python int (or an object with __index__) as a BigInt, through base 16:
// Python refuses decimal text beyond 4,300 digits.
PyExpected<BigInt> int_arg(const Args& args, std::size_t i) {
  Ref index = Ref::steal(PyNumber_Index(args[i]));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  Ref hex = Ref::steal(PyNumber_ToBase(index.get(), 16));
  if (!hex) return fail_pending();
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(hex.get(), &n);
  if (!utf8) return fail_pending();
  std::string_view text(utf8, static_cast<std::size_t>(n));
  const bool negative = text.front() == '-';
  std::string digits = (negative ? "-" : "") + std::string(text.substr(negative ? 3 : 2));
  auto value = BigInt::parse(digits, 16);
  if (!value) return fail(overflow_error("integer literal out of range or invalid: " + std::string(text)));
  return std::move(*value);
}

// Runs `make` on this pool under a shared borrow and wraps the id.
template <class F>
PyResult build(PyObject* self, F&& make) {
  auto pool = extract_ref<PyExprPool>(self);
  if (!pool) return fail(std::move(pool.error()));
  return expr_to_py(self, make((*pool)->pool));
}

}  // namespace

Ref expr_to_py(PyObject* pool, ExprId id) { return wrap(PyExpr{Ref::borrow(pool), id}); }

PyResult check_expr_pool(PyObject* obj) {
  if (!is_instance_of(obj, type_object<PyExprPool>())) return fail(conversion_error(obj, "ExprPool"));
  return Ref::borrow(obj);
}

PyResult py_pool_new(PyTypeObject* type, const Args&) { return emplace_object<PyExprPool>(type); }

PyResult py_pool_enter(PyObject* self, const Args&) { return Ref::borrow(self); }

PyResult py_pool_exit(PyObject*, const Args&) { return Ref::borrow(Py_False); }

PyResult py_pool_symbol(PyObject* self, const Args& args) {
  auto name = text_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  if (!args.is_none(1)) return fail(not_implemented("ExprPool.symbol with a domain"));
  if (!args.is_none(2) && !PyBool_Check(args[2])) {
    return fail(args.argument_error(2, conversion_error(args[2], "PyBool")));
  }
  const bool commutative = args[2] != Py_False;
  return build(self, [&](ExprPool& pool) {
    return pool.intern(ExprData{node::Symbol{std::string(*name), Domain::Real, commutative}});
  });
}

PyResult py_pool_imaginary_unit(PyObject* self, const Args&) {
  return build(self, [](ExprPool& pool) { return pool.imaginary_unit(); });
}

PyResult py_pool_pos_infinity(PyObject* self, const Args&) {
  return build(self, [](ExprPool& pool) { return pool.pos_infinity(); });
}

PyResult py_pool_integer(PyObject* self, const Args& args) {
  auto value = int_arg(args, 0);
  if (!value) return fail(std::move(value.error()));
  return build(self, [&](ExprPool& pool) { return pool.integer_big(std::move(*value)); });
}

PyResult py_pool_func(PyObject* self, const Args& args) {
  auto name = text_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  auto ids = expr_list_arg(self, args, 1);
  if (!ids) return fail(std::move(ids.error()));
  return build(self, [&](ExprPool& pool) { return pool.func(*name, std::move(*ids)); });
}

PyResult py_pool_add(PyObject* self, const Args& args) {
  auto ids = expr_list_arg(self, args, 0);
  if (!ids) return fail(std::move(ids.error()));
  return build(self, [&](ExprPool& pool) { return pool.add(std::move(*ids)); });
}

PyResult py_pool_mul(PyObject* self, const Args& args) {
  auto ids = expr_list_arg(self, args, 0);
  if (!ids) return fail(std::move(ids.error()));
  return build(self, [&](ExprPool& pool) { return pool.mul(std::move(*ids)); });
}

PyResult py_expr_pow_expr(PyObject* self, const Args& args) {
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  PyObject* pool_object = (*e)->pool.get();
  ExprId exponent;
  if (PyLong_Check(args[0])) {
    auto value = int_arg(args, 0);
    if (!value) return fail(std::move(value.error()));
    exponent = core_pool(pool_object).integer_big(std::move(*value));
  } else {
    auto id = expr_arg(pool_object, args[0], args, 0);
    if (!id) return fail(std::move(id.error()));
    exponent = *id;
  }
  return build(pool_object, [&](ExprPool& pool) { return pool.pow((*e)->id, exponent); });
}

PyResult py_expr_text(PyObject* self) {
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  auto pool = extract_ref<PyExprPool>((*e)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core = (*pool)->pool;
  if (auto ok = core.check_depth((*e)->id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  std::string text = to_text(core, (*e)->id);
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace vantorel::py
