#pragma once
// Polynomials handed back from a child process as text, for FLINT calls that
// cannot be interrupted in place (internal to the poly module).
#include <expected>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/multipoly.hpp"
#include "core/runtime/child.hpp"

namespace vantorel::poly::child {

// "count (coefficient-in-hex exponent-count exponent…)…"
void write_terms(std::string& out, const MultiPoly& p);
std::optional<MultiPoly> read_terms(std::istringstream& in, const IdList& vars);

// `job`'s text read back by `read`, from a child process; a stop is parked
// in the budget's trip slot and answers Stopped, a child that ended without
// an answer FlintFailure.
template <class T, class Read>
std::expected<T, FactorError> in_child(const std::function<std::string()>& job, Read read) {
  auto run = runtime::run_in_child(job);
  if (!run) {
    budget::store_trip(run.error());
    return std::unexpected(FactorError::Stopped);
  }
  if (!*run) return std::unexpected(FactorError::FlintFailure);
  std::istringstream in(**run);
  std::optional<T> out = read(in);
  if (!out) return std::unexpected(FactorError::FlintFailure);
  return std::move(*out);
}

}  // namespace vantorel::poly::child
