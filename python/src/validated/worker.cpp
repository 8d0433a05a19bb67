#include "validated/worker.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <mpfr.h>

#include "core/budget/address_space.hpp"

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"

namespace vantorel::py {
namespace {

constexpr std::chrono::milliseconds kPollInterval{25};

// The worker's end, as the calling thread sees it.
struct Completion {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::exception_ptr failure;

  // Waits until the worker ends or `interval` passes; true when it ended.
  bool wait_for(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex);
    return done_cv.wait_for(lock, interval, [&] { return done; });
  }
};

}  // namespace

PyExpected<void> run_on_worker(const std::function<void()>& job) {
  Completion completion;
  budget::Handover handover = budget::hand_over();
  std::optional<PyErrValue> pending;
  bool cancel_set_here = false;
  auto body = [&] {
    std::exception_ptr failure;
    try {
      budget::Adopted adopted(handover);
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // MPFR keeps constant caches per thread; this thread ends with the call,
    // so they are freed here or lost.
    mpfr_free_cache();
    std::lock_guard lock(completion.mutex);
    completion.failure = failure;
    completion.done = true;
    completion.done_cv.notify_all();
  };
  {
    std::jthread worker;
    try {
      worker = std::jthread(body);
    } catch (const std::system_error&) {
      // No room for the thread's stack: a stop of this call, not a fault.
      budget::take_back(std::move(handover));
      return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, budget::address_space_stop())));
    }
    for (;;) {
      bool ended;
      {
        ReleaseGil unlocked;
        ended = completion.wait_for(kPollInterval);
      }
      if (ended) break;
      if (PyErr_CheckSignals() < 0) {
        pending.emplace(PyErrValue::fetch());
        if (!budget::is_cancelled()) {
          budget::request_cancel();
          cancel_set_here = true;
        }
        // Signals are polled only until the first exception; then the
        // worker is waited for without the lock.
        ReleaseGil unlocked;
        while (!completion.wait_for(kPollInterval)) {
        }
        break;
      }
    }
  }  // the worker is joined here
  budget::take_back(std::move(handover));
  if (cancel_set_here) budget::clear_cancel();
  if (completion.failure) return fail(PyErrValue::lazy(PyExc_RuntimeError, "the validated-bounds worker thread panicked"));
  if (pending) return fail(std::move(*pending));
  return {};
}

}  // namespace vantorel::py
