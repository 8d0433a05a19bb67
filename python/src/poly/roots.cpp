// real_roots, refine_root and RootInterval.
#include "poly/roots.hpp"

#include <charconv>
#include <string>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "errors/translate.hpp"
#include "eval/arb_ball.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult text_result(const std::string& s) {
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Shortest round-trip digits, positional, no fractional part when integral.
std::string plain_double(double v) {
  // Wide enough for any finite double in positional form: the largest has 309 digits, and the
  // smallest, near 5e-324, needs 324 decimals. This is why the error code of to_chars is not
  // consulted.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the string is built from the pointer range. 2.0 gives
  // "2" and 0.5 gives "0.5".
  return std::string(buf, r.ptr);
}

PyResult exact_pair(const std::pair<std::string, std::string>& p) {
  Ref n = Ref::steal(PyUnicode_FromStringAndSize(p.first.data(), static_cast<Py_ssize_t>(p.first.size())));
  Ref d = Ref::steal(PyUnicode_FromStringAndSize(p.second.data(), static_cast<Py_ssize_t>(p.second.size())));
  // Either allocation may have failed with its exception still pending. The Ref that did succeed
  // releases its string on return.
  if (!n || !d) return fail_pending();
  // PyTuple_Pack takes references of its own, so n and d still drop theirs at the end of the
  // scope.
  return checked(PyTuple_Pack(2, n.get(), d.get()));
}

// Extracts the receiver and hands its interval to f by reference. iv lives until f has returned,
// so f may use the reference but must not keep it.
template <class F>
PyResult with_interval(PyObject* self, F&& f) {
  auto iv = extract_ref<PyRootInterval>(self);
  if (!iv) return fail(std::move(iv.error()));
  return f((*iv)->interval);
}

PyErrValue real_root_error(const RealRootError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

}  // namespace

// Rounding to the nearest double can move an end slightly inwards, so lo and hi need not enclose
// the root. lo_exact and hi_exact give the ends unrounded.
PyResult py_root_interval_lo(PyObject* self) {
  return with_interval(self, [](const RootInterval& i) { return checked(PyFloat_FromDouble(i.lo.to_double())); });
}
PyResult py_root_interval_hi(PyObject* self) {
  return with_interval(self, [](const RootInterval& i) { return checked(PyFloat_FromDouble(i.hi.to_double())); });
}
PyResult py_root_interval_lo_exact(PyObject* self, const Args&) {
  return with_interval(self, [](const RootInterval& i) { return exact_pair(i.lo_exact()); });
}
PyResult py_root_interval_hi_exact(PyObject* self, const Args&) {
  return with_interval(self, [](const RootInterval& i) { return exact_pair(i.hi_exact()); });
}
PyResult py_root_interval_repr(PyObject* self) {
  return with_interval(self, [](const RootInterval& i) {
    const double a = i.lo.to_double(), b = i.hi.to_double();
    // The rounded ends are compared, not the exact ones. Ends 1 and 1.5 print as RootInterval(1,
    // 1.5), while 1 and 1 + 2**-60 both round to 1.0 and print as RootInterval(1), although the
    // interval is not a single point.
    const std::string text = a != b ? "RootInterval(" + plain_double(a) + ", " + plain_double(b) + ")"
                                    : "RootInterval(" + plain_double(a) + ")";
    return text_result(text);
  });
}

PyResult root_intervals_to_pylist(const std::vector<RootInterval>& intervals) {
  // The list starts with empty slots that the loop fills in order. If an item fails, the early
  // return frees the partly filled list, which CPython allows. No intervals give an empty list,
  // not an error.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(intervals.size())));
  if (!list) return fail_pending();
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    auto item = create_object(PyRootInterval{intervals[k]});
    if (!item) return item;
    // PyList_SetItem takes over the reference, hence release(); otherwise the item would be
    // released twice.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item->release());
  }
  return list;
}

PyResult py_real_roots(PyObject*, const Args& args) {
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the isolation; an isolation the budget ended is its stop.
  const ExprPool& pool = core(call->pool);
  auto r = run_released([&] { return real_roots::real_roots_entry(pool, call->expr, call->var); });
  if (!r) {
    // An incomplete isolation can have a cause other than the budget. budget_exceeded_to_pyerr
    // returns null in that case, and the ordinary real-root error below is raised.
    if (r.error().kind() == RealRootError::Kind::IsolationIncomplete)
      if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(real_root_error(r.error()));
  }
  return root_intervals_to_pylist(*r);
}

PyResult py_refine_root(PyObject*, const Args& args) {
  // The Python order is polynomial, interval, variable, so the expression is bound from position
  // 0, the variable from position 2, and the interval is read from position 1.
  auto call = bind_expr_var(args, 0, 2);
  if (!call) return fail(std::move(call.error()));
  auto iv = extract_ref<PyRootInterval>(args, 1);
  if (!iv) return fail(std::move(iv.error()));
  auto p = UniPoly::from_symbolic_rational(call->expr, call->var, core(call->pool));
  // A failed conversion is wrapped as a real-root error, so callers see the same error family as
  // from real_roots.
  if (!p) return fail(real_root_error(RealRootError::not_polynomial(p.error())));
  const RootInterval interval = (*iv)->interval;
  // An interval from another polynomial would give a ball that need not
  // hold any root of this one.
  if (!real_roots::isolates_root(*p, interval))
    return fail(value_error("refine_root: the interval does not isolate a real root of poly"));
  return ball_to_py(real_roots::refine_root(*p, interval, 53));
}

}  // namespace vantorel::py
