// q_zeilberger: the search runs without the interpreter lock, so another
// thread can request a cancellation; a budget stop surfaces as
// BudgetExceededError in place of the engine's own error.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/holonomic/qzeil/qzeil.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "holonomic/py_q_zeilberger.hpp"
#include "holonomic/py_values.hpp"

namespace vantorel::py {
namespace {

using QCert = PyQZeilbergerCertificate;


}  // namespace

// Arguments 0 to 3 are term, q, n and k, followed by max_order, max_degree, the minimal flag and
// n_min. Every one is converted before the search starts, because reading Python objects needs the
// interpreter lock.
PyResult py_q_zeilberger(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  // Also sets pool_obj to the pool shared by the four expressions; the ids are usable only with
  // that pool.
  auto ids = expr_args_of_one_pool(args, 4, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto max_order = u64_arg(args, 4);
  if (!max_order) return fail(std::move(max_order.error()));
  auto max_degree = u64_arg(args, 5);
  if (!max_degree) return fail(std::move(max_degree.error()));
  auto minimal = bool_arg(args, 6);
  if (!minimal) return fail(std::move(minimal.error()));
  auto n_min = i64_arg(args, 7);
  if (!n_min) return fail(std::move(n_min.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId term = (*ids)[0], q = (*ids)[1], n = (*ids)[2], k = (*ids)[3];
  budget::take_pending_error();  // a stop left by an earlier call is not this call's
  // Declared outside the block so that the result outlives the unlocked section, and optional so
  // that it can start empty.
  std::optional<std::expected<qzeil::CertificateRecord, QHolonomicError>> found;
  {
    // The destructor takes the lock back at the closing brace, before engine_error or
    // create_object touches Python.
    ReleaseGil unlocked;
    // The order inside the braces differs from the Python argument order: n_min comes before the
    // minimal flag here.
    found.emplace(qzeil::q_zeilberger(term, q, n, k, p, {*max_order, *max_degree, *n_min, *minimal}));
  }
  if (!*found) return engine_error(found->error());
  std::string derivation;
  // The log is rendered once, while the pool is at hand, so py_qz_derivation can return stored
  // text without borrowing the pool.
  RewriteStep::fmt_log((*found)->steps, p, derivation);
  // n_min is stored beside the certificate because py_qz_sum_term passes it to the engine again.
  return create_object(QCert{Ref::borrow(pool_obj), q, *n_min, std::move(**found), std::move(derivation)});
}

// Sums the stored term at one integer n0 and returns the value as a simplified expression in q.
// The engine's result is a rational function, which unirat_expr turns into an expression of the
// certificate's pool.
PyResult py_qz_sum_term(PyObject* self, const Args& args) {
  return with_cert_pool<QCert>(self, [&](const QCert& c, ExprPool& p) -> PyResult {
    auto n0 = i64_arg(args, 0);
    if (!n0) return fail(std::move(n0.error()));
    // Without the interpreter lock, so a cancellation from another thread
    // reaches the summation.
    auto s = run_released([&] { return qzeil::sum_term(c.cert.term, *n0, c.n_min); });
    if (!s) return engine_error(s.error());
    // Building and simplifying also run without the lock; it is held again before expr_to_py
    // creates the Python object.
    const ExprId e = run_released([&] { return rules::simplify(qzeil::unirat_expr(*s, c.q, p), p).value; });
    return expr_to_py(c.pool.get(), e);
  });
}

PyResult py_qz_order(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return checked(PyLong_FromUnsignedLongLong(c.cert.recurrence.order)); });
}
PyResult py_qz_order_is_minimal(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return flag(c.cert.recurrence.order_is_minimal); });
}
PyResult py_qz_probes(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return checked(PyLong_FromUnsignedLongLong(c.cert.recurrence.probes)); });
}
PyResult py_qz_coeffs(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return expr_ids_to_pylist(c.pool.get(), c.cert.recurrence.coeffs); });
}
PyResult py_qz_certificate(PyObject* self) {
  return with_cert<QCert>(self,
                   [](const QCert& c) -> PyResult { return expr_to_py(c.pool.get(), c.cert.recurrence.certificate_id); });
}
PyResult py_qz_boundary(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return text(qzeil::boundary_word(c.cert.verdict)); });
}
// True for the Vanishes verdict alone; every other verdict gives False.
PyResult py_qz_implies(PyObject* self) {
  return with_cert<QCert>(self,
                   [](const QCert& c) { return flag(std::holds_alternative<qzeil::verdict::Vanishes>(c.cert.verdict)); });
}
PyResult py_qz_reason(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return text(qzeil::boundary_reason(c.cert.verdict)); });
}
// Reads the bound stored in the verdict, not the n_min passed to the search. Verdicts other than
// Vanishes carry no such bound here and give None.
PyResult py_qz_valid_from(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) -> PyResult {
    const auto* v = std::get_if<qzeil::verdict::Vanishes>(&c.cert.verdict);
    if (!v) return none();
    return checked(PyLong_FromLongLong(v->n_min));
  });
}
PyResult py_qz_support(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) -> PyResult {
    const auto* v = std::get_if<qzeil::verdict::Vanishes>(&c.cert.verdict);
    // The window is optional even for a Vanishes verdict, so None can mean either another verdict
    // or no window. The null test on v must come first.
    if (!v || !v->window) return none();
    PyResult lo = text(v->window->first);
    if (!lo) return lo;
    PyResult hi = text(v->window->second);
    if (!hi) return hi;
    // PyTuple_Pack takes its own references, so lo and hi still release theirs on return.
    return checked(PyTuple_Pack(2, lo->get(), hi->get()));
  });
}
PyResult py_qz_side_conditions(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return texts_to_pylist(qzeil::side_conditions(c.cert.verdict)); });
}
PyResult py_qz_derivation(PyObject* self) {
  return with_cert<QCert>(self, [](const QCert& c) { return text(c.derivation); });
}
// Needs the pool because the coefficients are printed as expressions. An order 1 certificate found
// minimal starts with "order=1 [minimal]" and lists its coefficients separated by commas.
PyResult py_qz_repr(PyObject* self) {
  return with_cert_pool<QCert>(self, [](const QCert& c, ExprPool& p) -> PyResult {
    const std::string coeffs = joined_texts(p, c.cert.recurrence.coeffs);
    return text(fmt::format("QZeilbergerCertificate(order={}{}, boundary={}, coeffs=[{}])", c.cert.recurrence.order,
                            c.cert.recurrence.order_is_minimal ? " [minimal]" : "",
                            qzeil::boundary_word(c.cert.verdict), coeffs));
  });
}

}  // namespace vantorel::py
