#pragma once
// Compiled numeric functions from Python: compile_expr, eval_expr, and the
// CompiledFn and CompileCache classes.
//
// Both classes are bound to the thread that created them; the engine
// function a CompiledFn holds is immutable and shared (two objects from one
// cache entry share it). Batch calls over buffers read their inputs where
// they lie (copying them only when the output overlaps one out of step) and
// release the interpreter lock for the evaluation alone.
#include <Python.h>

#include <memory>

#include "core/jit/cache.hpp"
#include "core/jit/compiled.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

PyArgsFn py_compile_expr, py_eval_expr;

PyUnaryFn py_compiled_n_inputs, py_compiled_repr;
PyTernaryFn py_compiled_call;
PyArgsFn py_compiled_call_batch_raw, py_compiled_call_batch_raw_par, py_compiled_call_batch_buffer,
    py_compiled_call_batch_buffer_par;

struct PyCompiledFn {
  std::shared_ptr<const jit::CompiledFn> fn;

  static constexpr ClassTraits kTraits{.thread_bound = true};
  static constexpr MethodRow kMethods[] = {
      {"call_batch_raw", "(inputs_flat, n_vars, n_points)", &py_compiled_call_batch_raw,
       "Evaluates `n_points` points given variable-major in the flat sequence `inputs_flat` "
       "(variable v of point i at index v * n_points + i); returns a list of floats. A batch "
       "computes the elementary functions with vector mathematics (within a few units in the "
       "last place), so a value may differ from the one-point call in its last bits; the serial "
       "and parallel batches give the same values."},
      {"call_batch_raw_par", "(inputs_flat, n_vars, n_points)", &py_compiled_call_batch_raw_par,
       "As `call_batch_raw`, spread over the task pool with the interpreter lock released."},
      {"call_batch_buffer", "(inputs, output)", &py_compiled_call_batch_buffer,
       "Evaluates one point per element of `output`, a writable float64 buffer; `inputs` holds "
       "one C-contiguous float64 buffer per input of that length (NumPy arrays, array('d'), "
       "memoryviews). Reads the inputs in place with the interpreter lock released, so a thread "
       "that writes into them meanwhile changes the points it writes; returns None."},
      {"call_batch_buffer_par", "(inputs, output)", &py_compiled_call_batch_buffer_par,
       "As `call_batch_buffer`, spread over the task pool."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"n_inputs", &py_compiled_n_inputs, "The number of inputs given at compile time."},
  };
  static constexpr SlotTable kSlots{.repr = &py_compiled_repr, .call = &py_compiled_call};
};

PyConstructFn py_cache_new;
PyArgsFn py_cache_compile, py_cache_contains, py_cache_clear, py_cache_stats;
PyUnaryFn py_cache_len, py_cache_is_empty, py_cache_repr;

struct PyCompileCache {
  jit::CompileCache cache;

  static constexpr ClassTraits kTraits{.thread_bound = true};
  static constexpr ConstructImpl kConstruct = &py_cache_new;
  static constexpr MethodRow kMethods[] = {
      {"compile", "(expr, inputs)", &py_cache_compile,
       "The CompiledFn of `expr` over the symbols `inputs`, compiled on the first request and "
       "shared by every repeated one."},
      {"clear", "()", &py_cache_clear,
       "Drops every entry; functions handed out stay valid and the counters keep their values."},
      {"contains", "(expr, inputs)", &py_cache_contains,
       "Whether (expr, inputs) is cached; counts neither a hit nor a compilation."},
      {"stats", "()", &py_cache_stats,
       "A dict of floats: len, compiles, hits and hit_rate (hits / (compiles + hits), 0.0 "
       "before any request)."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"len", &py_cache_len, "The number of (expr, inputs) pairs currently cached."},
      {"is_empty", &py_cache_is_empty, "True if the cache contains no entries."},
  };
  static constexpr SlotTable kSlots{.repr = &py_cache_repr};
};

}  // namespace vantorel::py
