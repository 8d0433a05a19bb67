// zeilberger: the search runs without the interpreter lock, so another thread
// can request a cancellation; a budget stop surfaces as BudgetExceededError.
#include <fmt/format.h>

#include <optional>

#include "assumptions/results.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/kernel/display.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "holonomic/py_values.hpp"
#include "holonomic/py_zeilberger.hpp"

namespace vantorel::py {
namespace {

using Cert = PyZeilbergerCertificate;

// Keeps the order and any duplicates of `ids`, and gives an empty list for no ids.
PyResult ids_to_pylist(PyObject* pool, const IdList& ids) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (ExprId id : ids) {
    Ref e = expr_to_py(pool, id);
    // PyList_Append takes its own reference, so `e` can drop its one at the end of each round.
    if (PyList_Append(list->get(), e.get()) < 0) return fail_pending();
  }
  return list;
}


// Only a Nonzero outcome carries a right side; every other outcome gives None, an Unknown one
// included.
PyResult rhs_of(PyObject* pool, const boundary::BoundaryOutcome& o) {
  if (const auto* nz = std::get_if<boundary::outcome::Nonzero>(&o)) return expr_to_py(pool, nz->rhs);
  return none();
}

// The two endpoints of (k_lo, k_hi) given as Python objects.
PyExpected<std::pair<ExprId, ExprId>> endpoints(PyObject* pool_obj, PyObject* lo, PyObject* hi, const char* lo_label,
                                                const char* hi_label) {
  // The lower end is converted first, so when both are bad its error is the one reported.
  auto a = limit_endpoint_to_id(pool_obj, lo, lo_label);
  if (!a) return fail(std::move(a.error()));
  auto b = limit_endpoint_to_id(pool_obj, hi, hi_label);
  if (!b) return fail(std::move(b.error()));
  return std::pair(*a, *b);
}

}  // namespace

