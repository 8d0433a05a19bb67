#pragma once
// Turning core error values into the module's Python exceptions.
//
// Every converter builds one exception instance from the error catalogue:
// the class of the error's family (or the one the caller passes), the row of
// the failing variant (after the catalogue's rules: a pending budget stop, a
// pending report, a message prefix, a wrapped error), and the error's display
// text as the message. The result is a new reference to the instance; raise
// it with `raise(...)` from exceptions.hpp. Internal failures (a class that
// cannot be created, a variant past the table) panic.
//
// An engine error type joins without touching Python: its variant position
// is read from `variant().index()`, `index()` or `kind()`, its display text
// from `message()`, and its family from a member `kFamily` (an error type
// generated from its family's rows, core/common/error_family.hpp, has all
// four) or from a specialisation made here at the boundary, for example
//
//   template <> struct FamilyOf<DiffError> : FamilyIs<errors::Family::Diff> {};
//
// after which `return raise(to_pyerr(err));` is all its binding writes.
// Reports that replace a row (spectrum, zero test, exp gate, decomposition
// refusal) are left with errors::leave_report by the engine that finds them.
#include <Python.h>

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/error_catalogue.hpp"
#include "core/common/error_reports.hpp"
#include "errors/exceptions.hpp"
#include "frame/error.hpp"

namespace vantorel {
struct PoolFileError;
namespace budget { class BudgetExceeded; }
namespace eval { class EvalError; }
class IntegrateError;
}  // namespace vantorel

namespace vantorel::py {

template <errors::Family F>
struct FamilyIs {
  static constexpr errors::Family value = F;
};
// The family of an error type; specialise for types without `kFamily`.
template <class E>
struct FamilyOf {};
template <class E>
  requires requires { E::kFamily; }
struct FamilyOf<E> : FamilyIs<E::kFamily> {};

template <class E>
std::size_t variant_position(const E& e) {
  if constexpr (requires { e.variant().index(); })
    return e.variant().index();
  else if constexpr (requires { e.index(); })
    return static_cast<std::size_t>(e.index());
  else
    return static_cast<std::size_t>(e.kind());
}

template <class E>
concept CataloguedError = requires(const E& e) {
  { FamilyOf<E>::value } -> std::convertible_to<errors::Family>;
  { variant_position(e) } -> std::convertible_to<std::size_t>;
  { e.message() } -> std::convertible_to<std::string>;
};

// The exception for one row: `cls` (borrowed) called with the full or the
// short text, then code, remediation and span set.
PyObject* entry_error(PyObject* cls, const errors::Entry& row, std::string_view message);

// The general converter. `cls` (borrowed) replaces the family's class when
// given; `wrapped_variant` is the inner variant of a variant that wraps
// another family's error (the row is the inner one, the class stays).
PyObject* family_error(errors::Family family, std::size_t variant, std::string_view message,
                       PyObject* cls = nullptr,
                       std::optional<std::size_t> wrapped_variant = std::nullopt);

template <CataloguedError E>
PyObject* to_pyerr(const E& err, PyObject* cls = nullptr) {
  return family_error(FamilyOf<E>::value, variant_position(err), err.message(), cls);
}

// ---- budget ---------------------------------------------------------------------
// A budget stop as BudgetExceededError, or as `cls` when given.
PyObject* budget_error_to_pyerr(PyObject* cls, const budget::BudgetExceeded& err);
// The budget stop as the error value a binding returns.
inline PyErrValue stop_error(const budget::BudgetExceeded& stop) {
  return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, stop));
}
// Takes this thread's pending budget stop and returns its BudgetExceededError,
// or nullptr (with no Python error set) when none is pending.
PyObject* budget_exceeded_to_pyerr();
// The stop that explains an engine's failure: the pending one, else the
// budget's own check failing now (an engine that gave up on a stop without
// parking it); nullptr when the budget still has room.
PyObject* budget_stop_behind_failure();

// ---- families with rules of their own ------------------------------------------------
// Integration: a not-implemented message beginning "[[budget]][E-BUDGET-00k]"
// takes the budget row. Without `cls` the class is BudgetExceededError for a
// message beginning "[[budget]]", IntegrationError otherwise.
// `message` is the raw payload the rules read; `display` (default: the
// message) is the exception's text.
PyObject* integration_error_to_pyerr(PyObject* cls, std::size_t variant, std::string_view message,
                                     std::optional<std::string_view> display = std::nullopt);
// An IntegrateError: BudgetExceededError when it is a budget exhaustion,
// else IntegrationError, with its own code, display and remediation.
PyObject* integration_error_to_pyerr(const IntegrateError& err);
// Fourier errors are told apart by the same-variables case and the message
// (the engine's text, which a refuted hypothesis begins with its prefix);
// `display` (default: the message) is the exception's text.
PyObject* fourier_error_to_pyerr(bool same_variables, std::string_view message,
                                 std::optional<std::string_view> display = std::nullopt);
// Homotopy: variant 0 wraps a solver error and raises it as SolverError with
// that error's variant and text; the others raise HomotopyError.
PyObject* homotopy_error_to_pyerr(std::size_t variant, std::string_view message,
                                  std::optional<std::size_t> solver_variant = std::nullopt);

// Report converters, for callers that hold a report themselves.
PyObject* eigen_verification_error_to_pyerr(PyObject* cls, const errors::Report& spectrum);
PyObject* zero_test_error_to_pyerr(PyObject* cls, const errors::Report& refusal);

// The evaluators' code of an EvalError ("E-EVAL-001" … "E-EVAL-012").
std::string_view eval_error_code(const eval::EvalError& err);

}  // namespace vantorel::py
