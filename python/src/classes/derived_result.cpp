/*
 * Gives Python its view of a derivation result: dict and JSON envelopes, properties, truth value
 * and equality. The log, certificate and envelope views go through with_result, which holds shared
 * borrows of the result and its pool while they run, and take their content from derived_views.
 * Failures travel back as error values, not as C++ exceptions. When an open context asks for it,
 * derived_result_to_py first passes the value through context_resimplified.
 */
#include "classes/derived_result.hpp"

#include "classes/derived_views.hpp"
#include "classes/expr_pool.hpp"
#include "core/common/panic.hpp"
#include "core/simplify/rules.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"

namespace vantorel::py {
namespace {

// One number serves four places: both version entries of the envelope and both class attributes,
// which share py_result_schema_version. Raising it moves them together.
constexpr long kSchemaVersion = 1;

using ResultHandle = Shared<PyDerivedResult>;

// Runs f(result, pool) under shared borrows of the result and its pool.
template <class F>
PyResult with_result(PyObject* self, F&& f) {
  // Both borrows live until f returns, so f may use the references it gets but must return
  // something that owns its data.
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  auto pool = borrow_pool((*r)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  return f(**r, core(*pool));
}

// Passing the explicit length keeps an embedded NUL, so such a string reaches the parser whole
// instead of being cut to a valid mode. Text that cannot be encoded as UTF-8 fails with Python's
// own error.
PyExpected<DictMode> mode_arg(const Args& args) {
  PyObject* obj = args[0];
  if (!PyUnicode_Check(obj)) return fail(args.argument_error(0, conversion_error(obj, "PyString")));
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!utf8) return fail_pending();
  return parse_to_dict_mode(std::string_view(utf8, static_cast<std::size_t>(n)));
}

PyResult result_text(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// A new dict with the given keys of `full`, in this order.
PyResult subset(PyObject* full, std::initializer_list<const char*> keys) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return fail_pending();
  for (const char* key : keys) {
    PyObject* v = PyDict_GetItemString(full, key);  // borrowed
    // A missing key means this list and the view functions disagree on names, which no caller can
    // cause, so it panics.
    if (!v || PyDict_SetItemString(d.get(), key, v) < 0) panic("failed to copy a result view");
  }
  return d;
}

// Certificate, verification and status come first, so a budget stop ends the call before the
// envelope is started. Compact mode trims the finished views, so it shortens the output but saves
// none of the checking.
PyResult envelope(const PyDerivedResult& r, const ExprPool& pool, DictMode mode) {
  auto certificate = certificate_of(r, pool);
  if (!certificate) return fail(std::move(certificate.error()));
  const bool has_certificate = certificate->has_value();
  auto verification = verification_dict(r, pool);
  if (!verification) return verification;
  auto status = certificate_status_dict(r, pool);
  if (!status) return status;
  const bool full = mode == DictMode::Full;

  Ref d = Ref::steal(PyDict_New());
  if (!d) return fail_pending();
  auto value = render_value(r.pool.get(), r.value);
  if (!value) return fail(std::move(value.error()));
  // The order here is the key order of the dict, and so of the JSON text. Compact mode keeps two
  // of the six verification keys and two of the three certificate_status keys.
  std::pair<const char*, PyResult> items[] = {
      {"kind", result_text("vantorel.derived_result")},
      {"schema_version", checked(PyLong_FromLong(kSchemaVersion))},
      {"steps_schema_version", checked(PyLong_FromLong(kSchemaVersion))},
      {"value", result_text(*value)},
      {"verification", full ? PyResult(std::move(*verification))
                            : subset(verification->get(), {"status", "externally_verified"})},
      {"certificate_status",
       full ? PyResult(std::move(*status)) : subset(status->get(), {"certifiable", "reason"})},
      {"steps", steps_to_pylist(rendered_log(r, pool).steps, mode)},
      {"has_certificate", Ref::borrow(has_certificate ? Py_True : Py_False)},
  };
  for (auto& [key, item] : items) {
    if (!item) return fail(std::move(item.error()));
    if (PyDict_SetItemString(d.get(), key, item->get()) < 0) return fail_pending();
  }
  return d;
}

}  // namespace

namespace {

// Whether the innermost vantorel.context of this thread that says so asks
// for simplified results. Asked only while context frames are open; nothing
// on this road fails the call.
bool context_simplify_active() {
  // Without an open frame the answer is known, and the import and Python call are skipped.
  if (active_context_frames() == 0) return false;
  Ref module = Ref::steal(PyImport_ImportModule("vantorel._context"));
  Ref fn = module ? Ref::steal(PyObject_GetAttrString(module.get(), "simplify_active")) : Ref();
  Ref answer = fn ? Ref::steal(PyObject_CallNoArgs(fn.get())) : Ref();
  if (!answer) {
    // A pending exception must not outlive a successful return, or it would surface later as an
    // unrelated error.
    PyErr_Clear();
    return false;
  }
  // Identity with True is required: a truthy answer such as 1 counts as no.
  return answer.get() == Py_True;
}

}  // namespace

PyExpected<PyDerivedResult> context_resimplified(const PyDerivedResult& in) {
  PyObject* pool_obj = in.pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  SimplifyResult r = rules::simplify(in.value, core(*pool));

  Derivation log = in.core_derivation;
  // On a change, one summary step from the old to the new value goes before the simplifier's own
  // steps: a log of 2 steps and 3 simplifier steps becomes 2 + 1 + 3 = 6.
  if (r.value != in.value) {
    log.steps.push_back(RewriteStep{"context_simplify", in.value, r.value, {}});
    log.steps.insert(log.steps.end(), r.steps.begin(), r.steps.end());
    log.value = r.value;
  }
  PyDerivedResult out = derived_result_from_core(std::move(log), pool_obj, in.diff_variable);
  // Cached texts are shared only when the log is unchanged; otherwise they would lack the steps
  // just added.
  if (r.value == in.value) out.rendered = in.rendered;  // a copy of dr: its texts, if made
  // The records still describe the original computation. A limit record that held the old value no
  // longer matches a changed one, and py_lean_limit_certificate then withholds the certificate.
  out.limit_record = in.limit_record;
  out.integration_record = in.integration_record;
  out.definite_integration_record = in.definite_integration_record;
  out.product_record = in.product_record;
  out.gosper_sum_record = in.gosper_sum_record;
  return out;
}

PyResult derived_result_to_py(PyDerivedResult value) {
  // Inside vantorel.context(simplify=True) every result is re-simplified,
  // keeping its log (extended by the simplifier's steps) and its records.
  if (context_simplify_active()) {
    auto again = context_resimplified(value);
    if (!again) return fail(std::move(again.error()));
    return create_object(std::move(*again));
  }
  return create_object(std::move(value));
}

PyResult py_result_to_dict(PyObject* self, const Args& args) {
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  // The mode is parsed before any view is computed, so a bad one fails without the cost of the
  // checks.
  auto mode = mode_arg(args);
  if (!mode) return fail(std::move(mode.error()));
  return with_result(self, [&](const PyDerivedResult& res, const ExprPool& pool) {
    return envelope(res, pool, *mode);
  });
}

PyResult py_result_to_json(PyObject* self, const Args& args) {
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  auto mode = mode_arg(args);
  if (!mode) return fail(std::move(mode.error()));
  auto env = with_result(self, [&](const PyDerivedResult& res, const ExprPool& pool) {
    return envelope(res, pool, *mode);
  });
  if (!env) return env;
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  if (!json) return fail_pending();
  return checked(PyObject_CallMethod(json.get(), "dumps", "O", env->get()));
}

PyResult py_result_value(PyObject* self) {
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  return expr_to_py((*r)->pool.get(), (*r)->value);
}

PyResult py_result_derivation(PyObject* self) {
  return with_result(self, [](const PyDerivedResult& r, const ExprPool& pool) {
    return result_text(rendered_log(r, pool).derivation);
  });
}

PyResult py_result_steps(PyObject* self) {
  return with_result(self, [](const PyDerivedResult& r, const ExprPool& pool) {
    return steps_to_pylist(rendered_log(r, pool).steps, DictMode::Full);
  });
}

PyResult py_result_certificate(PyObject* self) {
  return with_result(self, [](const PyDerivedResult& r, const ExprPool& pool) -> PyResult {
    auto text = certificate_of(r, pool);
    if (!text) return fail(std::move(text.error()));
    if (!*text) return none();
    return result_text(**text);
  });
}

PyResult py_result_verification(PyObject* self) {
  return with_result(self, [](const PyDerivedResult& r, const ExprPool& pool) {
    return verification_dict(r, pool);
  });
}

PyResult py_result_certificate_status(PyObject* self) {
  return with_result(self, [](const PyDerivedResult& r, const ExprPool& pool) {
    return certificate_status_dict(r, pool);
  });
}

PyResult py_result_schema_version() { return checked(PyLong_FromLong(kSchemaVersion)); }

PyResult py_result_repr(PyObject* self) {
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  auto text = render_value((*r)->pool.get(), (*r)->value);
  if (!text) return fail(std::move(text.error()));
  return result_text("DerivedResult(value=" + *text + ")");
}

PyExpected<int> py_result_bool(PyObject* self) {
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  auto pool = borrow_pool((*r)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  // Only a literal zero is false; an expression that would merely simplify to zero is still true.
  return expr_is_literal_zero(core(*pool), (*r)->value) ? 0 : 1;
}

PyResult py_result_compare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negated_equality(self, other);
  if (op != Py_EQ) return Ref::borrow(Py_NotImplemented);
  auto r = extract_ref<PyDerivedResult>(self);
  if (!r) return fail(std::move(r.error()));
  bool equal = false;
  if (is_instance_of(other, type_object<PyDerivedResult>())) {
    auto o = extract_ref<PyDerivedResult>(other);
    if (!o) return fail(std::move(o.error()));
    // An id has meaning only inside its own pool, so the pools must be the same object: id 7 in
    // two pools does not compare equal. Derivation and records take no part.
    equal = (*o)->pool.get() == (*r)->pool.get() && (*o)->value == (*r)->value;
  } else if (is_instance_of(other, type_object<PyExpr>())) {
    auto e = extract_ref<PyExpr>(other);
    if (!e) return fail(std::move(e.error()));
    equal = (*e)->pool.get() == (*r)->pool.get() && (*e)->id == (*r)->value;
  }
  // Any other type falls through to here and compares as False, not NotImplemented.
  return Ref::borrow(equal ? Py_True : Py_False);
}

}  // namespace vantorel::py
