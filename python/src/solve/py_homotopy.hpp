#pragma once
// Numerical and Diophantine solving from Python: solve_numerical with the
// CertifiedSolution class, the homotopy route of solve, and diophantine
// with the DiophantineSolution class.
#include <Python.h>

#include "core/kernel/pool.hpp"
#include "core/solver/diophantine.hpp"
#include "core/solver/homotopy.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_solve_numerical, py_diophantine;

// The homotopy route of solve: default options, one dict per solution
// mapping each unknown to its coordinate as a float. `pool` is the core
// pool of `pool_obj`, already borrowed by the caller. A solution whose
// coordinate is proved outside its unknown's domain is left out; one that
// cannot be judged refuses the solve (SolverError E-SOLVE-006).
PyResult homotopy_solution_dicts(PyObject* pool_obj, ExprPool& pool, const IdList& equations,
                                 const IdList& unknowns);

// numeric=True on one polynomial in one unknown: every distinct complex
// root, proved in balls, as {unknown: float or complex}; nothing when the
// equation is not such a polynomial or a proof fails (the caller goes on).
std::optional<PyResult> univariate_root_dicts(PyObject* pool_obj, const ExprPool& pool, ExprId equation,
                                              ExprId unknown);

PyArgsFn py_certified_to_dict, py_certified_enclosures;
PyUnaryFn py_certified_coordinates, py_certified_max_residual, py_certified_smale_alpha,
    py_certified_smale_certified, py_certified_repr;

// Never changed after creation; only solve_numerical makes them.
struct PyCertifiedSolution {
  solver::homotopy::CertifiedSolution solution;
  IdList vars;  // the unknowns of the call, in order
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"to_dict", "()", &py_certified_to_dict, "A dict mapping each unknown to its coordinate as a float."},
      {"enclosures", "()", &py_certified_enclosures,
       "One ArbBall per coordinate, at certify_prec_bits bits; under the alpha test the root lies inside."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"coordinates", &py_certified_coordinates, "The real solution, one float per unknown in order."},
      {"max_residual", &py_certified_max_residual, "The largest |f_i| of the equations at the coordinates."},
      {"smale_alpha", &py_certified_smale_alpha,
       "The Smale alpha estimate at the point, or None when the Jacobian is singular there."},
      {"smale_certified", &py_certified_smale_certified, "Whether the alpha estimate is below 0.125."},
  };
  static constexpr SlotTable kSlots{.repr = &py_certified_repr};
};

PyUnaryFn py_dioph_kind, py_dioph_parameter, py_dioph_parametric, py_dioph_points, py_dioph_pell_d,
    py_dioph_fundamental, py_dioph_pell_n, py_dioph_pell_particular, py_dioph_pell_unit, py_dioph_repr;

// Never changed after creation; only diophantine makes them.
struct PyDiophantineSolution {
  solver::diophantine::DiophantineSolution solution;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr PropertyRow kProperties[] = {
      {"kind", &py_dioph_kind,
       "\"parametric_linear\", \"finite\", \"pell_fundamental\", \"pell_generalized\" or \"no_solution\"."},
      {"parameter", &py_dioph_parameter, "The integer parameter _t of a parametric_linear family, else None."},
      {"parametric", &py_dioph_parametric, "[x(t), y(t), …] when the kind is \"parametric_linear\", else None."},
      {"points", &py_dioph_points, "The list of coordinate tuples [x, y] when the kind is \"finite\", else None."},
      {"pell_d", &py_dioph_pell_d, "The coefficient D in x² − D·y² = 1 or x² − D·y² = N."},
      {"fundamental", &py_dioph_fundamental,
       "The fundamental unit (x0, y0) when the kind is \"pell_fundamental\", else None."},
      {"pell_n", &py_dioph_pell_n, "The right-hand N in x² − D·y² = N when the kind is \"pell_generalized\"."},
      {"pell_particular", &py_dioph_pell_particular,
       "A particular solution (x0, y0) when the kind is \"pell_generalized\", else None."},
      {"pell_unit", &py_dioph_pell_unit,
       "The unit (ux, uy) with ux² − D·uy² = 1 when the kind is \"pell_generalized\", else None."},
  };
  static constexpr SlotTable kSlots{.repr = &py_dioph_repr};
};

}  // namespace vantorel::py
