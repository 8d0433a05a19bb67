#pragma once
// State the binding layer keeps per operating-system thread, beside the
// engines: the hypotheses the latest call of each family had to assume, the
// budget frames and the assumption scopes opened from Python.
//
// Each thread sees only its own state. It is created empty on first use and
// dropped when the thread ends; Python references it holds are then released
// through the deferred path (call.hpp), since a thread that ends does not
// hold the interpreter lock.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/error.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// One list per family of operations that assumes hypotheses.
enum class SideConditions : unsigned char { Solve, Apart, Prob, Transform, MatrixExp, MatrixInverse };

// Makes `texts` the whole list of the family, dropping what it held.
void store_side_conditions(SideConditions family, std::vector<std::string> texts);
void clear_side_conditions(SideConditions family);
// Adds one text at the end of the family's list.
void append_side_condition(SideConditions family, std::string text);
// A new Python list of str with a copy of the family's list (reading does
// not clear it).
PyResult side_conditions_to_pylist(SideConditions family);

// Counts one more budget frame opened from Python; false when the thread's
// state is being torn down (the caller then pops the core frame it pushed
// and stops the call as an internal error).
bool budget_stack_push();
// Uncounts one; false when none is counted.
bool budget_stack_pop();
std::size_t budget_stack_depth();

// Keeps `assumptions` (an Assumptions object) on this thread's scope list;
// false when the thread's state is being torn down (nothing is kept).
bool assumptions_stack_push(Ref assumptions);
// The innermost scope's object, taken off the list; empty when there is none.
Ref assumptions_stack_pop();
std::size_t assumptions_stack_depth();

// The context frames the Python layer has opened and not yet closed, all
// threads together (it notes each `with` block of vantorel.context at its
// start and end). Closing saturates at zero: an unbalanced close must not
// wrap the count into a permanently non-zero state.
void note_context_frame_opened();
void note_context_frame_closed();
// Read with acquire ordering.
std::uint64_t active_context_frames();

}  // namespace vantorel::py