// Slots 0 to 2 are the term, n and k, slot 3 the limits or None, slots 4 and 5 the order and
// degree bounds, and slot 6 the minimal flag. The search, the telescoped term and the boundary
// verdict are computed in one unlocked stretch, and the Python result is built afterwards.
PyResult py_zeilberger(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, 3, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  std::optional<std::pair<PyObject*, PyObject*>> limits;
  // None leaves `limits` empty, and the default range is put in its place once the pool has been
  // borrowed.
  if (!args.is_none(3)) {
    PyObject* t = args[3];
    if (!PyTuple_Check(t)) return fail(args.argument_error(3, conversion_error(t, "PyTuple")));
    if (PyTuple_Size(t) != 2)
      return fail(args.argument_error(
          3, type_error(fmt::format("expected a tuple of 2 endpoints (k_lo, k_hi), got {} items", PyTuple_Size(t)))));
    // These are borrowed references; the argument tuple in slot 3 keeps them alive.
    limits.emplace(PyTuple_GetItem(t, 0), PyTuple_GetItem(t, 1));
  }
  auto max_order = u64_arg(args, 4);
  if (!max_order) return fail(std::move(max_order.error()));
  auto max_degree = u64_arg(args, 5);
  if (!max_degree) return fail(std::move(max_degree.error()));
  auto minimal = bool_arg(args, 6);
  if (!minimal) return fail(std::move(minimal.error()));
  std::optional<std::pair<ExprId, ExprId>> range;
  // The endpoints are converted after the other arguments, so a bad max_order is reported ahead of
  // a bad endpoint.
  if (limits) {
    auto r = endpoints(pool_obj, limits->first, limits->second, "limits[0]", "limits[1]");
    if (!r) return fail(std::move(r.error()));
    range = *r;
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId term = (*ids)[0], n = (*ids)[1], k = (*ids)[2];
  // From here on `range` always holds a value, which the unguarded range->first and range->second
  // further down depend on.
  if (!range) range = zeilberger::default_limits(n, p);
  budget::take_pending_error();  // a stop left by an earlier call is not this call's
  // The three results are declared outside the unlocked block so that they outlive it and can be
  // turned into Python objects with the lock held.
  std::optional<std::expected<zeilberger::CertificateRecord, HolonomicError>> found;
  ExprId g{};
  boundary::BoundaryVerdict verdict;
  {
    // The scope of this object is the unlocked stretch. The code after the closing brace builds
    // exceptions and objects and needs the lock back.
    ReleaseGil unlocked;
    found.emplace(zeilberger::zeilberger(term, n, k, p, {*max_order, *max_degree}, *minimal));
    // One star gives the expected value, tested here for success, and two give the record itself.
    // Without a record there is nothing to derive a term or a verdict from.
    if (*found) {
      g = zeilberger::telescoped_term(**found, term, p);
      verdict = boundary::boundary_verdict(**found, term, n, k, range, p);
    }
  }
  if (!*found) {
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(PyErrValue::from_instance(to_pyerr(found->error())));
  }
  std::string derivation;
  // The steps must be rendered before the record is moved into the certificate below.
  RewriteStep::fmt_log((*found)->steps, p, derivation);
  // The verdict stored here belongs to the stored limits. The property getters read it without
  // running the analysis again.
  return create_object(Cert{Ref::borrow(pool_obj), term, n, k, std::move(**found), g, range->first, range->second,
                            std::move(verdict), std::move(derivation)});
}

// Runs the boundary analysis of the existing certificate for other limits, without a new search.
// The stored limits and verdict stay as they were.
PyResult py_zeil_boundary_at(PyObject* self, const Args& args) {
  return with_cert_pool<Cert>(self, [&](const Cert& c, ExprPool& p) -> PyResult {
    auto r = endpoints(c.pool.get(), args[0], args[1], "k_lo", "k_hi");
    if (!r) return fail(std::move(r.error()));
    // Without the interpreter lock, so a cancellation from another thread
    // reaches the boundary analysis; a stop met there is raised.
    const auto [v, sides] = run_released([&] {
      boundary::BoundaryVerdict verdict = boundary::boundary_verdict(c.cert, c.term, c.n, c.k, *r, p);
      auto texts = boundary::side_conditions(verdict, boundary::range_text(r->first, r->second, p), p);
      return std::pair(std::move(verdict), std::move(texts));
    });
    // boundary_verdict returns a verdict and has no error value, so a stop can only be noticed by
    // asking for it here, before `v` is used.
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    PyResult d = checked(PyDict_New());
    if (!d) return d;
    // Each entry owns either a value or an error. The loop below returns the first error in this
    // order, and the dictionary is then dropped with what it already holds.
    std::pair<const char*, PyResult> items[] = {
        {"boundary", text(boundary::outcome_word(v.outcome))},
        {"rhs", rhs_of(c.pool.get(), v.outcome)},
        {"reason", text(boundary::outcome_reason(v.outcome))},
        {"valid_from", optional_int(v.valid_from)},
        {"certificate_poles", ids_to_pylist(c.pool.get(), v.certificate_poles)},
        {"side_conditions", texts_to_pylist(sides)},
    };
    for (auto& [key, value] : items) {
      if (!value) return std::move(value);
      if (PyDict_SetItemString(d->get(), key, value->get()) < 0) return fail_pending();
    }
    return d;
  });
}

PyResult py_zeil_order(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return checked(PyLong_FromUnsignedLongLong(c.cert.order)); });
}
PyResult py_zeil_order_is_minimal(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return flag(c.cert.order_is_minimal); });
}
PyResult py_zeil_coeffs(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return ids_to_pylist(c.pool.get(), c.cert.coeffs); });
}
PyResult py_zeil_n(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) -> PyResult { return expr_to_py(c.pool.get(), c.n); });
}
PyResult py_zeil_certificate(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) -> PyResult { return expr_to_py(c.pool.get(), c.cert.certificate); });
}
PyResult py_zeil_boundary_term(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) -> PyResult { return expr_to_py(c.pool.get(), c.boundary_term); });
}
PyResult py_zeil_limits(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return expr_ids_to_pytuple(c.pool.get(), {c.k_lo, c.k_hi}); });
}
PyResult py_zeil_boundary(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return text(boundary::outcome_word(c.verdict.outcome)); });
}
PyResult py_zeil_valid_from(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return optional_int(c.verdict.valid_from); });
}
PyResult py_zeil_poles(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return ids_to_pylist(c.pool.get(), c.verdict.certificate_poles); });
}
PyResult py_zeil_rhs(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return rhs_of(c.pool.get(), c.verdict.outcome); });
}
// The suffix is added to a local copy and only for a Nonzero outcome. The "reason" entry of
// boundary_at gives the same text without it.
PyResult py_zeil_reason(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) {
    std::string r = boundary::outcome_reason(c.verdict.outcome);
    if (std::holds_alternative<boundary::outcome::Nonzero>(c.verdict.outcome)) r += " in exact arithmetic";
    return text(r);
  });
}
// A Nonzero boundary counts as true as well: the recurrence for the sum then has the right side
// that rhs_of returns. Only Unknown gives false.
PyResult py_zeil_implies(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) {
    return flag(!std::holds_alternative<boundary::outcome::Unknown>(c.verdict.outcome));
  });
}
// These texts are made anew on each call from the stored verdict and limits, so the pool is
// needed; the derivation, in contrast, was rendered once at creation.
PyResult py_zeil_side_conditions(PyObject* self) {
  return with_cert_pool<Cert>(self, [](const Cert& c, ExprPool& p) -> PyResult {
    return texts_to_pylist(boundary::side_conditions(c.verdict, boundary::range_text(c.k_lo, c.k_hi, p), p));
  });
}
PyResult py_zeil_derivation(PyObject* self) {
  return with_cert<Cert>(self, [](const Cert& c) { return text(c.derivation); });
}
PyResult py_zeil_repr(PyObject* self) {
  return with_cert_pool<Cert>(self, [](const Cert& c, ExprPool& p) -> PyResult {
    const std::string coeffs = joined_texts(p, c.cert.coeffs);
    // The minimal mark follows the order directly, so a minimal order of 2 prints as "order=2
    // [minimal]".
    return text(fmt::format("ZeilbergerCertificate(order={}{}, boundary={}, coeffs=[{}], certificate={})", c.cert.order,
                            c.cert.order_is_minimal ? " [minimal]" : "", boundary::outcome_word(c.verdict.outcome),
                            coeffs, to_text(p, c.cert.certificate)));
  });
}

}  // namespace vantorel::py
