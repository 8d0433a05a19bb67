#pragma once
// Binding records of the classes whose engines have not landed yet.
//
// Each class exists, with its name, module, docstring, flags and
// constructor signature (see module_table.cpp), but holds no value and has
// no members yet; its constructor, where it has one, raises
// NotImplementedError. To build a class, move its record out of this file
// into a header of its own with the value and the member tables
// (frame/members.hpp) and include that header in module_table.cpp.
#include "frame/members.hpp"

namespace vantorel::py {

// Usable only on the thread that created them.
struct PyCompiledFn {
  static constexpr ClassTraits kTraits{.thread_bound = true};
};
struct PyCompileCache {
  static constexpr ClassTraits kTraits{.thread_bound = true};
};
struct PyFps {
  static constexpr ClassTraits kTraits{.thread_bound = true};
};
// Never changed after creation.
struct PyBoundsSupport {
  static constexpr ClassTraits kTraits{.frozen = true};
};
// The one class Python code may derive from.
struct PyMatrix {
  static constexpr ClassTraits kTraits{.subclassable = true};
};

struct PyEgraphConfig {};
struct PyRewriteRule {};
struct PyPrimitiveRegistry {};
struct PyEvaluationResult {};
struct PyArbBall {};
struct PyEnclosure {};
struct PySeries {};
struct PyPuiseuxExpansion {};
struct PyParallelRischResult {};
struct PyAsymptoticReport {};
struct PyQuaternion {};
struct PyCoordinates {};
struct PyMultiPolyFp {};
struct PyRationalFunction {};
struct PyRootInterval {};
struct PyDirichletChi {};
struct PyDiophantineSolution {};
struct PyGbPoly {};
struct PyGroebnerBasis {};
struct PyParametricGbPoly {};
struct PyParametricGroebnerBasis {};
struct PyPrimaryComponent {};
struct PyRegularChain {};
struct PyCertifiedSolution {};
struct PyRosenfeldGroebnerResult {};
struct PyParametricRosenfeldGroebnerResult {};
struct PyODE {};
struct PyDAE {};
struct PyDaeIndexReduction {};
struct PySensitivitySystem {};
struct PyOdeTrajectory {};
struct PyHybridODE {};
struct PyEvent {};
struct PyAcausalSystem {};
struct PyComponent {};
struct PyPort {};
struct PyZeilbergerCertificate {};
struct PyQZeilbergerCertificate {};
struct PyQRootOfUnitySpecialization {};
struct PyTelescoping2dCertificate {};
struct PyTelescopingMdCertificate {};
struct PyRecurrenceAsymptotics {};
struct PyModularRecurrence {};
struct PyModularEvaluation {};
struct PyPositivityCertificate {};
struct PyDistribution {};

}  // namespace vantorel::py
