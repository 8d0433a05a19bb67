#pragma once
// What this build of the module contains, and the three module functions
// that report it.
#include <Python.h>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

enum class Feature : unsigned char { Egraph, Groebner, Jit, Llvm, LlvmJit, Orc, Parallel, Cuda };

// Whether the feature is compiled into this module (the table in
// module_info.cpp; a feature's key turns True when its engine lands).
bool feature_built(Feature f);

PyArgsFn py_version, py_jit_is_available, py__build_features;

// Copies of this thread's side-condition lists (frame/thread_state.hpp).
PyArgsFn py_solve_side_conditions, py_apart_side_conditions, py_prob_side_conditions,
    py_transform_side_conditions, py_matrix_exp_side_conditions, py_matrix_inverse_side_conditions;

}  // namespace vantorel::py
