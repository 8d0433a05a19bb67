#pragma once
// Linear first-order systems y' = A·y + f(t) in closed form.
//
// Every right-hand side must be affine in the state with coefficients free of
// t. The spectrum of A is the diagonal of a triangular A, else the
// closed-form eigenvalues (any 2×2, or a numeric 3×3 and larger), confirmed
// numerically; e^{At} comes from Putzer's algorithm, whose divisions by an
// eigenvalue gap that is not settled become a side condition and a note
// instead of an assumption. A non-zero forcing adds e^{At}·∫ e^{−At}·f dt.
// The answer is returned only after its own gate (the residuals simplify to
// zero, or agree at the sampled points) accepted it.
//
// The coefficient extraction and the gate charge the budget; a stop is
// parked in the budget's trip slot and reported by its text.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/error_family.hpp"
#include "core/dsolve/dsolve.hpp"
#include "core/matrix/putzer.hpp"
#include "core/ode/ode.hpp"

namespace vantorel::dsolve {

#define VANTOREL_ERROR_TYPE DsolveSystemError
#define VANTOREL_ERROR_ROWS "core/common/errors_dsolve_system.def"
#define VANTOREL_ERROR_NS system_error
#define VANTOREL_ERROR_FAMILY DsolveSystem
#include "core/common/error_family_type.inc"
};

inline constexpr std::string_view kSystemMethod = "linear_system_putzer",
                                  kSystemForcedMethod = "linear_system_putzer_variation_of_parameters";

struct SystemSolution {
  IdList state_vars;
  IdList y_of_t;     // aligned with state_vars
  IdList constants;  // one per state
  std::vector<IdList> fundamental_matrix;  // the rows of e^{At}
  std::vector<SideCondition> side_conditions;
  std::vector<std::string> notes;
  std::string method;
};

using SystemResult = std::expected<SystemSolution, DsolveSystemError>;

// A fresh context around the caller's facts, dropped afterwards.
SystemResult dsolve_system_entry(const ode::ODE& system, std::span<const SideCondition> assumptions, ExprPool& pool,
                                 const Integrator& integrator);
SystemResult dsolve_system(const ode::ODE& system, DsolveContext& context, ExprPool& pool,
                           const Integrator& integrator);

// The gap a − b for Putzer's recurrence: none when a and b are one id or the
// gap is proved zero; a gap that is a non-zero number, or free of symbols and
// proved non-zero, silently; any other gap the facts do not settle is
// recorded as a side condition with the confluent-limit note.
std::optional<ExprId> eigen_gap_note(DsolveContext& context, ExprId a, ExprId b, ExprPool& pool);
// eigen_gap_note in the shape putzer::matrix_exp asks for.
putzer::GapCallback gap_callback(DsolveContext& context);

// The gate's sampling, for residuals that did not simplify to zero: the
// counts and the verdict of the acceptance criteria. `ys` and `dys` are y_i(t)
// and y_i'(t); `rhs` the right-hand sides in the state.
struct SystemSampling {
  unsigned agreeing = 0, disagreeing = 0, unresolved = 0, sets_agreeing = 0;
  bool accepted() const { return disagreeing == 0 && agreeing >= 12 && sets_agreeing >= 2; }
};
std::expected<SystemSampling, DsolveSystemError> sample_system(const ode::ODE& system, const IdList& ys,
                                                               const IdList& dys, const IdList& constants,
                                                               const IdList& residuals, ExprPool& pool);

}  // namespace vantorel::dsolve
