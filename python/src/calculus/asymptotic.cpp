// The asymptotics family: asymptotic_expand, euler_maclaurin,
// coefficient_asymptotics and the AsymptoticReport class.
#include "calculus/asymptotic.hpp"

#include <fmt/format.h>

#include <cmath>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/calculus/asymptotic/asymptotic.hpp"
#include "core/calculus/asymptotic/euler_maclaurin.hpp"
#include "core/calculus/asymptotic/singularity.hpp"
#include "core/kernel/display.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

// The length is passed explicitly, so the view need not end in a null byte. The bytes must be
// valid UTF-8; otherwise the decoding error becomes the result.
PyResult text_to_py(std::string_view s) {
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

PyResult float_to_py(double v) { return checked(PyFloat_FromDouble(v)); }

// A new list of one item per element, built by `item`.
template <class T, class F>
PyResult list_of(const std::vector<T>& items, F&& item) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fail(PyErrValue::fetch());
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyResult v = item(items[i]);
    // Slots not yet filled are null, which list deallocation accepts, so returning early just
    // drops the partial list.
    if (!v) return v;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v->release());
  }
  return list;
}

PyResult exprs_to_py(PyObject* pool_obj, const IdList& ids) {
  return list_of(ids, [&](ExprId id) -> PyResult { return expr_to_py(pool_obj, id); });
}

// Common path of the report's getters. The borrow lasts until `field` returns, so `field` may read
// the record freely but must return a Python object that does not depend on the borrow.
template <class F>
PyResult read_report(PyObject* self, F&& field) {
  auto r = extract_ref<PyAsymptoticReport>(self);
  if (!r) return fail(std::move(r.error()));
  return field(**r);
}

PyErrValue asymptotic_error(const AsymptoticError& err) {
  // With no remediation text of its own, the error takes the general translation.
  if (err.own_remediation().empty()) return PyErrValue::from_instance(to_pyerr(err));
  // The variant's position selects its row in the asymptotic family. The row's code is kept and
  // only the remediation text is replaced by the error's own.
  const auto& row = errors::row(errors::Family::Asymptotic, variant_position(err));
  const errors::Entry own{row.code, err.own_remediation()};
  return PyErrValue::from_instance(entry_error(exception_class("AsymptoticError"), own, err.message()));
}

// A failure is either an exceeded budget or an asymptotic error. Another alternative in the
// variant would need its own branch, since std::get throws when it does not hold the requested
// type.
PyErrValue failure_error(const AsymptoticFailure& failure) {
  if (const auto* stop = std::get_if<BudgetExceeded>(&failure))
    return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop));
  return asymptotic_error(std::get<AsymptoticError>(failure));
}

// The Expr in slot i, which must belong to `pool_obj` when that is given.
PyExpected<ExprId> expr_of_pool(const Args& args, std::size_t i, PyObject*& pool_obj) {
  auto e = extract_ref<PyExpr>(args, i);
  if (!e) return fail(std::move(e.error()));
  // The first call records its pool and later calls leave it unchanged. No comparison happens
  // here; callers run same_pool on the later slots once all arguments are converted.
  if (!pool_obj) pool_obj = (*e)->pool.get();
  return (*e)->id;
}

// Callers leave out slot 0, because `pool_obj` was taken from it. Pools are compared by object
// identity.
PyExpected<void> same_pool(const Args& args, std::initializer_list<std::size_t> slots, PyObject* pool_obj) {
  for (std::size_t i : slots) {
    auto e = extract_ref<PyExpr>(args, i);
    if (!e) return fail(std::move(e.error()));
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
  }
  return {};
}

// The report takes its own strong reference to the pool, since its term ids are turned into Expr
// objects later, when the call's arguments may be gone.
PyResult report_to_py(AsymptoticReport report, PyObject* pool_obj) {
  return create_object(PyAsymptoticReport{std::move(report), Ref::borrow(pool_obj)});
}

}  // namespace

PyResult py_asymptotic_report_method(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) { return text_to_py(r.report.method); });
}

PyResult py_asymptotic_report_terms(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) { return exprs_to_py(r.pool.get(), r.report.terms); });
}

PyResult py_asymptotic_report_leading(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) -> PyResult {
    // A report without terms gives None, where front() on an empty list would be undefined.
    if (r.report.terms.empty()) return none();
    return expr_to_py(r.pool.get(), r.report.terms.front());
  });
}

PyResult py_asymptotic_report_rigor(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) { return text_to_py(rigor_text(r.report.rigor)); });
}

PyResult py_asymptotic_report_hypotheses(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) {
    return list_of(r.report.hypotheses, [](const Hypothesis& h) -> PyResult {
      PyResult status = text_to_py(status_text(h.status));
      if (!status) return status;
      PyResult statement = text_to_py(h.statement);
      if (!statement) return statement;
      // PyTuple_Pack adds its own references, so both locals can release theirs on return. The
      // order is status, then statement.
      return checked(PyTuple_Pack(2, status->get(), statement->get()));
    });
  });
}

// A report with no hypotheses gives True, as nothing is left unchecked; a single one with another
// status gives False.
PyResult py_asymptotic_report_all_checked(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) -> PyResult {
    for (const Hypothesis& h : r.report.hypotheses)
      if (h.status != HypothesisStatus::Checked) return Ref::borrow(Py_False);
    return Ref::borrow(Py_True);
  });
}

