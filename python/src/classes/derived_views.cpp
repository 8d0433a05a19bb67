// Which certificate a result has, and how it was verified.
//
// The Lean exporter (core/lean) certifies the engine records (integrals,
// limits, sums, products) and derivation logs; the first record a result
// carries decides. An integration result is verified by the integrator's
// antiderivative check.
#include <string_view>

#include "classes/derived_views.hpp"
#include "core/common/panic.hpp"
#include "core/calculus/limits/limits.hpp"
#include "core/integrate/driver/check.hpp"
#include "core/integrate/driver/definite.hpp"
#include "core/lean/lean.hpp"
#include "errors/translate.hpp"

namespace vantorel::py {
namespace {

// A budget stop becomes a Python error here, which keeps it distinct from a certificate that is
// merely withheld.
PyErrValue budget_stop(const budget::BudgetExceeded& stop) {
  return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, stop));
}

// The check only interns new nodes, which a shared borrow of the pool allows
// (interning is internally synchronised).
// Checked where the steps' conditions (a formula's window) hold, as the
// integrator's own gate checked it.
engine::Verdict check_antiderivative(ExprId F, ExprId f, ExprId x, const std::vector<RewriteStep>& steps,
                                     const ExprPool& pool) {
  // The exact identity is tried first and settles the matter alone. Only if it fails does the
  // assessment run, under the positivity and nonzero conditions drawn from the steps; sampled
  // evidence counts as Numeric, and anything else but Exact as Failed.
  if (engine::check_antiderivative_exact(F, f, x, const_cast<ExprPool&>(pool))) return engine::Verdict::Exact;
  const engine::Assessment a =
      engine::assess_antiderivative(F, f, x, const_cast<ExprPool&>(pool), engine::positive_conditions(steps),
                                    engine::nonzero_parameter_conditions(steps, x, pool));
  return a.evidence == engine::Evidence::Exact     ? engine::Verdict::Exact
         : a.evidence == engine::Evidence::Sampled ? engine::Verdict::Numeric
                                                   : engine::Verdict::Failed;
}

// The emitters only intern nodes, which a shared borrow of the pool allows.
ExprPool& interning(const ExprPool& pool) { return const_cast<ExprPool&>(pool); }

// ---- views ----

std::optional<std::string> accepted(std::string text) {
  // An empty text is how an emitter declines. Folding it and a text with a gap into nullopt leaves
  // callers a single case to test.
  if (text.empty() || lean::has_gap(text)) {
    return std::nullopt;
  }
  return text;
}

// An emitter's answer: no certificate for "" or a text with a gap, the
// budget error on a stop.
PyExpected<std::optional<std::string>> answer(lean::Text text) {
  if (!text) return fail(budget_stop(text.error()));
  return accepted(std::move(*text));
}

// The reason a result without certificate gives: that of the record that
// decided, in the order certificate_of tries them.
const char* withheld_reason(const PyDerivedResult& r) {
  if (r.integration_record || r.definite_integration_record) return "withheld_integration_shape";
  if (r.limit_record) return "withheld_tendsto_shape";
  if (r.gosper_sum_record) return "withheld_gosper_shape";
  if (r.product_record) return "withheld_product_shape";
  // certificate_status_dict compares against the text withheld_uncertifiable_step to decide
  // whether to list blocking steps, so a rename must be made in both places.
  return r.core_derivation.steps.empty() ? "withheld_no_derivation" : "withheld_uncertifiable_step";
}

Ref view_text(std::string_view text) {
  Ref r = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!r) panic("failed to create a str for a result view");
  return r;
}

// The dict takes its own reference, and the Ref passed in releases its one on return. A null value
// from a failed creation panics here, so callers can pass new objects without testing them.
void set_view_item(PyObject* dict, const char* key, Ref value) {
  if (!value || PyDict_SetItemString(dict, key, value.get()) < 0) panic("failed to fill a result view");
}

Ref new_dict() {
  Ref d = Ref::steal(PyDict_New());
  if (!d) panic("failed to create a result view");
  return d;
}

Ref new_list() {
  Ref l = Ref::steal(PyList_New(0));
  if (!l) panic("failed to create a result view");
  return l;
}

void append(PyObject* list, Ref item) {
  if (!item || PyList_Append(list, item.get()) < 0) panic("failed to fill a result view");
}

}  // namespace

