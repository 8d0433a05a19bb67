#pragma once
// The independent check of a closed-form e^A, and the per-thread slots the
// matrix exponential leaves for the Python layer.
//
// check() evaluates A and the candidate K in complex doubles with the free
// symbols (sorted by their printed forms) bound to three fixed sample sets,
// computes e^A by scaling and squaring with 20 Taylor terms, and compares
// entry by entry with a tolerance of 1e-7 relative to the larger norm. A
// difference is rechecked with e^A enclosed in complex balls (the Taylor
// tail bounded) at 128 to 1024 bits, since the doubles cancel digits for
// large entries: K is refused when an entry is certainly outside the
// tolerance, or when no precision decides. Sets that cannot be evaluated,
// or whose norm or series is not finite or would need more than 60
// squarings, are skipped rather than refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/eval/eval.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {

// kind 1: the gate found a disagreement; kind 0: the eigenvalues the
// expansion rests on could not be evaluated at any sample.
struct ExpGateReport {
  std::string message;
  std::uint8_t kind = 1;
};

struct ExpGateOutcome {
  enum class Kind : std::uint8_t { Compared, Mismatch } kind = Kind::Compared;
  std::size_t compared = 0;  // Compared: sample sets compared (0: none could be)
  std::string message;       // Mismatch
};

namespace exp_gate {

using C64Rows = std::vector<std::vector<eval::Complex>>;

ExpGateOutcome check(const Matrix& a, const Matrix& k, ExprPool& pool);
// Every entry by eval_complex; nothing when one fails or is not finite.
std::optional<C64Rows> eval_matrix_c64(const Matrix& m, const ExprPool& pool, const eval::ComplexBindings& bindings);
C64Rows mat_mul_c64(const C64Rows& x, const C64Rows& y);

// Empties the report and the side-condition list of this thread.
void reset_report();
// Empties the zero-test refusal slot, then leaves the report.
void store_report(std::uint8_t kind, std::string message);
std::optional<ExpGateReport> take_report();
void store_side_conditions(IdList gaps);
IdList take_side_conditions();

}  // namespace exp_gate
}  // namespace vantorel