PyResult py_asymptotic_report_verification(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) {
    return list_of(r.report.verification, [](const VerificationRow& row) -> PyResult {
      // The parentheses in the format make a tuple of four floats, and the arguments must be
      // doubles in exactly this order.
      return checked(Py_BuildValue("(dddd)", row.at, row.reference, row.approximation, row.relative_error));
    });
  });
}

PyResult py_asymptotic_report_max_relative_error(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) -> PyResult {
    const auto& rows = r.report.verification;
    // None separates "no verification was recorded" from a largest error of 0.0.
    if (rows.empty()) return none();
    double m = rows.front().relative_error;
    // fmax returns the other operand when one is NaN: errors NaN, 0.01, 0.003 give 0.01. The
    // result is NaN only if every row is.
    for (const VerificationRow& row : rows) m = std::fmax(m, row.relative_error);  // NaN loses
    return float_to_py(m);
  });
}

PyResult py_asymptotic_report_derivation(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) {
    return list_of(r.report.derivation, [](const std::string& line) { return text_to_py(line); });
  });
}

PyResult py_asymptotic_report_repr(PyObject* self) {
  return read_report(self, [](const PyAsymptoticReport& r) {
    // `terms` is printed as a count, such as terms=3, so the text needs no pool and does not grow
    // with the expressions.
    return text_to_py(fmt::format("AsymptoticReport(method={}, terms={}, rigor={})", quoted(r.report.method),
                                  r.report.terms.size(), quoted(rigor_text(r.report.rigor))));
  });
}

PyResult py_asymptotic_expand(PyObject*, const Args& args) {
  // Filled from the first argument as a borrowed pointer; the argument keeps its pool alive during
  // the call.
  PyObject* pool_obj = nullptr;
  auto f = expr_of_pool(args, 0, pool_obj);
  if (!f) return fail(std::move(f.error()));
  auto var = expr_of_pool(args, 1, pool_obj);
  if (!var) return fail(std::move(var.error()));
  // Converted before the pools are compared, so a bad term count is reported ahead of a pool
  // mismatch.
  auto n_terms = u64_arg(args, 2);
  if (!n_terms) return fail(std::move(n_terms.error()));
  // Ids of another pool would be read here as if they were this pool's.
  if (auto ok = same_pool(args, {1}, pool_obj); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The depth check comes before the engine call, so an expression that fails it is never
  // expanded.
  if (auto ok = check_expr_depth(pool_obj, *f); !ok) return fail(std::move(ok.error()));
  auto terms = asymptotic::asymptotic_expand(*f, *var, *n_terms, core(*pool));
  // The expansion reports a plain AsymptoticError, so the budget branch of failure_error is not
  // needed.
  if (!terms) return fail(asymptotic_error(terms.error()));
  return exprs_to_py(pool_obj, *terms);
}

PyResult py_euler_maclaurin(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto summand = expr_of_pool(args, 0, pool_obj);
  if (!summand) return fail(std::move(summand.error()));
  auto k = expr_of_pool(args, 1, pool_obj);
  if (!k) return fail(std::move(k.error()));
  // Read as signed, so `a` may be negative, while the number of corrections is unsigned.
  auto a = i64_arg(args, 2);
  if (!a) return fail(std::move(a.error()));
  auto n = expr_of_pool(args, 3, pool_obj);
  if (!n) return fail(std::move(n.error()));
  auto corrections = u64_arg(args, 4);
  if (!corrections) return fail(std::move(corrections.error()));
  // Slots 2 and 4 are integers, so only the expressions in 1 and 3 are compared with the pool of
  // slot 0.
  if (auto ok = same_pool(args, {1, 3}, pool_obj); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = check_expr_depth(pool_obj, *summand); !ok) return fail(std::move(ok.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the expansion.
  ExprPool& target = core(*pool);
  // The lambda must not touch Python objects, so it uses only ids, integers and the core pool
  // reference taken above. `pool` stays borrowed throughout, which keeps `target` valid.
  auto report =
      run_released([&] { return euler_maclaurin::euler_maclaurin(*summand, *k, *a, *n, *corrections, target); });
  // Translated only after run_released has returned, because building an exception needs the
  // interpreter lock.
  if (!report) return fail(failure_error(report.error()));
  return report_to_py(std::move(*report), pool_obj);
}

PyResult py_coefficient_asymptotics(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  // Filled in slot order by the loop; slot 0 is visited first and so sets the pool that slots 1
  // and 2 are checked against.
  ExprId ids[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto e = expr_of_pool(args, i, pool_obj);
    if (!e) return fail(std::move(e.error()));
    ids[i] = *e;
  }
  if (auto ok = same_pool(args, {1, 2}, pool_obj); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = check_expr_depth(pool_obj, ids[0]); !ok) return fail(std::move(ok.error()));
  // Runs with the interpreter lock held, unlike euler_maclaurin, and its error type goes straight
  // to asymptotic_error.
  auto report = singularity::coefficient_asymptotics(ids[0], ids[1], ids[2], core(*pool));
  if (!report) return fail(asymptotic_error(report.error()));
  return report_to_py(std::move(*report), pool_obj);
}

}  // namespace vantorel::py
