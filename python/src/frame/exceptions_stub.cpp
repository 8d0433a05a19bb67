// TEMPORARY stand-in for errors/exceptions.cpp (see exceptions_bridge.hpp):
// the 47 classes with their names and bases, nothing more.
#include <string>

#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "frame/exceptions_bridge.hpp"

namespace vantorel::py::stub {
namespace {

// Creates exception classes on demand: a name is looked up in this table, and its class is built
// on first request, after its base, then cached under the same index. The two error makers at the
// end go through that lookup and return exception instances without raising them. Lookups and
// makers call the Python C API, so the interpreter lock must be held.
constexpr std::string_view kNames[] = {
    "VectorError",      "QuaternionError",       "VantorelError",       "ConversionError",
    "DomainError",      "DiffError",             "PoolError",           "AssumptionError",
    "DepthLimitError",  "IntegrationError",      "SeriesError",         "LimitError",
    "MatrixError",      "EigenError",            "LinearAlgebraError",  "ModularError",
    "OdeError",         "DaeError",              "JitError",            "SolverError",
    "HomotopyError",    "CudaError",             "IoError",             "ParseError",
    "TransformError",   "AsymptoticError",       "FpsError",            "FactorError",
    "ResultantError",   "SparseInterpError",     "SparseGcdError",      "RealRootError",
    "LatticeError",     "PslqError",             "CadError",            "ValidatedError",
    "SosError",         "SumError",              "ProductError",        "HolonomicError",
    "ProbabilityError", "NumberTheoryError",     "LinearRecurrenceError", "RsolveError",
    "DiophantineError", "ParamGroebnerError",    "BudgetExceededError",
};
// Parallel to kNames: slot i keeps one strong reference to the class named there, null until first
// requested and never released.
PyObject* g_classes[std::size(kNames)] = {};

}  // namespace

std::span<const std::string_view> exception_class_names() { return kNames; }

// Returns a borrowed reference, since g_classes keeps the owned one. An unknown name gives null
// with KeyError set.
PyObject* exception_class(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kNames) && kNames[i] != name) ++i;
  if (i == std::size(kNames)) {
    // The copy supplies the terminating null that %s needs and a string_view does not guarantee.
    PyErr_Format(PyExc_KeyError, "no exception class %s", std::string(name).c_str());
    return nullptr;
  }
  if (g_classes[i]) return g_classes[i];
  PyObject* base = PyExc_ValueError;
  // The recursion ends at VantorelError, which keeps ValueError as base: a first request for
  // EigenError creates VantorelError, then MatrixError, then EigenError.
  if (name == "EigenError" || name == "LinearAlgebraError") {
    base = exception_class("MatrixError");
  } else if (name != "VantorelError") {
    base = exception_class("VantorelError");
  }
  if (!base) return nullptr;
  // PyErr_NewException requires a dotted name and takes __module__ from the part before the last
  // dot; PoolError becomes vantorel.PyPoolError.
  std::string qualified = fmt::format("vantorel.Py{}", name);
  PyObject* cls = PyErr_NewException(qualified.c_str(), base, nullptr);
  if (!cls) panic("Failed to initialize new exception type.");
  g_classes[i] = cls;
  return cls;
}

// The caller owns the returned instance; null means that creating it failed and a Python error is
// set.
PyObject* depth_limit_to_pyerr(std::uint32_t depth, std::uint32_t limit) {
  PyObject* cls = exception_class("DepthLimitError");
  if (!cls) return nullptr;
  std::string msg = fmt::format(
      "[E-DEPTH-001] expression nesting depth {} exceeds the limit of {}; recursing over it would "
      "overflow the stack",
      depth, limit);
  return PyObject_CallFunction(cls, "s", msg.c_str());
}

PyObject* pool_mismatch_error() {
  PyObject* cls = exception_class("PoolError");
  if (!cls) return nullptr;
  return PyObject_CallFunction(
      cls, "s",
      "expressions belong to different ExprPool instances; combine only symbols and values "
      "created from the same pool");
}

}  // namespace vantorel::py::stub
