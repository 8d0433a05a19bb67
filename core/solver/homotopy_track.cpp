// Path tracking: an Euler predictor along the tangent, a damped Newton
// corrector at the new t, the step halved on failure and grown on success;
// and the dense linear solves both use.
#include <algorithm>
#include <cmath>

#include "core/solver/homotopy_system.hpp"

namespace vantorel::solver::homotopy {

// Follows a zero of H(z, t) from a start point at t = 0 to t = 1. In track_path each pass solves
// for the tangent step, moves z along it and hands the prediction to correct, which runs Newton at
// the new t; z and t advance only when that succeeds, otherwise dt is halved. The two linear
// solvers take a row-major n × n matrix and a right-hand side by value and reduce the matrix to
// the identity, so b ends as the solution. They return nothing when a pivot is too small.
std::optional<std::vector<Complex>> solve_complex_linear(std::vector<Complex> a, std::vector<Complex> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = n;
    double best = 0;
    for (std::size_t i = k; i < n; ++i) {
      const double m = std::hypot(a[i * n + k].re, a[i * n + k].im);
      if (std::isnan(m)) continue;
      // The first modulus that is not NaN is taken even when it is 0, so p == n after the loop
      // means that the rest of the column is NaN.
      if (p == n || m > best) {
        p = i;
        best = m;
      }
    }
    if (p == n || best < 1e-18) return std::nullopt;
    if (p != k) {
      for (std::size_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
      std::swap(b[k], b[p]);
    }
    const Complex m = a[k * n + k];
    const double norm2 = m.re * m.re + m.im * m.im;
    // This bound is on the squared modulus and is the tighter one: a pivot of 1e-16 passes the
    // 1e-18 test above, but its square 1e-32 stops here.
    if (norm2 < 1e-30) return std::nullopt;
    const Complex conj{m.re, -m.im};
    auto divide = [&](Complex v) {
      const Complex w = v * conj;
      return Complex{w.re / norm2, w.im / norm2};
    };
    for (std::size_t j = k; j < n; ++j) a[k * n + j] = divide(a[k * n + j]);
    b[k] = divide(b[k]);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      // Copied first, because the pass with j = k overwrites this entry while the rest of the row
      // still needs the factor.
      const Complex c = a[i * n + k];
      if (!(std::fabs(c.re) >= 1e-30 || std::fabs(c.im) >= 1e-30)) continue;
      for (std::size_t j = k; j < n; ++j) a[i * n + j] = a[i * n + j] - c * a[k * n + j];
      b[i] = b[i] - c * b[k];
    }
  }
  return b;
}

std::optional<std::vector<double>> solve_real_linear(std::vector<double> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    double best = std::fabs(a[k * n + k]);
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i * n + k]) > best) {
        p = i;
        best = std::fabs(a[i * n + k]);
      }
    if (!(best >= 1e-18)) return std::nullopt;  // NaN pivots are singular too
    if (p != k) {
      for (std::size_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
      std::swap(b[k], b[p]);
    }
    // The divisor is a copy, since the first division turns the pivot itself into 1.
    const double m = a[k * n + k];
    for (std::size_t j = k; j < n; ++j) a[k * n + j] /= m;
    b[k] /= m;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double c = a[i * n + k];
      if (!(std::fabs(c) >= 1e-28)) continue;
      for (std::size_t j = k; j < n; ++j) a[i * n + j] -= c * a[k * n + j];
      b[i] -= c * b[k];
    }
  }
  return b;
}

