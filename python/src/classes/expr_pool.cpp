/*
 * Implements the Python methods of ExprPool, which turn Python arguments into nodes of the C++
 * pool and hand the node ids back as Python Expr objects. Node-making methods go through `build`,
 * which holds a shared borrow of the pool while a lambda reads the arguments and makes the node;
 * binary_node and list_node cover methods that differ only in the pool function called. Errors
 * travel as return values, so a bad argument ends the call before its node is made. Saving and
 * loading run outside `build` and release the GIL around the file work.
 */
#include "classes/expr_pool.hpp"

#include <limits>
#include <string>

#include <fmt/format.h>

#include "classes/domain.hpp"
#include "classes/expr_args.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/kernel/poolfile.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/thread_state.hpp"

namespace vantorel::py {
namespace {

// ---- argument readers (a TypeError names the parameter) ----

// An Expr of this pool. An Expr of another pool is refused: its id means
// nothing here, and a node built from it would point at an unrelated node.
PyExpected<ExprId> expr_of(PyObject* pool_obj, PyObject* obj, const Args& args, std::size_t i) {
  auto e = extract_ref<PyExpr>(obj);
  if (!e) return fail(args.argument_error(i, std::move(e.error())));
  // Pools are compared by object identity, so two pools with equal contents still count as
  // different.
  if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
  return (*e)->id;
}

// The common case, where the Expr is itself argument i; expr_of takes the object and the index
// apart, the index serving only the error message.
PyExpected<ExprId> expr_arg(PyObject* pool_obj, const Args& args, std::size_t i) {
  return expr_of(pool_obj, args[i], args, i);
}

// The domain a symbol gets when none is passed: the ambient domain of
// vantorel.context while context frames are open, else Real. Nothing on
// this road fails the call.
Domain ambient_domain() {
  // With no open frame the answer is Real at once, with no import and no call into Python.
  if (active_context_frames() == 0) return Domain::Real;
  Ref module = Ref::steal(PyImport_ImportModule("vantorel._context"));
  // Each step runs only when the one before gave an object. An empty Ref falls through to the
  // single check below, so no Python call is made on null or with an exception pending.
  Ref fn = module ? Ref::steal(PyObject_GetAttrString(module.get(), "active_domain")) : Ref();
  Ref answer = fn ? Ref::steal(PyObject_CallNoArgs(fn.get())) : Ref();
  if (!answer) {
    // The failed step left its exception set. Without the clear, the symbol would be returned as a
    // valid result with an error pending, which CPython reports as a SystemError.
    PyErr_Clear();
    return Domain::Real;
  }
  auto d = extract_domain(answer.get());
  if (!d) return Domain::Real;
  return *d;
}

// Runs `make` on the pool of `self` under a shared borrow and wraps the id.
template <class F>
PyResult build(PyObject* self, F&& make) {
  // The borrow lives until `build` returns, so it covers both the making of the node and the
  // wrapping of its id.
  auto pool = borrow_pool(self);
  if (!pool) return fail(std::move(pool.error()));
  auto id = make(core(*pool));
  // `make` may return a bare ExprId, when it has no way to fail, or a PyExpected<ExprId>. The
  // choice is made at compile time, so the unwrapping below is not compiled for a bare id.
  if constexpr (std::is_same_v<decltype(id), ExprId>) {
    return expr_to_py(self, id);
  } else {
    if (!id) return fail(std::move(id.error()));
    return expr_to_py(self, *id);
  }
}

// The two-argument predicates.
template <ExprId (ExprPool::*Make)(ExprId, ExprId)>
PyResult binary_node(PyObject* self, const Args& args) {
  // The spelled-out return type lets the lambda return both fail(...) and a plain ExprId. The
  // operands are read in order, so when both are wrong the error is about the first.
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto a = expr_arg(self, args, 0);
    if (!a) return fail(std::move(a.error()));
    auto b = expr_arg(self, args, 1);
    if (!b) return fail(std::move(b.error()));
    return (pool.*Make)(*a, *b);
  });
}

// The counterpart of binary_node for methods taking one list: argument 0 becomes a list of ids,
// and `self` is passed along as the pool they must belong to.
template <ExprId (ExprPool::*Make)(IdList)>
PyResult list_node(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto ids = expr_list_of_pool(args, 0, self);
    if (!ids) return fail(std::move(ids.error()));
    return (pool.*Make)(std::move(*ids));
  });
}

}  // namespace

