/*
 * Implements the functions behind the Python context layer: pushing and popping budgets and
 * assumption scopes, counting open context frames, and reading or setting budget and cancellation
 * state. A budget is recorded twice, in the budget module and in this thread's state, and the two
 * must rise and fall together. Pushes and pops therefore have to be paired by the caller.
 */
#include "context/context.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>

#include "assumptions/assumptions.hpp"
#include "convert/arguments.hpp"
#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/common/panic.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"

namespace vantorel::py {
namespace {

PyResult bool_to_py(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

// 36,500 days: the longest wall-clock limit; longer ones mean "forever" in practice.
constexpr double kMaxWallSeconds = 3.1536e9;

// Splits milliseconds into whole seconds and nanoseconds: 1500.25 ms gives 1 s and 500,250,000 ns.
// The clamp comes first, so the casts to int64 stay in range.
budget::Duration wall_duration(double wall_ms) {
  const double seconds = std::min(wall_ms / 1000.0, kMaxWallSeconds);
  double whole = std::floor(seconds);
  double nanos = std::nearbyint((seconds - whole) * 1e9);
  // Rounding can reach a full second: 1999.9999999 ms leaves a fraction that rounds to 1e9 ns,
  // which is carried to give 2 s and 0 ns.
  if (nanos >= 1e9) {
    whole += 1;
    nanos -= 1e9;
  }
  return std::chrono::seconds(static_cast<std::int64_t>(whole)) +
         std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

}  // namespace

PyResult py_push_budget(PyObject*, const Args& args) {
  std::optional<double> wall_ms;
  if (!args.is_none(0)) {
    const double v = PyFloat_AsDouble(args[0]);
    // -1.0 is both a legal value and the error signal, so only a pending exception marks a
    // failure; a real -1 is refused by the range check below.
    if (v == -1.0 && PyErr_Occurred()) return fail(args.argument_error(0, PyErrValue::fetch()));
    wall_ms = v;
  }
  auto max_steps = optional_u64_arg(args, 1);
  if (!max_steps) return fail(std::move(max_steps.error()));
  auto seed = optional_u64_arg(args, 2);
  if (!seed) return fail(std::move(seed.error()));
  auto max_bytes = optional_u64_arg(args, 3);
  if (!max_bytes) return fail(std::move(max_bytes.error()));

  budget::Budget b;
  if (wall_ms) {
    // NaN and infinity are refused, whereas a huge finite value is accepted and clamped. Zero is
    // allowed.
    if (!std::isfinite(*wall_ms) || *wall_ms < 0) {
      return fail(value_error("wall_ms must be a finite, non-negative number of milliseconds"));
    }
    b.wall = wall_duration(*wall_ms);
  }
  b.max_steps = *max_steps;
  b.seed = *seed;
  b.max_bytes = *max_bytes;
  // Reached only once every argument is valid, so a refused call leaves no budget behind.
  budget::push_budget(b);
  if (!budget_stack_push()) {
    // Undoes the push above, so the two records keep the same depth.
    budget::pop_budget();
    panic("push_budget: this thread's state is being torn down");
  }
  return none();
}

PyResult py_pop_budget(PyObject*, const Args&) {
  // Asked first, so an unmatched pop raises RuntimeError and leaves the budget module untouched.
  if (!budget_stack_pop()) {
    return fail(runtime_error("pop_budget() called with no active budget on this thread"));
  }
  budget::pop_budget();
  return none();
}

PyResult py_is_budget_active(PyObject*, const Args&) { return bool_to_py(budget::is_budget_active()); }

PyResult py_budget_seed(PyObject*, const Args&) {
  const auto seed = budget::budget_seed();
  // Tests for a missing seed, not for zero: a seed of 0 is returned as 0.
  if (!seed) return none();
  return checked(PyLong_FromUnsignedLongLong(*seed));
}

PyResult py_budget_bytes_used(PyObject*, const Args&) {
  return checked(PyLong_FromUnsignedLongLong(budget::bytes_used()));
}

PyResult py_gmp_live_bytes(PyObject*, const Args&) {
  return checked(PyLong_FromUnsignedLongLong(memory::gmp_live_bytes()));
}

PyResult py_request_cancel(PyObject*, const Args&) {
  budget::request_cancel();
  return none();
}

PyResult py_clear_cancel(PyObject*, const Args&) {
  budget::clear_cancel();
  return none();
}

PyResult py_is_cancelled(PyObject*, const Args&) { return bool_to_py(budget::is_cancelled()); }

PyResult py_push_assumptions(PyObject*, const Args& args) { return push_assumption_scope(args[0], args, 0); }

PyResult py_pop_assumptions(PyObject*, const Args&) { return pop_assumption_scope(); }

PyResult py__note_context_push(PyObject*, const Args&) {
  note_context_frame_opened();
  return none();
}

PyResult py__note_context_pop(PyObject*, const Args&) {
  note_context_frame_closed();
  return none();
}

}  // namespace vantorel::py