PyExpected<std::optional<std::string>> py_lean_sum_certificate(const PyDerivedResult& r, const ExprPool& pool) {
  if (!r.gosper_sum_record) return std::nullopt;
  const GosperSumRecord& g = *r.gosper_sum_record;
  std::optional<lean::SumBounds> bounds;
  // An indefinite sum passes empty bounds, since its lower and upper ids carry no meaning.
  if (g.kind == GosperSumRecord::Definite) bounds = lean::SumBounds{g.lower, g.upper};
  return answer(lean::sum_certificate(g.summand, g.index, bounds, r.value, interning(pool)));
}

PyExpected<std::optional<std::string>> py_lean_product_certificate(const PyDerivedResult& r, const ExprPool& pool) {
  if (!r.product_record) return std::nullopt;
  const ProductRecord& q = *r.product_record;
  return answer(lean::product_certificate(q.term, q.index, q.lower, q.upper, r.value, interning(pool)));
}

PyExpected<std::optional<std::string>> py_lean_limit_certificate(const PyDerivedResult& r, const ExprPool& pool) {
  if (!r.limit_record) return std::nullopt;
  // Two kinds of limit are withheld without asking the emitter: one whose result was simplified
  // further after the record was made, as context_resimplified can do, and one that holds only
  // under side conditions.
  const LimitRecord& l = *r.limit_record;
  // The file states the record's limit, which must be the result's value.
  if (l.value != r.value || l.conditional) return std::nullopt;
  return answer(lean::limit_certificate(l.expr, l.variable, l.value, l.point, interning(pool)));
}

// The result's value comes first and repeats are kept, so a limit whose record holds the same
// value lists it twice. A definite integral gives 1 + 4 = 5 ids; an indefinite sum gives 1 + 2 =
// 3, its bounds left out.
IdList record_ids(const PyDerivedResult& r) {
  IdList ids{r.value};
  auto add = [&ids](std::initializer_list<ExprId> more) { ids.insert(ids.end(), more); };
  if (const auto& i = r.integration_record) add({i->integrand, i->variable});
  if (const auto& d = r.definite_integration_record) add({d->integrand, d->variable, d->lower, d->upper});
  if (const auto& l = r.limit_record) {
    add({l->expr, l->variable, l->value});
    if (l->point) add({*l->point});
  }
  if (const auto& g = r.gosper_sum_record) {
    add({g->summand, g->index});
    if (g->kind == GosperSumRecord::Definite) add({g->lower, g->upper});
  }
  if (const auto& q = r.product_record) add({q->term, q->index, q->lower, q->upper});
  return ids;
}

PyExpected<std::optional<std::string>> certificate_of(const PyDerivedResult& r, const ExprPool& pool,
                                                      bool certify_empty_log) {
  // The first record present decides alone: if its emitter declines, the result is nullopt, and
  // neither a later record nor the derivation log is tried.
  if (const auto& i = r.integration_record) {
    return answer(lean::integral_certificate(r.value, i->integrand, i->variable, interning(pool)));
  }
  if (const auto& d = r.definite_integration_record) {
    return answer(lean::definite_integral_certificate(d->integrand, d->variable, d->lower, d->upper,
                                                      interning(pool), r.value));
  }
  if (r.limit_record) return py_lean_limit_certificate(r, pool);
  if (r.gosper_sum_record) return py_lean_sum_certificate(r, pool);
  if (r.product_record) return py_lean_product_certificate(r, pool);
  // With no record, the log is the source. An empty log reaches the emitter only on request, so
  // the ordinary views of such a result report no certificate.
  if (!r.core_derivation.steps.empty() || certify_empty_log) {
    auto text = lean::rewrite_certificate(r.core_derivation, pool, r.diff_variable);
    if (!text) return fail(budget_stop(text.error()));
    return accepted(std::move(*text));
  }
  return std::nullopt;
}

