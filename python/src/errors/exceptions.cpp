// The 47 exception classes: one once-cell per class, filled at the first
// request (the module body's, or a raise site's that comes earlier).
#include "errors/exceptions.hpp"

#include <array>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "errors/translate.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::py {
namespace {

// Row indices start at 0, so -1 cannot be mistaken for a base row.
constexpr int kValueErrorBase = -1;

struct ClassRow {
  std::string_view name;
  int base;  // index of the base row, or kValueErrorBase
};

// Positions in kClasses. A row inserted above MatrixError would move it to 13, and the assertion
// after the table would then stop the build instead of letting EigenError derive from the wrong
// class.
constexpr int kVantorel = 2;
constexpr int kMatrix = 12;

// Order of addition by the module body; the base of a class is found by row.
constexpr std::array<ClassRow, 47> kClasses{{
    {"VectorError", kVantorel},
    {"QuaternionError", kVantorel},
    {"VantorelError", kValueErrorBase},
    {"ConversionError", kVantorel},
    {"DomainError", kVantorel},
    {"DiffError", kVantorel},
    {"PoolError", kVantorel},
    {"AssumptionError", kVantorel},
    {"DepthLimitError", kVantorel},
    {"IntegrationError", kVantorel},
    {"SeriesError", kVantorel},
    {"LimitError", kVantorel},
    {"MatrixError", kVantorel},
    {"EigenError", kMatrix},
    {"LinearAlgebraError", kMatrix},
    {"ModularError", kVantorel},
    {"OdeError", kVantorel},
    {"DaeError", kVantorel},
    {"JitError", kVantorel},
    {"SolverError", kVantorel},
    {"HomotopyError", kVantorel},
    {"CudaError", kVantorel},
    {"IoError", kVantorel},
    {"ParseError", kVantorel},
    {"TransformError", kVantorel},
    {"AsymptoticError", kVantorel},
    {"FpsError", kVantorel},
    {"FactorError", kVantorel},
    {"ResultantError", kVantorel},
    {"SparseInterpError", kVantorel},
    {"SparseGcdError", kVantorel},
    {"RealRootError", kVantorel},
    {"LatticeError", kVantorel},
    {"PslqError", kVantorel},
    {"CadError", kVantorel},
    {"ValidatedError", kVantorel},
    {"SosError", kVantorel},
    {"SumError", kVantorel},
    {"ProductError", kVantorel},
    {"HolonomicError", kVantorel},
    {"ProbabilityError", kVantorel},
    {"NumberTheoryError", kVantorel},
    {"LinearRecurrenceError", kVantorel},
    {"RsolveError", kVantorel},
    {"DiophantineError", kVantorel},
    {"ParamGroebnerError", kVantorel},
    {"BudgetExceededError", kVantorel},
}};
static_assert(kClasses[kVantorel].name == "VantorelError");
static_assert(kClasses[kMatrix].name == "MatrixError");

// A separate array is needed because exception_class_names() hands out a span of contiguous names,
// which the ClassRow table cannot provide. It has static storage, so the span never dangles.
constexpr std::array<std::string_view, kClasses.size()> kNames = [] {
  std::array<std::string_view, kClasses.size()> names{};
  for (std::size_t i = 0; i < kClasses.size(); ++i) names[i] = kClasses[i].name;
  return names;
}();

// Process-wide and never emptied: the module refuses a second interpreter,
// and the interpreter lock serialises every access.
std::array<PyObject*, kClasses.size()> g_cells{};

// Creates the class on its first request, bases first. EigenError (row 13) asks for row 12,
// MatrixError, which asks for row 2, VantorelError, which sits on ValueError, so one request may
// fill three cells. The returned reference is borrowed from the cell.
PyObject* class_at(int index) {
  if (PyObject* cls = g_cells[index]) return cls;
  const ClassRow& row = kClasses[index];
  PyObject* base = row.base == kValueErrorBase ? PyExc_ValueError : class_at(row.base);
  // The cell stays null with the Python error set, so a later request tries again.
  if (!base) return nullptr;
  // PyErr_NewExceptionWithDoc needs a dotted "module.class" name. "DiffError" becomes
  // "vantorel.PyDiffError".
  const std::string qualified = fmt::format("vantorel.Py{}", row.name);
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), nullptr, base, nullptr);
  if (!cls) return nullptr;
  // Creating a class can run Python code; if that re-entered and created
  // this class already, the first one stored stays.
  if (g_cells[index]) {
    Py_DECREF(cls);
    return g_cells[index];
  }
  // The cell takes over the new reference, which is why callers must not release what they get.
  g_cells[index] = cls;
  return cls;
}

int index_of(std::string_view name) {
  for (std::size_t i = 0; i < kClasses.size(); ++i)
    if (kClasses[i].name == name) return static_cast<int>(i);
  return -1;
}

// Passes the length explicitly because a string_view need not end in a null byte. The result is a
// new reference, or null with the Python error set.
PyObject* str_of(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Sets one attribute, discarding a failure as the instance stays usable.
void set_attr_or_ignore(PyObject* obj, const char* name, PyObject* value /* stolen */) {
  // A null `value` short-circuits past the call, and its error is cleared like that of a failed
  // set. PyObject_SetAttrString takes its own reference, so ours is released on either path.
  if (!value || PyObject_SetAttrString(obj, name, value) < 0) PyErr_Clear();
  Py_XDECREF(value);
}

}  // namespace

