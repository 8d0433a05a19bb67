#pragma once
// The integer and modular toolbox from Python: the nt_* functions and
// DirichletChi, the modular_* functions and MultiPolyFp, sparse
// interpolation and gcd, LLL and integer relations.
#include <Python.h>

#include "core/modular/number_theory.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

// ---- number theory -----------------------------------------------------------------
PyResult py_nt_isprime(PyObject* module, const Args& args);
PyResult py_nt_factorint(PyObject* module, const Args& args);
PyResult py_nt_nextprime(PyObject* module, const Args& args);
PyResult py_nt_totient(PyObject* module, const Args& args);
PyResult py_nt_jacobi(PyObject* module, const Args& args);
PyResult py_nt_nthroot_mod(PyObject* module, const Args& args);
PyResult py_nt_discrete_log(PyObject* module, const Args& args);

PyResult py_dirichlet_chi_new(PyTypeObject* type, const Args& args);
PyResult py_dirichlet_chi_eval(PyObject* self, const Args& args);
PyResult py_dirichlet_chi_conductor(PyObject* self);
PyResult py_dirichlet_chi_repr(PyObject* self);

struct PyDirichletChi {
  DirichletChi chi;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr ConstructImpl kConstruct = &py_dirichlet_chi_new;
  static constexpr MethodRow kMethods[] = {
      {"eval", "(n)", &py_dirichlet_chi_eval,
       "χ(n): the Jacobi symbol (n | q) as an int, 0 when n shares a factor with q."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"conductor", &py_dirichlet_chi_conductor, "The conductor q as decimal text."},
  };
  static constexpr SlotTable kSlots{.repr = &py_dirichlet_chi_repr};
};

}  // namespace vantorel::py