PyResult verification_dict(const PyDerivedResult& r, const ExprPool& pool) {
  auto certificate = certificate_of(r, pool);
  if (!certificate) return fail(std::move(certificate.error()));
  const bool has_certificate = certificate->has_value();
  // Failed also stands for not checked: a result without an integration record keeps it, and the
  // two antiderivative branches below are then skipped.
  engine::Verdict check = engine::Verdict::Failed;
  if (r.integration_record) {
    check = check_antiderivative(r.value, r.integration_record->integrand, r.integration_record->variable,
                                 r.core_derivation.steps, pool);
  }
  // These defaults hold when no branch below applies. The first matching branch wins, so their
  // order sets which evidence is reported, and a certificate counts only when no check has
  // confirmed the value.
  const char* status = "unverified";
  const char* evidence = "none";
  const char* method = "derivation_log";
  // A limit or definite integral the view can confirm numerically says so;
  // the check only interns nodes, which a shared borrow allows.
  ExprPool& shared = const_cast<ExprPool&>(pool);
  // An exact limit needs no sampling. For the others, a record already marked confirmed skips the
  // numeric test, and one without a point takes neither limit branch. A dir of 0 is passed as an
  // empty OptDirection.
  if (const auto& l = r.limit_record; l && l->exact) {
    status = "exactly_verified";
    evidence = "limit_exact_series";
    method = "exact_series_coefficients";
  } else if (l && l->point && (l->confirmed ||
      limits::numerically_confirmed(l->expr, l->variable, *l->point,
                                    l->dir ? OptDirection{static_cast<LimitDirection>(l->dir)} : OptDirection{},
                                    l->value, shared))) {
    status = "numerically_checked";
    evidence = "limit_numeric_samples";
    method = "ball_arithmetic_samples";
  } else if (const auto& d = r.definite_integration_record;
             d && engine::definite_confirmed(d->integrand, d->variable, d->lower, d->upper, r.value, shared)) {
    status = "numerically_checked";
    evidence = "validated_quadrature_enclosure";
    method = "ball_arithmetic_quadrature";
  } else if (check == engine::Verdict::Exact) {
    status = "exactly_verified";
    evidence = "antiderivative_derivative_identity";
    method = "in_kernel_symbolic_residual";
  } else if (check == engine::Verdict::Numeric) {
    status = "numerically_checked";
    evidence = "antiderivative_numeric_samples";
    method = "floating_point_samples";
  } else if (has_certificate) {
    // The method stays derivation_log, as for unverified results; status and evidence tell the two
    // apart.
    status = "certificate_available";
    evidence = "derivation_log";
  }
  // Conditions are gathered in step order without merging, so two steps that each need x ≠ 0 give
  // two equal entries.
  Ref side_conditions = new_list();
  for (const RenderedStep& s : rendered_log(r, pool).steps) {
    for (const std::string& c : s.side_conditions) append(side_conditions.get(), view_text(c));
  }
  Ref d = new_dict();
  set_view_item(d.get(), "status", view_text(status));
  set_view_item(d.get(), "evidence", view_text(evidence));
  // This is a constant: none of the statuses above changes it, not even exactly_verified.
  set_view_item(d.get(), "externally_verified", Ref::borrow(Py_False));
  set_view_item(d.get(), "artifact_format", has_certificate ? view_text("lean4") : Ref::none());
  set_view_item(d.get(), "side_conditions", std::move(side_conditions));
  set_view_item(d.get(), "method", view_text(method));
  return d;
}

PyResult certificate_status_dict(const PyDerivedResult& r, const ExprPool& pool) {
  auto certificate = certificate_of(r, pool);
  if (!certificate) return fail(std::move(certificate.error()));
  const bool has_certificate = certificate->has_value();
  const char* reason = has_certificate ? "emitted" : withheld_reason(r);
  Ref blocking = new_list();
  // Blocking steps are listed only when the log itself was the source; a withheld record or an
  // empty log leaves the list empty.
  if (std::string_view(reason) == "withheld_uncertifiable_step") {
    const auto& steps = r.core_derivation.steps;
    // Both lists are read with the same index, so rendered_log must keep one rendered step for
    // each step of the log, in the same order.
    const auto& texts = rendered_log(r, pool).steps;
    lean::Printer printer(pool);  // shares the texts of common sub-expressions
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // The printer is charged once per step, and a refusal ends the view with the budget error
      // instead of a partial list.
      if (!printer.charge()) return fail(budget_stop(*printer.stop()));
      const bool proved = lean::step_proof(steps[i], r.diff_variable, printer);
      // The stop is tested before proved is used: a proof cut short by the budget must not be
      // listed as a step that blocks.
      if (printer.stop()) return fail(budget_stop(*printer.stop()));
      if (proved) continue;
      Ref step = new_dict();
      // The index is the zero-based place in the whole log: if only the second of three steps
      // lacks a proof, the list has one entry, with index 1.
      set_view_item(step.get(), "index", Ref::steal(PyLong_FromSize_t(i)));
      set_view_item(step.get(), "rule", view_text(steps[i].rule));
      set_view_item(step.get(), "before", view_text(texts[i].before));
      set_view_item(step.get(), "after", view_text(texts[i].after));
      append(blocking.get(), std::move(step));
    }
  }
  Ref d = new_dict();
  set_view_item(d.get(), "certifiable", Ref::borrow(has_certificate ? Py_True : Py_False));
  set_view_item(d.get(), "reason", view_text(reason));
  set_view_item(d.get(), "blocking_steps", std::move(blocking));
  return d;
}

}  // namespace vantorel::py
