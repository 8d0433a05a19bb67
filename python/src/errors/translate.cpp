// Converters from core error values to exception instances. All codes and
// remediations come from the error catalogue; this file only decides which
// row and which class.
#include "errors/translate.hpp"

#include "core/budget/budget.hpp"
#include "core/integrate/driver/error.hpp"
#include "core/common/panic.hpp"
#include "core/eval/error.hpp"

namespace vantorel::py {
namespace {

// Converters may be reached from a thread that released the interpreter
// lock around an engine call; the lock is taken for the conversion and
// given back (a no-op for a thread that holds it).
class InterpreterLock {
 public:
  InterpreterLock() : state_(PyGILState_Ensure()) {}
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;
  ~InterpreterLock() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
};

PyObject* class_named(std::string_view name) {
  PyObject* cls = exception_class(name);
  if (!cls) {
    PyErr_Clear();
    panic("Failed to initialize new exception type.");
  }
  return cls;
}

PyObject* family_class(errors::Family family) {
  const errors::FamilyInfo& info = errors::family(family);
  if (info.exception.empty())
    panic("the " + std::string(info.name) + " family raises with the caller's class");
  return class_named(info.exception);
}

PyObject* report_error(PyObject* cls, errors::ReportSlot slot, const errors::Report& report) {
  return entry_error(cls, errors::row(errors::report_family(slot), report.flag), report.text);
}

}  // namespace

PyObject* entry_error(PyObject* cls, const errors::Entry& row, std::string_view message) {
  if (row.wraps) panic("a wrapping variant has no row of its own");
  return make_coded_error(cls, row.code, message, row.remediation_or_none());
}

PyObject* family_error(errors::Family family, std::size_t variant, std::string_view message,
                       PyObject* cls, std::optional<std::size_t> wrapped_variant) {
  InterpreterLock lock;
  const errors::FamilyInfo& info = errors::family(family);
  // A budget stop that happened inside the engine is the real reason it failed.
  if (info.budget_first)
    if (PyObject* stop = budget_stop_behind_failure()) return stop;
  if (!cls) cls = family_class(family);
  for (const errors::ReportRule& rule : errors::report_rules()) {
    if (rule.family != family || rule.variant != variant) continue;
    if (auto report = errors::take_report(rule.slot)) return report_error(cls, rule.slot, *report);
  }
  if (wrapped_variant) return entry_error(cls, errors::entry(family, variant, wrapped_variant), message);
  return entry_error(cls, errors::entry_for_message(family, variant, message), message);
}

PyObject* budget_error_to_pyerr(PyObject* cls, const budget::BudgetExceeded& err) {
  return to_pyerr(err, cls);
}

PyObject* budget_stop_behind_failure() {
  if (PyObject* stop = budget_exceeded_to_pyerr()) return stop;
  // An engine that gave up without parking its stop: the budget it ran
  // under is spent (or the run cancelled) now as it was then.
  if (auto now = budget::check(); !now) return budget_error_to_pyerr(nullptr, now.error());
  return nullptr;
}

PyObject* budget_exceeded_to_pyerr() {
  auto pending = budget::take_pending_error();
  if (!pending) return nullptr;
  return budget_error_to_pyerr(nullptr, *pending);
}

PyObject* integration_error_to_pyerr(PyObject* cls, std::size_t variant, std::string_view message,
                                     std::optional<std::string_view> display) {
  InterpreterLock lock;
  if (!cls)
    cls = class_named(message.starts_with(errors::kBudgetMarker) ? "BudgetExceededError" : "IntegrationError");
  return entry_error(cls, errors::entry_for_message(errors::Family::Integration, variant, message),
                     display.value_or(message));
}

PyObject* integration_error_to_pyerr(const IntegrateError& err) {
  return integration_error_to_pyerr(nullptr, static_cast<std::size_t>(err.kind()), err.text(), err.message());
}

PyObject* fourier_error_to_pyerr(bool same_variables, std::string_view message,
                                 std::optional<std::string_view> display) {
  InterpreterLock lock;
  return entry_error(family_class(errors::Family::Fourier),
                     errors::fourier_entry(same_variables, message), display.value_or(message));
}

PyObject* homotopy_error_to_pyerr(std::size_t variant, std::string_view message,
                                  std::optional<std::size_t> solver_variant) {
  InterpreterLock lock;
  const errors::Entry& row = errors::entry(errors::Family::Homotopy, variant, solver_variant);
  const bool wrapped = errors::row(errors::Family::Homotopy, variant).wraps.has_value();
  return entry_error(family_class(wrapped ? errors::Family::Solver : errors::Family::Homotopy), row,
                     message);
}

PyObject* eigen_verification_error_to_pyerr(PyObject* cls, const errors::Report& spectrum) {
  return report_error(cls, errors::ReportSlot::Spectrum, spectrum);
}

PyObject* zero_test_error_to_pyerr(PyObject* cls, const errors::Report& refusal) {
  return report_error(cls, errors::ReportSlot::ZeroTest, refusal);
}

std::string_view eval_error_code(const eval::EvalError& err) {
  const auto* unsupported = std::get_if<eval::fail::Unsupported>(&err.variant());
  return errors::eval_code(err.variant().index(), unsupported ? unsupported->tag : "");
}

}  // namespace vantorel::py
