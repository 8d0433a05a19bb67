#include "module_info.hpp"

#include "frame/thread_state.hpp"

namespace vantorel::py {
namespace {

struct FeatureRow {
  Feature feature;
  const char* key;
  bool built;
};

// The features a caller can reach, in the order _build_features() lists
// them. "llvm" is the native code generator (LLVM), "orc" its just-in-time
// backend (ORC); "jit" and "llvm_jit" are the compile_expr route through
// them. Set `built` to true in the change that makes the feature reachable.
constexpr FeatureRow kFeatures[] = {
    {Feature::Egraph, "egraph", true},      {Feature::Groebner, "groebner", false},
    {Feature::Jit, "jit", true},            {Feature::Llvm, "llvm", true},
    {Feature::LlvmJit, "llvm_jit", true},   {Feature::Orc, "orc", true},
    {Feature::Parallel, "parallel", true},  {Feature::Cuda, "cuda", false},
};

}  // namespace

bool feature_built(Feature f) {
  for (const FeatureRow& row : kFeatures) {
    if (row.feature == f) return row.built;
  }
  return false;
}

PyResult py_version(PyObject*, const Args&) { return checked(PyUnicode_FromString("3.11.0")); }

PyResult py_jit_is_available(PyObject*, const Args&) {
  return Ref::borrow(feature_built(Feature::Jit) ? Py_True : Py_False);
}

PyResult py__build_features(PyObject*, const Args&) {
  PyResult dict = checked(PyDict_New());
  if (!dict) return dict;
  for (const FeatureRow& row : kFeatures) {
    if (PyDict_SetItemString(dict->get(), row.key, row.built ? Py_True : Py_False) < 0) {
      return fail_pending();
    }
  }
  return dict;
}

PyResult py_solve_side_conditions(PyObject*, const Args&) {
  return side_conditions_to_pylist(SideConditions::Solve);
}
PyResult py_apart_side_conditions(PyObject*, const Args&) {
  return side_conditions_to_pylist(SideConditions::Apart);
}
PyResult py_prob_side_conditions(PyObject*, const Args&) {
  return side_conditions_to_pylist(SideConditions::Prob);
}
PyResult py_transform_side_conditions(PyObject*, const Args&) {
  return side_conditions_to_pylist(SideConditions::Transform);
}
PyResult py_matrix_exp_side_conditions(PyObject*, const Args&) {
  return side_conditions_to_pylist(SideConditions::MatrixExp);
}
PyResult py_matrix_inverse_side_conditions(PyObject*, const Args&) {
  return side_conditions_to_pylist(SideConditions::MatrixInverse);
}

}  // namespace vantorel::py
