/*
 * Describes the options class to the binder through static members and declares the functions
 * behind it. PyEgraphConfig holds the core options by value, while its constexpr members name the
 * constructor, the property getters and the class traits.
 */
#pragma once
// The e-graph route from Python: the immutable options class EgraphConfig
// and the functions simplify_egraph (default options) and
// simplify_egraph_with (the options of an EgraphConfig).
#include <Python.h>

#include "core/egraph/route.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

// PyConstructFn and PyUnaryFn are function types, so these lines declare functions, not pointers.
// They must precede the struct, whose constexpr members take their addresses.
PyConstructFn py_egraph_config_new;
PyUnaryFn py_egraph_config_shrink_iters, py_egraph_config_explore_iters,
    py_egraph_config_const_fold_iters, py_egraph_config_node_limit, py_egraph_config_iter_limit,
    py_egraph_config_include_trig_rules, py_egraph_config_include_log_exp_rules,
    py_egraph_config_disjoint_schedule;

struct PyEgraphConfig {
  EgraphConfig config;

  // The options are read through a plain pointer while the interpreter lock is released, which
  // relies on nobody changing them during a run.
  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr ConstructImpl kConstruct = &py_egraph_config_new;
  // Each row gives the Python name, the getter and the docstring. A new option needs a row here, a
  // getter, and an argument in py_egraph_config_new.
  static constexpr PropertyRow kProperties[] = {
      {"shrink_iters", &py_egraph_config_shrink_iters,
       "Iterations of every run of a shrinking rule set (int)."},
      {"explore_iters", &py_egraph_config_explore_iters,
       "Iterations of the run of each exploring rule set (int)."},
      {"const_fold_iters", &py_egraph_config_const_fold_iters,
       "Iterations of each run of the constant-folding rule set (int)."},
      {"node_limit", &py_egraph_config_node_limit,
       "Inputs with more distinct nodes than this are returned unchanged; None for no limit."},
      {"iter_limit", &py_egraph_config_iter_limit,
       "Cap on the engine's total iterations; None for no cap."},
      {"include_trig_rules", &py_egraph_config_include_trig_rules,
       "Whether the trigonometric identities are among the exploring rules (bool)."},
      {"include_log_exp_rules", &py_egraph_config_include_log_exp_rules,
       "Whether the disjoint schedule runs the logarithm/exponential rule set (bool)."},
      {"disjoint_schedule", &py_egraph_config_disjoint_schedule,
       "Whether rule sets are split by root symbol instead of one shrinking and one "
       "exploring set (bool)."},
  };
};

// simplify_egraph(expr) -> DerivedResult with the default options.
PyArgsFn py_simplify_egraph;
// simplify_egraph_with(expr, config) -> DerivedResult with config's options.
PyArgsFn py_simplify_egraph_with;

}  // namespace vantorel::py
