#pragma once
// The classes of the module table whose type-object machinery (dealloc,
// constructor entry, member tables) is compiled once, in
// class_instances.cpp, instead of again in the table's unit: that keeps
// module_table.cpp, which every new function row touches, quick to compile.
// A class missing here still works (the table then compiles its machinery
// itself); add new classes to keep the table fast.
#define VANTOREL_BINDING_CLASSES(X) \
  X(PyEgraphConfig) \
  X(PyParallelRischResult) \
  X(PyAsymptoticReport) \
  X(PyPuiseuxExpansion) \
  X(PyCoordinates) \
  X(PyQuaternion) \
  X(PyZeilbergerCertificate) \
  X(PyQZeilbergerCertificate) \
  X(PyQRootOfUnitySpecialization) \
  X(PyTelescoping2dCertificate) \
  X(PyTelescopingMdCertificate) \
  X(PyModularRecurrence) \
  X(PyModularEvaluation) \
  X(PyRecurrenceAsymptotics) \
  X(PyDistribution) \
  X(PyFps) \
  X(PyDomain) \
  X(PyExprPool) \
  X(PyExpr) \
  X(PyEvaluationResult) \
  X(PyAssumptions) \
  X(PyDerivedResult) \
  X(PySeries) \
  X(PyUniPoly) \
  X(PyMultiPoly) \
  X(PyUniPolyFactorization) \
  X(PyMultiPolyFactorization) \
  X(PyUniPolyFactorModP) \
  X(PyRationalFunction) \
  X(PyRewriteRule) \
  X(PyMatrix) \
  X(PyODE) \
  X(PyOdeTrajectory) \
  X(PyDAE) \
  X(PyPort) \
  X(PyComponent) \
  X(PyAcausalSystem) \
  X(PySensitivitySystem) \
  X(PyEvent) \
  X(PyHybridODE) \
  X(PyCompiledFn) \
  X(PyCompileCache) \
  X(PyArbBall) \
  X(PyPrimitiveRegistry) \
  X(PyEnclosure) \
  X(PyBoundsSupport) \
  X(PyPositivityCertificate) \
  X(PyGbPoly) \
  X(PyGroebnerBasis) \
  X(PyParametricGbPoly) \
  X(PyParametricGroebnerBasis) \
  X(PyRosenfeldGroebnerResult) \
  X(PyParametricRosenfeldGroebnerResult) \
  X(PyDaeIndexReduction) \
  X(PyPrimaryComponent) \
  X(PyRegularChain) \
  X(PyCertifiedSolution) \
  X(PyDiophantineSolution) \
  X(PyRootInterval) \
  X(PyMultiPolyFp) \
  X(PyDirichletChi)

// Explicit instantiation of the machinery of class T: `extern template` in
// the table, the definitions in class_instances.cpp.
#define VANTOREL_CLASS_MACHINERY(prefix, T)                                         \
  prefix void detail::dealloc_entry<T>(PyObject*);                                  \
  prefix PyObject* detail::new_entry<T>(PyTypeObject*, PyObject*, PyObject*);        \
  prefix void detail::build_members<T>(TypeBuild&);