PyObject* exception_class(std::string_view public_name) {
  const int index = index_of(public_name);
  if (index < 0) {
    PyErr_Format(PyExc_SystemError, "vantorel has no exception class named '%.*s'",
                 static_cast<int>(public_name.size()), public_name.data());
    return nullptr;
  }
  return class_at(index);
}

std::span<const std::string_view> exception_class_names() { return kNames; }

PyObject* make_coded_error(PyObject* cls, std::string_view code, std::string_view message,
                           std::optional<std::string_view> remediation) {
  const std::string text =
      remediation ? fmt::format("[{}] {}\nRemediation: {}", code, message, *remediation)
                  : fmt::format("[{}] {}", code, message);
  PyObject* arg = str_of(text);
  // The closing nullptr ends the variadic argument list. A failed string conversion falls into the
  // same null check as a failed call.
  PyObject* exc = arg ? PyObject_CallFunctionObjArgs(cls, arg, nullptr) : nullptr;
  Py_XDECREF(arg);
  if (!exc) {
    // The Python error must not stay set while the panic unwinds as a C++ exception.
    PyErr_Clear();
    panic("failed to create the exception instance for " + std::string(code));
  }
  set_attr_or_ignore(exc, "code", str_of(code));
  // None needs a new reference here because set_attr_or_ignore consumes the one it is given.
  set_attr_or_ignore(exc, "remediation", remediation ? str_of(*remediation) : Py_NewRef(Py_None));
  set_attr_or_ignore(exc, "span", Py_NewRef(Py_None));
  return exc;
}

PyObject* raise(PyObject* exc) {
  if (!exc) return nullptr;  // a failed conversion already set its error
  // The type is read from the instance itself. PyErr_SetObject takes its own references, so the
  // caller's one is dropped right after.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
  Py_DECREF(exc);
  return nullptr;
}

namespace {

// For class names fixed in the source: failing to get one is treated as a broken invariant, not as
// a Python error for the caller to handle.
PyObject* class_or_panic(std::string_view name) {
  PyObject* cls = exception_class(name);
  if (!cls) {
    PyErr_Clear();
    panic("Failed to initialize new exception type.");
  }
  return cls;
}

}  // namespace

PyObject* raise_vantorel_error(std::string_view code, std::string_view message,
                               std::string_view remediation) {
  // The plain string_view becomes an engaged optional, so the "Remediation:" line is written even
  // for an empty text.
  return make_coded_error(class_or_panic("VantorelError"), code, message, remediation);
}

PyObject* depth_limit_to_pyerr(std::uint32_t depth, std::uint32_t limit) {
  // Built only for its message(), the same text that depth_refusal_of_panic parses.
  const DepthLimitError err{depth, limit};
  const errors::Entry& e = errors::entry(errors::Family::Depth, 0);
  return make_coded_error(class_or_panic("DepthLimitError"), e.code, err.message(),
                          e.remediation_or_none());
}

PyObject* depth_refusal_of_panic(std::string_view message) {
  unsigned depth = 0, limit = 0;
  // Set by %n, which sscanf leaves out of its count, so a full match still returns 2. For depth
  // 1200 and limit 1000 the prefix is 57 characters long, and the rest is compared from index 57.
  // If the "; " is missing, `end` stays 0 and the comparison fails.
  int end = 0;
  // sscanf needs a null-terminated string, which the view does not promise.
  const std::string text(message);
  // The text DepthLimitError::message() writes, and nothing else.
  if (std::sscanf(text.c_str(), "expression nesting depth %u exceeds the limit of %u; %n", &depth, &limit, &end) == 2 &&
      text.compare(static_cast<std::size_t>(end), std::string::npos, "recursing over it would overflow the stack") == 0)
    return depth_limit_to_pyerr(depth, limit);
  // A stack segment the address space could not hold (core/runtime/stack):
  // the text BudgetExceeded writes for E-BUDGET-005, and nothing else.
  unsigned long long mapped = 0, as_limit = 0, reserve = 0;
  if (std::sscanf(text.c_str(),
                  "budget exceeded: refusing before the process address-space limit (%llu of %llu bytes mapped, "
                  "reserve %llu bytes)",
                  &mapped, &as_limit, &reserve) == 3) {
    // sscanf returns 3 as soon as the third number is read, whatever follows it. Rebuilding the
    // stop from the three numbers and comparing the whole message rejects a text that differs
    // later on.
    const budget::BudgetExceeded stop(budget::stop::AddressSpace{mapped, as_limit, reserve});
    if (stop.message() == text) return budget_error_to_pyerr(nullptr, stop);
  }
  return nullptr;
}

PyObject* pool_mismatch_error() {
  // Built directly because make_coded_error would add a code prefix and set the three attributes.
  PyObject* cls = class_or_panic("PoolError");
  PyObject* arg = str_of(
      "expressions belong to different ExprPool instances; combine only symbols and values "
      "created from the same pool");
  PyObject* exc = arg ? PyObject_CallFunctionObjArgs(cls, arg, nullptr) : nullptr;
  Py_XDECREF(arg);
  if (!exc) {
    PyErr_Clear();
    panic("failed to create the PoolError instance");
  }
  return exc;
}

}  // namespace vantorel::py
