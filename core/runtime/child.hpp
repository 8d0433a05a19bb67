#pragma once
// Library calls nothing can interrupt, made stoppable by running them in a
// forked child process.
//
// The child runs the job and writes its answer text back through a pipe,
// then leaves with _exit; the caller polls its budget and the cancellation
// flag meanwhile, and on a stop kills and reaps the child, so nothing keeps
// running and abandoned work never touches the caller's memory. Under a
// memory limit the child's counted exact-arithmetic bytes are held to what
// the limit still allows (an allocation past it ends the child), with its
// resident growth as a backstop for what the count does not see; either
// comes back as the memory stop.
//
// The job must only compute (no locks another thread might hold at the
// fork, no Python): a library call on data it was handed.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/budget/budget.hpp"

namespace vantorel::runtime {

// The job's text; nothing when the child failed without an answer; or the
// budget stop. A child killed from outside (by a signal) counts as a
// cancellation of the call. When no child can be started the job runs in
// place.
std::expected<std::optional<std::string>, BudgetExceeded> run_in_child(const std::function<std::string()>& job);

// Resident bytes of a process (the second field of its statm); 0 when they
// cannot be read.
std::uint64_t resident_bytes(int pid);

}  // namespace vantorel::runtime
