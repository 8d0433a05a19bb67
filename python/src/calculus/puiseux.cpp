// puiseux_series: the expansion runs with the interpreter lock released; a
// budget stop is raised as the budget's own error, every other refusal as
// SeriesError with the code of its kind.
#include "calculus/puiseux.hpp"

#include <fmt/format.h>

#include "calculus/calculus.hpp"
#include "calculus/series.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/calculus/puiseux/puiseux.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"

namespace vantorel::py {
namespace {

// The budget test comes before the row lookup, so a budget stop never gets a series code.
PyObject* puiseux_error(const puiseux::PuiseuxError& err) {
  if (const auto* stop = err.budget_stop()) return budget_error_to_pyerr(nullptr, *stop);
  const auto& row = errors::row(errors::Family::Series, err.code_row());
  // The series entry's advice on a stop speaks of repeated derivatives and
  // on the order of a degree in x; a Puiseux expansion has its own.
  using Kind = puiseux::PuiseuxError::Kind;
  // Only the advice is replaced. The code still comes from the shared Series row, so callers that
  // match on it see the same code as for the other series functions.
  if (err.kind() == Kind::Stopped || err.kind() == Kind::BadOrder) {
    const errors::Entry own{row.code, err.kind() == Kind::Stopped ? puiseux::kStoppedRemediation
                                                                   : puiseux::kBadOrderRemediation};
    return entry_error(exception_class("SeriesError"), own, err.message());
  }
  return entry_error(exception_class("SeriesError"), row, err.message());
}

// Checks the type of `self` before `field` sees the object; every accessor below goes through
// here.
template <class F>
PyResult read_expansion(PyObject* self, F&& field) {
  auto r = extract_ref<PyPuiseuxExpansion>(self);
  if (!r) return fail(std::move(r.error()));
  return field(**r);
}

PyResult u64_to_py(std::uint64_t v) { return checked(PyLong_FromUnsignedLongLong(v)); }

}  // namespace

PyResult py_puiseux_series(PyObject*, const Args& args) {
  // The binding also bounds the order and refuses a point that contains the variable, so the
  // engine is not started for either. The label names the order in the limit error: 1048577 gives
  // "puiseux order must be at most 1048576 (got 1048577)".
  auto bound = bind_expansion(args, "puiseux order");
  if (!bound) return fail(std::move(bound.error()));
  const ExprVarCall& call = bound->call;
  std::optional<puiseux::Result<puiseux::PuiseuxExpansion>> outcome;
  {
    // No Python object may be touched until this block ends. The outcome is therefore only stored
    // here and is converted, or raised, after it.
    ReleaseGil unlocked;
    outcome.emplace(puiseux::puiseux_series(call.expr, call.var, bound->point, bound->order, core(call.pool)));
  }
  if (!*outcome) return fail(PyErrValue::from_instance(puiseux_error((*outcome).error())));
  const puiseux::PuiseuxExpansion& e = **outcome;
  PyPuiseuxExpansion out;
  // The pairs are split into two parallel vectors: index i in both belongs to the same term. The
  // order of the engine's terms is kept, and the valuation relies on it.
  for (const auto& [q, c] : e.terms) {
    out.exponents.push_back(q);
    out.coefficients.push_back(c);
  }
  // The ids below have a meaning only in this pool, so the result holds a reference to it.
  out.pool = Ref::borrow(call.pool_obj);
  out.remainder_order = e.remainder_order;
  out.ramification = e.ramification;
  out.rungs = e.rungs;
  out.conclusive_rungs = e.conclusive_rungs;
  out.worst_margin = e.worst_margin;
  out.expansion = e.expr;
  out.power_check_passed = e.power_check_passed;
  return create_object(std::move(out));
}

PyResult py_puiseux_expr(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) -> PyResult { return expr_to_py(p.pool.get(), p.expansion); });
}

PyResult py_puiseux_terms(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) -> PyResult {
    const std::size_t n = std::min(p.exponents.size(), p.coefficients.size());
    // The new list has n empty slots, and each must be filled before the list is returned. On an
    // early error return the partly filled list is simply dropped, which Python allows.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return fail_pending();
    for (std::size_t i = 0; i < n; ++i) {
      auto q = rational_to_py(p.exponents[i]);
      if (!q) return q;
      Ref c = expr_to_py(p.pool.get(), p.coefficients[i]);
      if (!c) return fail_pending();
      PyObject* pair = PyTuple_Pack(2, q->get(), c.get());
      if (!pair) return fail_pending();
      // PyList_SetItem takes over the reference to the pair, so the pair is not wrapped in a Ref
      // and must not be released here. The tuple holds its own references to q and c.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list;
  });
}

PyResult py_puiseux_valuation(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) -> PyResult {
    // Without terms there is no leading exponent, and front() on an empty vector would be
    // undefined. With the exponents -1/2, 0, 1/2 the answer is the first, -1/2.
    if (p.exponents.empty()) return none();
    return rational_to_py(p.exponents.front());
  });
}

PyResult py_puiseux_ramification(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) { return u64_to_py(p.ramification); });
}

PyResult py_puiseux_remainder_order(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) { return rational_to_py(p.remainder_order); });
}

PyResult py_puiseux_evidence(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) -> PyResult {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return fail_pending();
    // False when either the conversion or the insertion failed. The dict takes its own reference,
    // so the one in `value` is dropped on return.
    auto set = [&](const char* key, PyResult value) {
      return value && PyDict_SetItemString(dict.get(), key, value->get()) == 0;
    };
    // The chain stops at the first failure, so no later value is converted after an error.
    if (!set("rungs", u64_to_py(p.rungs)) || !set("conclusive_rungs", u64_to_py(p.conclusive_rungs)) ||
        !set("worst_margin", checked(PyFloat_FromDouble(p.worst_margin))) ||
        !set("power_check_passed", Ref::borrow(p.power_check_passed ? Py_True : Py_False)))
      return fail_pending();
    return dict;
  });
}

PyResult py_puiseux_repr(PyObject* self) {
  return read_expansion(self, [](const PyPuiseuxExpansion& p) -> PyResult {
    auto text = render_value(p.pool.get(), p.expansion);
    if (!text) return fail(std::move(text.error()));
    return polyconv::text_to_py(fmt::format("PuiseuxExpansion({}, ramification={})", *text, p.ramification));
  });
}

}  // namespace vantorel::py
