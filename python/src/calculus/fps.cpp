// Fps from Python. Nothing here releases the interpreter lock: coefficient
// rules are cheap, and from_expr's expansions run under the series work
// ceiling and the thread's budget.
#include "calculus/fps.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "calculus/calculus.hpp"
#include "calculus/series.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyErrValue fps_error(const FpsError& err) {
  if (err.budget_stop()) return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *err.budget_stop()));
  return PyErrValue::from_instance(to_pyerr(err));
}

PyResult wrap_fps(Fps f) { return create_object(PyFps{std::move(f)}); }
PyResult wrap_fps(std::expected<Fps, FpsError> f) {
  if (!f) return fail(fps_error(f.error()));
  return wrap_fps(std::move(*f));
}

PyExpected<Fps> series_of(PyObject* obj) {
  auto h = extract_ref<PyFps>(obj);
  if (!h) return fail(std::move(h.error()));
  return (*h)->series;
}
PyExpected<Fps> series_arg(const Args& args, std::size_t i) {
  auto h = extract_ref<PyFps>(args, i);
  if (!h) return fail(std::move(h.error()));
  return (*h)->series;
}

PyExpected<BigRat> rational_arg(const Args& args, std::size_t i) { return py_coerce_rational(args[i]); }

// The elements of an iterable, each coerced to a rational.
PyExpected<std::vector<BigRat>> rational_list(PyObject* iterable) {
  // More coefficients than any series may hold is refused before reading them
  // (range(10**18) would otherwise be read item by item for ever), and an
  // endless iterator when it passes the same count.
  auto too_long = [] {
    return fail(overflow_error(fmt::format("a coefficient list holds at most {} items", kMaxSeriesOrder)));
  };
  const Py_ssize_t size = PyObject_Size(iterable);
  if (size < 0) {
    // len(range(10**18)) itself overflows; an iterable without a length is
    // counted as it is read.
    const bool overflow = PyErr_ExceptionMatches(PyExc_OverflowError);
    if (!overflow && !PyErr_ExceptionMatches(PyExc_TypeError)) return fail_pending();
    PyErr_Clear();
    if (overflow) return too_long();
  } else if (static_cast<std::uint64_t>(size) > kMaxSeriesOrder) {
    return too_long();
  }
  Ref it = Ref::steal(PyObject_GetIter(iterable));
  if (!it) return fail_pending();
  std::vector<BigRat> out;
  while (true) {
    if (out.size() > kMaxSeriesOrder) return too_long();
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return fail_pending();
      return out;
    }
    auto q = py_coerce_rational(item.get());
    if (!q) return fail(std::move(q.error()));
    out.push_back(std::move(*q));
  }
}

PyExpected<std::uint64_t> limited(const Args& args, std::size_t i, const char* label) {
  auto v = u64_arg(args, i);
  if (!v) return fail(std::move(v.error()));
  if (auto ok = check_series_limit(label, *v); !ok) return fail(std::move(ok.error()));
  return *v;
}

template <class Op>
PyResult unary(PyObject* self, Op op) {
  auto f = series_of(self);
  if (!f) return fail(std::move(f.error()));
  return wrap_fps(op(*f));
}
template <class Op>
PyResult binary(PyObject* self, const Args& args, Op op) {
  auto f = series_of(self);
  if (!f) return fail(std::move(f.error()));
  auto g = series_arg(args, 0);
  if (!g) return fail(std::move(g.error()));
  return wrap_fps(op(*f, *g));
}

PyResult coefficient_list(const std::vector<BigRat>& c) {
  PyResult list = checked(PyList_New(static_cast<Py_ssize_t>(c.size())));
  if (!list) return list;
  for (std::size_t k = 0; k < c.size(); ++k) {
    PyResult item = rational_to_py(c[k]);
    if (!item) return item;
    if (PyList_SetItem(list->get(), static_cast<Py_ssize_t>(k), item->release()) < 0) return fail_pending();
  }
  return list;
}

}  // namespace

PyResult py_fps_zero(PyObject*, const Args&) { return wrap_fps(Fps::zero()); }
PyResult py_fps_x(PyObject*, const Args&) { return wrap_fps(Fps::x()); }
PyResult py_fps_exp_series(PyObject*, const Args&) { return wrap_fps(Fps::exp_series()); }
PyResult py_fps_sin_series(PyObject*, const Args&) { return wrap_fps(Fps::sin_series()); }
PyResult py_fps_cos_series(PyObject*, const Args&) { return wrap_fps(Fps::cos_series()); }
PyResult py_fps_log1p_series(PyObject*, const Args&) { return wrap_fps(Fps::log1p_series()); }
PyResult py_fps_atan_series(PyObject*, const Args&) { return wrap_fps(Fps::atan_series()); }

PyResult py_fps_constant(PyObject*, const Args& args) {
  auto c = rational_arg(args, 0);
  if (!c) return fail(std::move(c.error()));
  return wrap_fps(Fps::constant(std::move(*c)));
}