PyExpected<PoolHandle> borrow_pool(PyObject* pool_obj) { return extract_ref<PyExprPool>(pool_obj); }

PyResult check_expr_pool(PyObject* obj) {
  if (!is_instance_of(obj, type_object<PyExprPool>())) return fail(conversion_error(obj, "ExprPool"));
  return Ref::borrow(obj);
}

// The default member initialisers of PyExprPool allocate the new pool, so there is nothing to read
// from the arguments.
PyResult py_pool_new(PyTypeObject* type, const Args&) { return emplace_object<PyExprPool>(type); }

PyResult py_pool_enter(PyObject* self, const Args&) {
  auto pool = borrow_pool(self);
  if (!pool) return fail(std::move(pool.error()));
  // `with pool as p` binds p to the same object. The borrow above ends on return and is not held
  // for the length of the block.
  return Ref::borrow(self);
}

PyResult py_pool_exit(PyObject* self, const Args&) {
  auto pool = borrow_pool(self);
  if (!pool) return fail(std::move(pool.error()));
  // False tells Python not to suppress an exception raised in the block. Nothing is closed here,
  // so the pool stays usable afterwards.
  return Ref::borrow(Py_False);
}

PyResult py_pool_symbol(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto name = text_arg(args, 0);
    if (!name) return fail(std::move(name.error()));
    // Read ahead of the domain, so the ambient lookup, which may run Python code, comes only after
    // the other arguments have proved valid.
    auto commutative = optional_bool_arg(args, 2);
    if (!commutative) return fail(std::move(commutative.error()));
    Domain domain = Domain::Real;
    if (!args.is_none(1)) {
      auto d = extract_domain(args[1]);
      if (!d) return fail(std::move(d.error()));
      domain = *d;
    } else {
      domain = ambient_domain();
    }
    // An omitted `commutative` is an empty optional and counts as true; only an explicit False
    // makes the symbol non-commutative.
    return pool.intern(ExprData{node::Symbol{std::string(*name), domain, commutative->value_or(true)}});
  });
}

PyResult py_pool_imaginary_unit(PyObject* self, const Args&) {
  return build(self, [](ExprPool& pool) { return pool.imaginary_unit(); });
}

PyResult py_pool_pos_infinity(PyObject* self, const Args&) {
  return build(self, [](ExprPool& pool) { return pool.pos_infinity(); });
}

PyResult py_pool_integer(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto n = integer_arg(args, 0);
    if (!n) return fail(std::move(n.error()));
    return pool.integer_big(std::move(*n));
  });
}

PyResult py_pool_rational(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto p = integer_arg(args, 0);
    if (!p) return fail(std::move(p.error()));
    auto q = integer_arg(args, 1);
    if (!q) return fail(std::move(q.error()));
    // Tested before the pool sees the numbers, so rational(1, 0) raises ZeroDivisionError, while
    // rational(6, 4) goes on and becomes 3/2.
    if (q->is_zero()) return fail(zero_division_error("pool.rational(p, q) needs a non-zero denominator"));
    return pool.rational_big(std::move(*p), std::move(*q));
  });
}

PyResult py_pool_float(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto value = float_arg(args, 0);
    if (!value) return fail(std::move(value.error()));
    // 53 bits is the significand width of an IEEE double, which is what a Python float holds.
    std::uint32_t prec = 53;
    if (!args.is_none(1)) {
      auto p = u32_arg(args, 1);
      if (!p) return fail(std::move(p.error()));
      // u32_arg only ensures that the number fits in 32 bits; whether it is an allowed precision
      // is decided here.
      auto checked_prec = check_precision_bits(*p);
      if (!checked_prec) return fail(std::move(checked_prec.error()));
      prec = *checked_prec;
    }
    return pool.float_(*value, prec);
  });
}

PyResult py_pool_func(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto name = text_arg(args, 0);
    if (!name) return fail(std::move(name.error()));
    auto ids = expr_list_of_pool(args, 1, self);
    if (!ids) return fail(std::move(ids.error()));
    return pool.func(*name, std::move(*ids));
  });
}

