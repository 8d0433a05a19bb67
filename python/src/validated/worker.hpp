#pragma once
// How the validated-bounds functions run their engine: on a scoped worker
// thread, under the caller's budget frame, while the calling thread waits
// with the interpreter lock released and wakes at least every 25 ms to run
// Python's pending signal handlers.
//
// A handler that raises (KeyboardInterrupt, typically) has its exception
// recorded and sets the process-wide cancellation flag, which the engine
// polls once per search iteration; the call then ends with that exception.
// The flag is cleared afterwards only when this call set it, so a
// request_cancel() made before the call or by another thread during it
// stays. A C++ exception escaping the engine is carried out of the worker
// and becomes RuntimeError("the validated-bounds worker thread panicked").
#include <functional>

#include "frame/error.hpp"

namespace vantorel::py {

// Runs `job` on the worker. Success means `job` finished normally and no
// signal handler raised; the job's own result is where it stored it.
PyExpected<void> run_on_worker(const std::function<void()>& job);

}  // namespace vantorel::py
