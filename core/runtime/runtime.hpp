#pragma once
// The runtime: the platform services every engine shares, below all of them.
//
// - task_arena.hpp: the one work-stealing task pool (its size from
//   VANTOREL_THREADS, read once) in which all parallel work runs: the
//   simplifier's parallel schedules and the compiled functions' parallel
//   batches.
// - stack.hpp: deep recursion on stack segments (a guarded node step moves to
//   a thread with a large stack when the current one runs low).
// - stop.hpp: the stop checks of long runs (cancellation flag, budget steps
//   and deadline of the run's owner).
// - host_math.hpp: the rules of sign, round and atanh that the double kernels
//   of compiled code and the interpreter share.
#include "core/runtime/host_math.hpp"
#include "core/runtime/stack.hpp"
#include "core/runtime/stop.hpp"
#include "core/runtime/task_arena.hpp"
