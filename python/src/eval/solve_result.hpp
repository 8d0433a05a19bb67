#pragma once
// Turning the solver's outcome into what `solve` returns: a list of solution
// dicts (unknown → value), an empty list for an inconsistent system, a
// GroebnerBasis when no finite list could be formed, or the SolverError.
#include <Python.h>

#include <expected>

#include "core/kernel/expr.hpp"
#include "core/solver/errors.hpp"
#include "core/solver/solve_outcome.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// `pool_obj` is the ExprPool object of the system; `unknowns` the unknowns'
// ids in order; `basis_vars` the variable list a GroebnerBasis keeps. With
// `numeric` a real value is a float, a non-real one a complex (principal
// branches), and a value with no number (it holds a parameter) float NaN;
// otherwise the values are simplified expressions.
PyResult solve_result_to_py(std::expected<solver::SolveOutcome, solver::SolverError> outcome,
                            PyObject* pool_obj, const IdList& unknowns, const IdList& basis_vars,
                            bool numeric);

}  // namespace vantorel::py