PyResult py_fps_binomial_series(PyObject*, const Args& args) {
  auto a = rational_arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  return wrap_fps(Fps::binomial_series(std::move(*a)));
}

PyResult py_fps_from_poly(PyObject*, const Args& args) {
  auto c = rational_list(args[0]);
  if (!c) return fail(std::move(c.error()));
  return wrap_fps(Fps::from_coeffs(std::move(*c)));
}

PyResult py_fps_from_rational(PyObject*, const Args& args) {
  auto num = rational_list(args[0]);
  if (!num) return fail(std::move(num.error()));
  auto den = rational_list(args[1]);
  if (!den) return fail(std::move(den.error()));
  return wrap_fps(Fps::from_rational(std::move(*num), std::move(*den)));
}

PyResult py_fps_from_expr(PyObject*, const Args& args) {
  // Both Expr of one pool (an id of another pool would be read here as one
  // of this pool), the depth guard on expr.
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  auto order = limited(args, 2, "Fps order");
  if (!order) return fail(std::move(order.error()));
  // The snapshot is taken now, by one expansion at its order (at order 1
  // for an empty snapshot, so the constant term is still checked). A
  // coefficient that cannot be had (not rational, or the expansion failed or
  // stopped) is an error, never a 0.
  auto c = fps::exact_taylor(call->expr, call->var, std::max<std::uint32_t>(static_cast<std::uint32_t>(*order), 1),
                             core(call->pool));
  if (!c) return fail(fps_error(c.error()));
  c->resize(*order);
  return wrap_fps(Fps::from_coeffs(std::move(*c)));
}

PyResult py_fps_coeff(PyObject* self, const Args& args) {
  auto f = series_of(self);
  if (!f) return fail(std::move(f.error()));
  auto n = limited(args, 0, "Fps coefficient index");
  if (!n) return fail(std::move(n.error()));
  // Without the interpreter lock (the series is bound to this thread), so a
  // cancellation from another thread reaches it.
  auto c = run_released([&] { return f->coeff(*n); });
  if (!c) return fail(fps_error(c.error()));
  return rational_to_py(*c);
}

PyResult py_fps_coeffs(PyObject* self, const Args& args) {
  auto f = series_of(self);
  if (!f) return fail(std::move(f.error()));
  auto n = limited(args, 0, "Fps coefficient count");
  if (!n) return fail(std::move(n.error()));
  auto c = run_released([&] { return f->coeffs(*n); });
  if (!c) return fail(fps_error(c.error()));
  return coefficient_list(*c);
}

PyResult py_fps_to_expr(PyObject* self, const Args& args) {
  auto f = series_of(self);
  if (!f) return fail(std::move(f.error()));
  auto var = extract_ref<PyExpr>(args, 0);
  if (!var) return fail(std::move(var.error()));
  auto order = u32_arg(args, 1);
  if (!order) return fail(std::move(order.error()));
  if (auto ok = check_series_limit("Fps order", *order); !ok) return fail(std::move(ok.error()));
  PyObject* pool_obj = (*var)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the expansion.
  ExprPool& target = core(*pool);
  const ExprId x = (*var)->id;
  auto e = run_released([&] { return f->to_expr(target, x, *order); });
  if (!e) return fail(fps_error(e.error()));
  return expr_to_py(pool_obj, *e);
}

PyResult py_fps_add(PyObject* self, const Args& args) {
  return binary(self, args, [](const Fps& f, const Fps& g) { return f.add(g); });
}
PyResult py_fps_sub(PyObject* self, const Args& args) {
  return binary(self, args, [](const Fps& f, const Fps& g) { return f.sub(g); });
}
PyResult py_fps_mul(PyObject* self, const Args& args) {
  return binary(self, args, [](const Fps& f, const Fps& g) { return f.mul(g); });
}
PyResult py_fps_div(PyObject* self, const Args& args) {
  return binary(self, args, [](const Fps& f, const Fps& g) { return f.div(g); });
}
PyResult py_fps_compose(PyObject* self, const Args& args) {
  return binary(self, args, [](const Fps& f, const Fps& g) { return f.compose(g); });
}
PyResult py_fps_scale(PyObject* self, const Args& args) {
  auto c = rational_arg(args, 0);
  if (!c) return fail(std::move(c.error()));
  return unary(self, [&](const Fps& f) { return f.scale(std::move(*c)); });
}
PyResult py_fps_inverse(PyObject* self, const Args&) {
  return unary(self, [](const Fps& f) { return f.inverse(); });
}
PyResult py_fps_revert(PyObject* self, const Args&) {
  return unary(self, [](const Fps& f) { return f.revert(); });
}
PyResult py_fps_derivative(PyObject* self, const Args&) {
  return unary(self, [](const Fps& f) { return f.derivative(); });
}
PyResult py_fps_integral(PyObject* self, const Args&) {
  return unary(self, [](const Fps& f) { return f.integral(); });
}

PyResult py_fps_repr(PyObject* self) {
  auto f = series_of(self);
  if (!f) return fail(std::move(f.error()));
  return checked(PyUnicode_FromString("Fps(...)"));
}

}  // namespace vantorel::py
