// Turning endpoints into records: real Newton polishing, the Smale alpha
// estimate, and one ball per coordinate — proved by the Krawczyk test
// (homotopy_ball.hpp) or, for a point no proof reached, an estimate.
#include <algorithm>
#include <cmath>

#include "core/solver/homotopy_ball.hpp"
#include "core/solver/homotopy_system.hpp"

namespace vantorel::solver::homotopy {

std::optional<std::vector<double>> newton_refine_real(const System& sys, std::vector<double> x,
                                                      std::size_t max_iters, double tol) {
  for (std::size_t it = 0; it < max_iters; ++it) {
    std::vector<double> fx = sys.eval_real(x);
    const double r = max_abs(fx);
    if (r < tol) return x;
    for (double& v : fx) v = -v;
    auto delta = solve_real_linear(sys.real_jacobian(x), std::move(fx));
    if (!delta) return std::nullopt;
    double lambda = 1.0;
    for (;;) {
      std::vector<double> trial = x;
      for (std::size_t i = 0; i < x.size(); ++i) trial[i] += lambda * (*delta)[i];
      if (max_abs(sys.eval_real(trial)) < r) {
        x = std::move(trial);
        break;
      }
      lambda /= 2;
      if (lambda < 1e-14) {
        // No step lowers the residual: at the rounding floor of F (large
        // coordinates keep |F| above the tolerance) the Newton step is
        // tiny and x is the solution to working precision, which the
        // ball test then judges; elsewhere the refinement has failed.
        if (max_abs(*delta) <= 1e-10 * (1.0 + max_abs(x))) return x;
        return std::nullopt;
      }
    }
  }
  return x;
}

namespace {

// The largest |f_i| as the record reports it: NaN when some f_i has no
// double value (x³ − 10⁴⁰⁰ at x ≈ 2·10¹³³ gives ∞ − ∞), never the maximum
// of the others, which would report 0 for a point that does not solve F.
double reported_residual(const std::vector<double>& fx) {
  for (double v : fx)
    if (std::isnan(v)) return v;
  return max_abs(fx);
}

struct AlphaEstimate {
  std::optional<double> alpha;  // absent when J is singular at the point
  double beta = 0;              // the Newton step's length
};

// α = β·max(√n, 1)·‖J⁻¹‖₁·M in doubles, M the largest second partial: a
// measure of how good the point is, not a proof.
AlphaEstimate alpha_estimate(const System& sys, const std::vector<CompiledPoly>& second, const std::vector<double>& x) {
  const std::size_t n = sys.n;
  AlphaEstimate out;
  std::vector<double> fx = sys.eval_real(x);
  const std::vector<double> jac = sys.real_jacobian(x);
  for (double& v : fx) v = -v;
  auto delta = solve_real_linear(jac, std::move(fx));
  if (!delta) return out;
  out.beta = max_abs(*delta);
  double inv_norm = 0;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> e(n, 0.0);
    e[k] = 1.0;
    auto y = solve_real_linear(jac, std::move(e));
    if (!y) return out;
    double s = 0;
    for (double v : *y) s += std::fabs(v);
    if (!std::isnan(s) && s > inv_norm) inv_norm = s;
  }
  std::vector<Complex> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = {x[i], 0.0};
  double m = 0;
  for (const CompiledPoly& p : second) {
    const Complex v = p.eval(z);
    for (double part : {std::fabs(v.re), std::fabs(v.im)})
      if (!std::isnan(part) && part > m) m = part;
  }
  out.alpha = out.beta * std::max(std::sqrt(static_cast<double>(n)), 1.0) * inv_norm * m;
  return out;
}

}  // namespace

CertifiedSolution proved_record(const System& sys, const std::vector<CompiledPoly>& second, const ProvedRoot& root,
                                std::uint32_t prec_bits) {
  CertifiedSolution out;
  for (const ArbBall& b : root.re) {
    out.coordinates.push_back(b.mid_f64());
    out.enclosures.push_back(at_precision(b, prec_bits));
  }
  out.max_residual = reported_residual(sys.eval_real(out.coordinates));
  out.smale_alpha = alpha_estimate(sys, second, out.coordinates).alpha;
  out.smale_certified = true;
  return out;
}

CertifiedSolution unproved_record(const System& sys, const std::vector<CompiledPoly>& second, std::vector<double> x,
                                  std::uint32_t prec_bits) {
  CertifiedSolution out;
  out.max_residual = reported_residual(sys.eval_real(x));
  const AlphaEstimate a = alpha_estimate(sys, second, x);
  out.smale_alpha = a.alpha;
  out.smale_certified = false;
  // No proof: the radius is an estimate of the distance to the root (twice
  // the Newton step, at least 1e-6 relative to the coordinate) and claims
  // nothing.
  for (double xi : x) {
    const double rho = std::max(2 * a.beta, 1e-6) * std::max(1.0, std::fabs(xi));
    out.enclosures.push_back(ArbBall::new_(xi, std::isfinite(rho) ? rho : 1e-6, prec_bits));
  }
  out.coordinates = std::move(x);
  return out;
}

}  // namespace vantorel::solver::homotopy