namespace {

std::vector<Complex> axpy(const std::vector<Complex>& z, double lambda, const std::vector<Complex>& d) {
  std::vector<Complex> out(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) out[i] = z[i] + scale(lambda, d[i]);
  return out;
}

// A corrector that needs more than a few Newton steps has left the basin
// of its own path and may settle on a neighbour's: the step is then halved
// instead (with 48 iterations, dense 8×8 quadrics lost real roots so).
constexpr std::size_t kCorrectorIters = 3;

// Newton at fixed t from z; the corrected point or nothing.
std::optional<std::vector<Complex>> correct(const System& sys, std::vector<Complex> z, double t,
                                            const HomotopyOpts& opts) {
  for (std::size_t it = 0; it < std::min(opts.max_newton_iters, kCorrectorIters); ++it) {
    std::vector<Complex> h = sys.eval_homotopy(z, t);
    const double r = sys.residual(z, t);
    if (r < opts.corrector_tol) return z;
    for (Complex& c : h) c = {-c.re, -c.im};
    auto delta = solve_complex_linear(sys.homotopy_jacobian(z, t), std::move(h));
    if (!delta) return std::nullopt;
    double lambda = 1.0;
    for (;;) {
      std::vector<Complex> trial = axpy(z, lambda, *delta);
      const double r2 = sys.residual(trial, t);
      // A trial must lower the residual or already meet the tolerance, so a full Newton step that
      // overshoots is retried at half length.
      if (r2 < r || r2 < opts.corrector_tol) {
        z = std::move(trial);
        break;
      }
      lambda /= 2;
      // Starting from 1, the last length tried is 2^-39, about 1.8e-12; the next halving falls
      // below the limit.
      if (lambda < 1e-12) return std::nullopt;
    }
  }
  // The loop tests a point only before stepping from it, so the last iterate is judged here, with
  // a bound eight times looser.
  if (sys.residual(z, t) <= 8 * opts.corrector_tol) return z;
  return std::nullopt;
}

}  // namespace

std::expected<PathOutcome, BudgetExceeded> track_path(const System& sys, std::vector<Complex> z,
                                                      const HomotopyOpts& opts) {
  double t = 0, dt = opts.dt_initial;
  std::size_t steps = 0;
  for (;;) {
    if (steps > opts.max_tracker_steps)
      return PathOutcome{false, {}, HomotopyError(homotopy_error::TrackerFailed{kReasonStepCap})};
    if (auto st = budget::check_step(); !st) return std::unexpected(st.error());
    // Predictor; the Jacobian does not depend on dt, so only the step shrinks.
    const std::vector<Complex> jac = sys.homotopy_jacobian(z, t);
    const std::vector<Complex> v = sys.homotopy_dt(z);
    std::optional<std::vector<Complex>> delta;
    double t1 = 0;
    for (;;) {
      // The clamp makes the final step land on t = 1, and h below is the shortened step, so the
      // predictor matches the t1 given to the corrector.
      t1 = std::min(t + dt, 1.0);
      const double h = t1 - t;
      std::vector<Complex> rhs(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) rhs[i] = scale(-h, v[i]);
      delta = solve_complex_linear(jac, std::move(rhs));
      if (delta) break;
      dt /= 2;
      if (dt < opts.dt_min) return PathOutcome{false, {}, HomotopyError(homotopy_error::SingularJacobian{})};
    }
    auto corrected = correct(sys, axpy(z, 1.0, *delta), t1, opts);
    if (!corrected) {
      // z and t are unchanged, so the next pass predicts again from the same point with a shorter
      // step.
      dt /= 2;
      if (dt < opts.dt_min)
        return PathOutcome{false, {}, HomotopyError(homotopy_error::TrackerFailed{kReasonCorrector})};
    } else {
      z = std::move(*corrected);
      t = t1;
      // Recovery is slower than the cut: after one halving it takes five successes to return to
      // dt_initial, since 1.15^4 is about 1.75 and 1.15^5 about 2.01.
      dt = std::min(1.15 * dt, opts.dt_initial);
    }
    // Rejected corrections count towards the cap too, but halvings inside the predictor loop do
    // not.
    ++steps;
    if (t >= 0.999999999999999) return PathOutcome{true, std::move(z), std::nullopt};
  }
}

}  // namespace vantorel::solver::homotopy
