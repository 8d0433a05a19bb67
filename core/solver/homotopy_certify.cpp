// Turning real endpoints into records: real Newton polishing, the Smale
// alpha estimate and one ball per coordinate.
#include <algorithm>
#include <cmath>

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
        // alpha test then judges; elsewhere the refinement has failed.
        if (max_abs(*delta) <= 1e-10 * (1.0 + max_abs(x))) return x;
        return std::nullopt;
      }
    }
  }
  return x;
}

CertifiedSolution certify_point(const System& sys, const std::vector<CompiledPoly>& second,
                                std::vector<double> x, std::uint32_t prec_bits) {
  const std::size_t n = sys.n;
  CertifiedSolution out;
  std::vector<double> fx = sys.eval_real(x);
  out.max_residual = max_abs(fx);
  const std::vector<double> jac = sys.real_jacobian(x);
  for (double& v : fx) v = -v;
  double rho = 1e-6;
  if (auto delta = solve_real_linear(jac, std::move(fx))) {
    const double beta = max_abs(*delta);
    double inv_norm = 0;
    bool singular = false;
    for (std::size_t k = 0; k < n && !singular; ++k) {
      std::vector<double> e(n, 0.0);
      e[k] = 1.0;
      auto y = solve_real_linear(jac, std::move(e));
      if (!y) {
        singular = true;
        break;
      }
      double s = 0;
      for (double v : *y) s += std::fabs(v);
      if (!std::isnan(s) && s > inv_norm) inv_norm = s;
    }
    if (!singular) {
      std::vector<Complex> z(n);
      for (std::size_t i = 0; i < n; ++i) z[i] = {x[i], 0.0};
      double m = 0;
      for (const CompiledPoly& p : second) {
        const Complex v = p.eval(z);
        for (double part : {std::fabs(v.re), std::fabs(v.im)})
          if (!std::isnan(part) && part > m) m = part;
      }
      const double alpha = beta * std::max(std::sqrt(static_cast<double>(n)), 1.0) * inv_norm * m;
      out.smale_alpha = alpha;
      out.smale_certified = alpha < 0.125;
      // Under the alpha test the root lies within 2β of the point: the
      // radius covers that distance, with 1e-12 as a floor for rounding.
      if (out.smale_certified) rho = std::max(2 * beta, 1e-12);
    }
  }
  out.enclosures.reserve(n);
  for (double xi : x) out.enclosures.push_back(ArbBall::new_(xi, std::fabs(rho), prec_bits));
  out.coordinates = std::move(x);
  return out;
}

}  // namespace vantorel::solver::homotopy
