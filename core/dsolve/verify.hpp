#pragma once
// The substitution gate every closed-form ODE answer passes before it is
// returned, and the floating-point evaluators it samples with.
//
// The candidate is substituted into the equation; a residual that simplifies
// to the literal zero is proved. Otherwise the residual is sampled in double
// precision at fixed points, with fixed values for the integration constants
// and fixed value sets for free parameters (complex arithmetic when
// parameters or the imaginary unit occur, real arithmetic as the fallback
// opinion; real arithmetic otherwise). A point where the residual is not
// finite is probed: when the equation itself is singular there the sample is
// skipped, when the candidate blows up at a regular point it is refused. The
// answer tells whether the residual was proved zero or only passed sampling,
// so that solvers attach kSampledNote to answers of the second kind.
#include <array>
#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/dsolve/dsolve.hpp"

namespace vantorel::dsolve::verify {

using RealAssignment = std::unordered_map<ExprId, double>;

// The fixed sample tables of the gates: the points of the independent
// variable, the values of the integration constants (the i-th constant takes
// entry i mod 5 of a set) and the value sets of free parameters (assigned by
// parameter_values from 0).
inline constexpr std::array<double, 5> kXPoints{0.11, 0.27, 0.43, 0.61, 0.79};
inline constexpr std::array<std::array<double, 5>, 3> kConstantSets{{
    {5.7, 4.3, 6.4, 5.1, 4.9}, {8.5, 7.8, 6.6, 9.2, 7.1}, {12.3, 10.0, 11.7, 10.5, 9.4}}};
inline constexpr std::array<std::array<double, 5>, 6> kParameterSets{{{1.7, 0.6, 2.3, 1.1, 0.4},
                                                                      {0.37, 1.9, 0.83, 2.7, 1.3},
                                                                      {2.9, 0.45, 1.15, 0.71, 3.3},
                                                                      {-1.3, 0.9, -2.1, 1.6, -0.55},
                                                                      {0.62, -1.45, 2.05, -0.78, 1.1},
                                                                      {-2.4, -0.83, -1.35, -3.1, -0.6}}};
using ComplexAssignment = std::unordered_map<ExprId, std::complex<double>>;

// Double-precision values; none when the expression holds something the
// evaluator does not handle (an unassigned symbol, another function, a
// Piecewise, ...). Values may be infinite or NaN.
std::optional<double> eval_f64(ExprId e, const RealAssignment& at, const ExprPool& pool);
std::optional<std::complex<double>> eval_c64(ExprId e, const ComplexAssignment& at, const ExprPool& pool);
// The principal branch W0 of w·e^w = x in double precision: the lambert_w
// primitive's kernel.
std::optional<double> lambert_w0(double x);

// The values the sampler gives free parameters: the i-th parameter takes
// values[(start + i) mod n], n the number of values (at least 1).
RealAssignment parameter_values(const IdList& params, std::size_t start, std::span<const double> values);

struct SamplingOutcome {
  unsigned agreeing = 0, disagreeing = 0, blowups = 0, skipped_singular = 0, skipped_unknown = 0;
  bool unknown_construct = false;
  std::string display() const;
};

struct ParametricOutcome {
  unsigned sets_agreeing = 0, sets_unresolved = 0;
  SamplingOutcome samples;
  std::string display() const;
};

enum class Verdict : std::uint8_t {
  Proved,   // the residual simplified to the literal zero
  Sampled,  // the residual passed the sampling criteria only
};

inline constexpr std::string_view kSampledNote =
    "numerically_consistent: the residual was checked by sampling, not proved zero";

// The candidate y(x) against the equation: the Differentiation error of a
// derivative unchanged, or VerificationFailed with the residual texts. A
// budget stop met while sampling is parked in the budget's trip slot and
// reported as VerificationFailed with its text.
Result<Verdict> verify_solution(const ScalarOde& ode, ExprId candidate, const IdList& constants, ExprPool& pool);
// An implicit answer G(x, y) = 0 of a first-order equation, through its
// slope field −Gx/Gy.
Result<Verdict> verify_implicit(const ScalarOde& ode, ExprId relation, const IdList& constants, ExprPool& pool);

}  // namespace vantorel::dsolve::verify
