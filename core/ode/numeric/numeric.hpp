#pragma once
// Numeric integration of an explicit first-order system dy/dt = f(t, y) in
// double precision: the classical fixed-step Runge–Kutta method (rk4) and
// the adaptive Dormand–Prince 5(4) pair (rk45), with the double evaluator of
// the right-hand sides they share.
//
// The right-hand sides are read once into a flat program (every distinct
// node evaluated once per call, in the order a recursive walk would combine
// them), so a step costs arithmetic, not expression walks; the values are
// those of eval_f64 bit for bit.
//
// Every call checks its options before it starts (a NaN or inverted step
// bound would make the step control undefined), charges the budget once per
// step attempt, and on any failure returns the reason and no trajectory: a
// budget stop is that stop, never a shortened result.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"
#include "core/ode/ode.hpp"

namespace vantorel::numeric {

namespace integration_error {
struct IcLengthMismatch {
  std::size_t given, expected;
  auto fields() const { return std::tuple(given, expected); }
  bool operator==(const IcLengthMismatch&) const = default;
};
}  // namespace integration_error

#define VANTOREL_ERROR_TYPE OdeIntegrationError
#define VANTOREL_ERROR_ROWS "core/common/errors_ode_integration.def"
#define VANTOREL_ERROR_NS integration_error
#define VANTOREL_ERROR_FAMILY OdeIntegration
#include "core/common/error_family_type.inc"
};

// An option the integrator cannot run with; `text` names the option and the
// value ("h_min must not exceed h_max …"). Checked before any work.
struct InvalidOption {
  std::string text;
  bool operator==(const InvalidOption&) const = default;
};

// Why an integration returned no trajectory.
using IntegrationFailure = std::variant<OdeIntegrationError, BudgetExceeded, InvalidOption>;

// Every accepted point: t[0] = t_start and y0, then one entry per accepted
// step. States are stored row by row (dim values per time point).
struct OdeTrajectory {
  std::vector<double> t;
  std::vector<double> y;
  std::size_t dim = 0;
  // rk45 only: steps accepted although their error estimate exceeded the
  // tolerance, because they were already at most 2·h_min. `at`, `step` and
  // `error` describe the first such step (its start, size and error estimate
  // in units of the tolerance), `count` how many there were and `worst_error`
  // / `worst_at` the largest estimate among them. None when every accepted
  // step met the tolerance.
  struct ToleranceMiss {
    double at = 0;
    double step = 0;
    double error = 0;
    std::uint64_t count = 0;
    double worst_error = 0;
    double worst_at = 0;
  };
  std::optional<ToleranceMiss> tolerance_missed;
  // Evaluations of the whole vector field: four per rk4 step, seven per
  // rk45 attempt, accepted or not.
  std::uint64_t evaluations = 0;

  std::size_t size() const { return t.size(); }
  std::span<const double> state(std::size_t i) const { return {y.data() + i * dim, dim}; }
};

struct Rk4Options {
  double h = 0.01;
  std::uint64_t max_steps = 1'000'000;
};

struct Rk45Options {
  double h_init = 0.01;
  double h_min = 1e-12;
  double h_max = 1.0;
  double rtol = 1e-6;
  double atol = 1e-9;
  std::uint64_t max_steps = 1'000'000;  // accepted steps, and attempts with a non-finite error estimate
};

// The refusal of an option set, or none: rk4 needs h > 0 (not NaN); rk45
// needs finite h_min ≤ h_max, h_init not NaN, rtol and atol ≥ 0 (not NaN).
std::optional<InvalidOption> check_options(const Rk4Options& options);
std::optional<InvalidOption> check_options(const Rk45Options& options);

using IntegrationResult = std::expected<OdeTrajectory, IntegrationFailure>;

// Both integrators refuse, before any step, a system without states, a y0 of
// another length, an interval that is not t_start < t_end, and a state
// variable listed twice (RepeatedState), in that order; then a y0 entry that
// is NaN or infinite (InvalidOption).
//
// Steps of min(h, t_end − t) until t_end; fails with MaxStepsExceeded when
// max_steps steps end short of it.
IntegrationResult rk4(const ode::ODE& ode, std::span<const double> y0, const Rk4Options& options,
                      const ExprPool& pool, double t_start, double t_end);
// Dormand–Prince 5(4), seven evaluations per attempt, the fifth-order
// solution propagated; a step is accepted when its RMS error is at most 1 or
// it is at most 2·h_min. An attempt whose error estimate is not a finite
// number (a zero scale meeting a zero error) is rejected with the step
// halved and counts toward max_steps, so the call always ends.
IntegrationResult rk45(const ode::ODE& ode, std::span<const double> y0, const Rk45Options& options,
                       const ExprPool& pool, double t_start, double t_end);

// ---- the double evaluator ---------------------------------------------------------
using Bindings = std::unordered_map<ExprId, double>;

// The double value of expr with the given symbol values: integers and the
// parts of rationals truncated toward zero (a rational with a part beyond
// the double range as a whole), Add and Mul folded from 0 and 1
// in stored order, Pow by the host pow, and the functions sin cos tan exp
// ln log sqrt abs sinh cosh tanh asin acos atan sign signum (exactly one
// argument) and atan2 (exactly two). An unbound symbol, another function, a
// function with another number of arguments or any other kind of node gives
// no value.
std::optional<double> eval_f64(ExprId expr, const Bindings& bindings, const ExprPool& pool);

// The right-hand sides at (t, y), the time variable bound first and the
// states after it. UnknownSymbol (the whole right-hand side displayed) for
// one without a value; NonFinite "f(t) = v" for a NaN or infinite value.
std::expected<std::vector<double>, OdeIntegrationError> eval_rhs(const ode::ODE& ode, std::span<const double> y,
                                                                  const ExprPool& pool, double t);

// x in positional decimal notation with the fewest digits that read back
// to x ("0", "0.001", "-inf", "NaN"); never an exponent.
std::string positional(double x);

// max(start, |z| for z in first, then second), a NaN modulus ignored.
double max_modulus(std::span<const std::pair<double, double>> first, std::span<const std::pair<double, double>> second,
                   double start);

}  // namespace vantorel::numeric
