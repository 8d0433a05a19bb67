#pragma once
// integrate_parallel_risch: the Risch–Norman integrator on its own, with the
// interpreter lock released; a decline is an ordinary ParallelRischResult.
#include <Python.h>

#include <optional>
#include <string>

#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

PyUnaryFn py_parallel_risch_solved, py_parallel_risch_verification, py_parallel_risch_reason,
    py_parallel_risch_repr;
PyArgsFn py_parallel_risch_antiderivative;

struct PyParallelRischResult {
  std::optional<std::string> reason;
  bool solved = false;
  ExprId antiderivative{};
  Ref pool;
  const char* verification = nullptr;  // "exact" / "numeric" when solved

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"antiderivative", "()", &py_parallel_risch_antiderivative,
       "The antiderivative as an Expr when solved, else None."}};
  static constexpr PropertyRow kProperties[] = {
      {"solved", &py_parallel_risch_solved, "True when a verified antiderivative was found."},
      {"verification", &py_parallel_risch_verification, "\"exact\" or \"numeric\" when solved, else None."},
      {"reason", &py_parallel_risch_reason, "The decline reason, or None when solved."},
  };
  static constexpr SlotTable kSlots{.repr = &py_parallel_risch_repr};
};

// integrate_parallel_risch(expr, var) -> ParallelRischResult.
PyArgsFn py_integrate_parallel_risch;

}  // namespace vantorel::py
