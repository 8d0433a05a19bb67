// The entry of the numerical solver: checks and converts the system, bounds
// the work by the path budget, tracks every start path and certifies the
// real endpoints.
#include "core/solver/homotopy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/homotopy_system.hpp"

namespace vantorel::solver::homotopy {

std::string HomotopyError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, homotopy_error::Solver>)
          return e.inner.message();
        else if constexpr (std::is_same_v<T, homotopy_error::BezoutBudget>)
          return fmt::format("Bézout path budget {} exceeds HomotopyOpts::max_bezout_paths", e.count);
        else if constexpr (std::is_same_v<T, homotopy_error::SingularJacobian>)
          return "singular Jacobian";
        else
          return fmt::format("path tracker failed: {}", e.reason);
      },
      v_);
}

namespace {

HomotopyFailure fail(HomotopyError::Variant v) { return HomotopyError(std::move(v)); }

// The path count: the Bézout number, or the mixed volume when the
// two-equation test prefers it; nothing when it fits the budget.
std::optional<std::uint64_t> over_budget(const std::vector<GbPoly>& polys, std::uint64_t budget) {
  std::uint64_t bezout = 1;
  for (const GbPoly& p : polys) {
    const std::uint64_t d = std::max<std::uint32_t>(total_degree(p), 1);
    if (bezout > std::numeric_limits<std::uint64_t>::max() / d) return std::numeric_limits<std::uint64_t>::max();
    bezout *= d;
  }
  if (polyhedral::prefers_mixed_volume(polys)) {
    const std::uint64_t mv = *polyhedral::mixed_volume_2d(polys);
    if (mv > budget) return mv;
  }
  if (bezout > budget) return bezout;
  return std::nullopt;
}

// Lexicographic on coordinates; NaN stops the comparison as "not smaller".
bool coordinates_less(const CertifiedSolution& a, const CertifiedSolution& b) {
  const auto& x = a.coordinates;
  const auto& y = b.coordinates;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    if (std::isnan(x[i]) || std::isnan(y[i])) return false;
    if (x[i] < y[i]) return true;
    if (x[i] > y[i]) return false;
  }
  return x.size() < y.size();
}

bool repeats(const std::vector<double>& a, const std::vector<double>& b, double tol) {
  double s = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s) < tol;  // NaN counts as far
}

// The paths whose endpoints coincide at a root where F's Jacobian is
// regular.
std::vector<std::size_t> jumped_paths(const System& sys, const std::vector<std::optional<std::vector<Complex>>>& ends) {
  std::vector<bool> mark(ends.size(), false);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (!ends[i]) continue;
    const double scale = 1.0 + max_modulus(*ends[i]);
    bool regular_checked = false, regular = false;
    for (std::size_t j = i + 1; j < ends.size(); ++j) {
      if (!ends[j]) continue;
      std::vector<Complex> diff(ends[i]->size());
      for (std::size_t k = 0; k < diff.size(); ++k) diff[k] = (*ends[i])[k] - (*ends[j])[k];
      if (!(max_modulus(diff) < 1e-6 * scale)) continue;
      if (!regular_checked) {
        // Regular: J solves, and |J|·|J⁻¹·(1, …, 1)| stays below 1e8 (a
        // near-singular root may rightly end several paths).
        regular_checked = true;
        const std::vector<Complex> jac = sys.jacobian(*ends[i]);
        auto y = solve_complex_linear(jac, std::vector<Complex>(sys.n, Complex{1.0, 0.0}));
        regular = y && max_modulus(jac) * max_modulus(*y) < 1e8;
      }
      if (regular) mark[i] = mark[j] = true;
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < mark.size(); ++k)
    if (mark[k]) out.push_back(k);
  return out;
}

}  // namespace

HomotopyResult solve_homotopy(const IdList& equations, const IdList& vars, const ExprPool& pool,
                              const HomotopyOpts& opts, HomotopyStats* stats) {
  if (equations.size() != vars.size())
    return std::unexpected(fail(homotopy_error::Solver{SolverError(SolverError::NotSquare{})}));
  std::vector<GbPoly> polys;
  polys.reserve(equations.size());
  for (ExprId e : equations) {
    auto p = expr_to_gbpoly(pool, e, vars, vars.size());
    if (!p) return std::unexpected(fail(homotopy_error::Solver{SolverError(SolverError::NotPolynomial{p.error()})}));
    polys.push_back(std::move(*p));
  }
  if (auto count = over_budget(polys, opts.max_bezout_paths))
    return std::unexpected(fail(homotopy_error::BezoutBudget{*count}));

  const System sys(polys, gamma_constant(opts.gamma_angle_seed));
  std::vector<std::vector<Complex>> starts = start_points(sys.degrees);
  std::vector<std::optional<std::vector<Complex>>> ends(starts.size());
  // A path tracked again keeps its first endpoint unless it reaches t = 1.
  auto track = [&](std::size_t k, const HomotopyOpts& o) -> std::optional<BudgetExceeded> {
    if (auto st = budget::check(); !st) return st.error();
    auto outcome = track_path(sys, starts[k], o);
    if (!outcome) return outcome.error();
    if (outcome->reached) ends[k] = std::move(outcome->endpoint);
    return std::nullopt;
  };
  for (std::size_t k = 0; k < starts.size(); ++k)
    if (auto stop = track(k, opts)) return std::unexpected(*stop);
  // Two paths ending at one regular root mean that one jumped to the
  // other's path (a regular root ends exactly one path), and a root is
  // missing: track those again with shorter steps, so no solution is lost
  // to a jump.
  std::size_t retracked = 0;
  for (int round = 1; round <= 3; ++round) {
    const std::vector<std::size_t> clashing = jumped_paths(sys, ends);
    if (clashing.empty()) break;
    HomotopyOpts careful = opts;
    careful.dt_initial = opts.dt_initial / std::pow(4.0, round);
    retracked += clashing.size();
    for (std::size_t k : clashing)
      if (auto stop = track(k, careful)) return std::unexpected(*stop);
  }
  const std::size_t started = starts.size();
  std::size_t reached = 0;
  std::vector<std::vector<double>> candidates;
  for (const auto& end : ends) {
    if (!end) continue;
    ++reached;
    std::vector<double> x;
    bool real = true;
    for (Complex c : *end) {
      if (!(std::fabs(c.im) < 1e-6)) real = false;
      x.push_back(c.re);
    }
    if (!real) continue;
    if (auto refined = newton_refine_real(sys, std::move(x), opts.max_newton_iters, opts.newton_tol))
      candidates.push_back(std::move(*refined));
  }
  if (stats) *stats = {started, reached, retracked};
  if (started > 0 && reached == 0)
    return std::unexpected(fail(homotopy_error::TrackerFailed{kNoPathReached}));

  std::vector<std::vector<double>> kept;
  for (auto& c : candidates)
    if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return repeats(c, k, opts.dedup_tol); }))
      kept.push_back(std::move(c));
  const std::vector<CompiledPoly> second = kept.empty() ? std::vector<CompiledPoly>{} : second_partials(polys);
  std::vector<CertifiedSolution> out;
  for (auto& x : kept) {
    if (auto st = budget::check(); !st) return std::unexpected(st.error());
    out.push_back(certify_point(sys, second, std::move(x), opts.certify_prec_bits));
  }
  std::stable_sort(out.begin(), out.end(), coordinates_less);
  return out;
}

}  // namespace vantorel::solver::homotopy
