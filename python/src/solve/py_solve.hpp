#pragma once
// Equation solving from Python: solve, triangularize and the RegularChain
// class.
#include <Python.h>

#include <vector>

#include "core/kernel/expr.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_solve, py_triangularize;

// A solver error raised as SolverError.
PyErrValue solver_error(const solver::SolverError& err);

PyArgsFn py_regular_chain_polys, py_regular_chain_variables, py_regular_chain_to_exprs;
PyUnaryFn py_regular_chain_n_vars, py_regular_chain_repr;
PyExpected<Py_ssize_t> py_regular_chain_length(PyObject* self);

// Never changed after creation; only triangularize makes them.
struct PyRegularChain {
  std::vector<GbPoly> polys;  // ascending by main variable, monic under lex
  std::uint64_t n_vars = 0;
  IdList vars;  // the unknowns of the call, in order
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"polys", "()", &py_regular_chain_polys, "The chain's polynomials as GbPoly values, greatest variable first."},
      {"variables", "()", &py_regular_chain_variables, "The unknowns of the triangularize call, in order."},
      {"to_exprs", "()", &py_regular_chain_to_exprs, "The polynomials as Expr objects, each meaning p = 0."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"n_vars", &py_regular_chain_n_vars, "The number of variables the chain is written over."},
  };
  static constexpr SlotTable kSlots{.repr = &py_regular_chain_repr, .length = &py_regular_chain_length};
};

}  // namespace vantorel::py