PyResult py_pool_add(PyObject* self, const Args& args) { return list_node<&ExprPool::add>(self, args); }
PyResult py_pool_mul(PyObject* self, const Args& args) { return list_node<&ExprPool::mul>(self, args); }
PyResult py_pool_pred_and(PyObject* self, const Args& args) {
  return list_node<&ExprPool::pred_and>(self, args);
}
PyResult py_pool_pred_or(PyObject* self, const Args& args) {
  return list_node<&ExprPool::pred_or>(self, args);
}

PyResult py_pool_big_o(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto a = expr_arg(self, args, 0);
    if (!a) return fail(std::move(a.error()));
    return pool.big_o(*a);
  });
}

PyResult py_pool_pred_not(PyObject* self, const Args& args) {
  return build(self, [&](ExprPool& pool) -> PyExpected<ExprId> {
    auto a = expr_arg(self, args, 0);
    if (!a) return fail(std::move(a.error()));
    return pool.pred_not(*a);
  });
}

PyResult py_pool_lt(PyObject* self, const Args& args) { return binary_node<&ExprPool::lt>(self, args); }
PyResult py_pool_le(PyObject* self, const Args& args) { return binary_node<&ExprPool::le>(self, args); }
PyResult py_pool_gt(PyObject* self, const Args& args) { return binary_node<&ExprPool::gt>(self, args); }
PyResult py_pool_ge(PyObject* self, const Args& args) { return binary_node<&ExprPool::ge>(self, args); }
PyResult py_pool_pred_eq(PyObject* self, const Args& args) {
  return binary_node<&ExprPool::pred_eq>(self, args);
}
PyResult py_pool_pred_ne(PyObject* self, const Args& args) {
  return binary_node<&ExprPool::pred_ne>(self, args);
}
// The bound variable is argument 0 and the body argument 1. Both must belong to this pool, as with
// the operands of a comparison.
PyResult py_pool_forall(PyObject* self, const Args& args) {
  return binary_node<&ExprPool::forall>(self, args);
}
PyResult py_pool_exists(PyObject* self, const Args& args) {
  return binary_node<&ExprPool::exists>(self, args);
}

PyResult py_pool_pred_true(PyObject* self, const Args&) {
  return build(self, [](ExprPool& pool) { return pool.pred_true(); });
}
PyResult py_pool_pred_false(PyObject* self, const Args&) {
  return build(self, [](ExprPool& pool) { return pool.pred_false(); });
}

// A file path: text without NUL bytes, which the system calls would cut the
// name at (refused before the file system is touched).
PyExpected<std::string> path_arg(const Args& args) {
  auto path = text_arg(args, 0);
  if (!path) return std::unexpected(std::move(path.error()));
  // A path such as "a\0b" would otherwise open the file "a".
  if (path->find('\0') != std::string_view::npos) return std::unexpected(value_error("path contains a NUL byte"));
  // An owned copy, so callers can use the path with the GIL released without reading a Python
  // object's memory.
  return std::string(*path);
}

PyResult py_pool_save_to(PyObject* self, const Args& args) {
  auto pool = borrow_pool(self);
  if (!pool) return fail(std::move(pool.error()));
  auto path = path_arg(args);
  if (!path) return fail(std::move(path.error()));
  ExprPool& target = core(*pool);
  // The lambda bounds the unlocked stretch: `unlocked` is destroyed when it returns, so the GIL is
  // held again before an exception object is built below. Meanwhile other threads may run and use
  // the same pool.
  auto ok = [&] {
    ReleaseGil unlocked;  // file writes may block
    return target.checkpoint(*path);
  }();
  if (!ok) return fail(PyErrValue::from_instance(to_pyerr(ok.error())));
  return none();
}

PyResult py_pool_load_from(PyObject*, const Args& args) {
  auto path = path_arg(args);
  if (!path) return fail(std::move(path.error()));
  auto loaded = [&] {
    ReleaseGil unlocked;  // file reads may block
    return ExprPool::load_from(*path);
  }();
  if (!loaded) return fail(PyErrValue::from_instance(to_pyerr(loaded.error())));
  // Three outcomes are told apart: an error value was handled above, a null pointer without an
  // error means that the file does not exist, and otherwise there is a pool.
  if (!*loaded) {
    return fail(PyErrValue::lazy(PyExc_FileNotFoundError, fmt::format("pool file not found: {}", *path)));
  }
  // Only the owning pointer moves. `pool` is then bound to the same heap object, so node
  // references inside it stay valid.
  return create_object(PyExprPool{std::move(*loaded)});
}

}  // namespace vantorel::py
