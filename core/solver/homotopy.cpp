// The entry of the numerical solver: checks and converts the system, bounds
// the work by the path budget, tracks every start path and certifies the
// real endpoints.
#include "core/solver/homotopy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/homotopy_ball.hpp"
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

namespace {

// What the paths of the whole call found: the proved roots (real or not),
// the real points no proof reached, and how many paths of the latest round
// ended at such unproved points.
struct Findings {
  std::vector<ProvedRoot> roots;
  std::vector<std::vector<double>> unproved_real;
  std::size_t unproved_paths = 0;
};

bool within(const std::vector<Complex>& z, double tol) {
  for (Complex c : z)
    if (!(std::fabs(c.im) < tol * std::max(1.0, std::fabs(c.re)))) return false;
  return true;
}
bool looks_real(const std::vector<Complex>& z) { return within(z, 1e-6); }
bool nearly_real(const std::vector<Complex>& z) { return within(z, 1e-4); }

// Files one endpoint (in the original coordinates) under a proved root, or
// an unproved point.
void classify(const System& sys, const BallSystem& ball, const std::vector<Complex>& z, const HomotopyOpts& opts,
              Findings& found, std::size_t& unproved) {
  std::optional<ProvedRoot> proof;
  std::optional<std::vector<double>> refined;
  if (looks_real(z)) {
    std::vector<double> x;
    for (Complex c : z) x.push_back(c.re);
    refined = newton_refine_real(sys, std::move(x), opts.max_newton_iters, opts.newton_tol);
    if (refined) {
      std::vector<Complex> point;
      for (double v : *refined) point.push_back({v, 0.0});
      proof = prove_root(ball, point, true, opts.certify_prec_bits);
    }
  }
  if (!proof) proof = prove_root(ball, z, false, opts.certify_prec_bits);
  if (proof && !proof->real && std::all_of(proof->im.begin(), proof->im.end(), [](const ArbBall& b) { return b.contains_zero(); })) {
    // Proved in a box that reaches the real axis: the root may be real, and
    // a real root must be proved real to become a record.
    std::vector<Complex> point;
    std::vector<double> x;
    for (const ArbBall& b : proof->re) {
      point.push_back({b.mid_f64(), 0.0});
      x.push_back(b.mid_f64());
    }
    proof = prove_root(ball, point, true, opts.certify_prec_bits);
    if (!proof) refined = std::move(x);
  }
  // A singular real root ends its paths at points whose imaginary parts are
  // of the size of the square root of the rounding: keep those as unproved
  // real points.
  if (!proof && !refined && nearly_real(z)) {
    std::vector<double> x;
    for (Complex c : z) x.push_back(c.re);
    refined = newton_refine_real(sys, std::move(x), opts.max_newton_iters, opts.newton_tol);
  }
  if (proof) {
    if (std::none_of(found.roots.begin(), found.roots.end(),
                     [&](const ProvedRoot& r) { return may_coincide(r, *proof); }))
      found.roots.push_back(std::move(*proof));
    return;
  }
  ++unproved;
  if (refined) found.unproved_real.push_back(std::move(*refined));
}

// One way of tracking every start path: the system (original or
// balanced), the seed of γ and the step lengths.
struct Round {
  bool balanced;
  std::uint64_t seed_offset;
  double dt_factor;
};
constexpr std::size_t kMaxCountedPaths = 512;
constexpr Round kRounds[] = {{false, 0, 1.0}, {true, 0, 1.0}, {true, 1, 0.25}, {true, 2, 1.0 / 16}};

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

  const std::uint64_t seed = opts.gamma_angle_seed.value_or(31415926535897ULL);
  const System original(polys, gamma_constant(seed));
  const BallSystem ball(polys);
  const Scaling scaling = balance_coefficients(polys);
  const std::vector<std::vector<Complex>> starts = start_points(original.degrees);
  HomotopyStats st;
  st.started = starts.size();
  Findings found;
  std::optional<std::size_t> count;
  bool counted = false;
  for (const Round& round : kRounds) {
    System sys(round.balanced ? scaling.polys : polys, gamma_constant(seed + round.seed_offset));
    sys.relative = round.balanced;
    HomotopyOpts o = opts;
    o.dt_initial = opts.dt_initial * round.dt_factor;
    std::vector<std::optional<std::vector<Complex>>> ends(starts.size());
    // A path tracked again keeps its first endpoint unless it reaches t = 1.
    auto track = [&](std::size_t k, const HomotopyOpts& oo) -> std::optional<BudgetExceeded> {
      if (auto chk = budget::check(); !chk) return chk.error();
      auto outcome = track_path(sys, starts[k], oo);
      if (!outcome) return outcome.error();
      if (outcome->reached) ends[k] = std::move(outcome->endpoint);
      return std::nullopt;
    };
    for (std::size_t k = 0; k < starts.size(); ++k)
      if (auto stop = track(k, o)) return std::unexpected(*stop);
    // Two paths ending at one regular root mean that one jumped to the
    // other's path (a regular root ends exactly one path), and a root is
    // missing: track those again with shorter steps.
    for (int again = 1; again <= 3; ++again) {
      const std::vector<std::size_t> clashing = jumped_paths(sys, ends);
      if (clashing.empty()) break;
      HomotopyOpts careful = o;
      careful.dt_initial = o.dt_initial / std::pow(4.0, again);
      st.retracked += clashing.size();
      for (std::size_t k : clashing)
        if (auto stop = track(k, careful)) return std::unexpected(*stop);
    }
    std::size_t reached = 0, unproved = 0;
    for (auto& end : ends) {
      if (!end) continue;
      ++reached;
      if (round.balanced)
        for (std::size_t j = 0; j < end->size(); ++j) {
          (*end)[j].re = std::ldexp((*end)[j].re, static_cast<int>(scaling.var_shift[j]));
          (*end)[j].im = std::ldexp((*end)[j].im, static_cast<int>(scaling.var_shift[j]));
        }
      if (auto chk = budget::check(); !chk) return std::unexpected(chk.error());
      classify(original, ball, *end, opts, found, unproved);
    }
    st.reached = std::max(st.reached, reached);
    found.unproved_paths = unproved;
    if (found.roots.size() >= starts.size()) break;
    // The exact count (a grevlex basis) only while its cost stays small
    // next to the tracking: its normal set has at most B monomials.
    if (!counted && starts.size() <= kMaxCountedPaths) {
      counted = true;
      auto c = solution_count(polys);
      if (!c) return std::unexpected(c.error());
      count = *c;
    }
    if (count && found.roots.size() >= *count) break;
  }
  if (st.started > 0 && st.reached == 0)
    return std::unexpected(fail(homotopy_error::TrackerFailed{kNoPathReached}));

  // The accounting of the start paths: a known solution count says how many
  // paths diverge; the paths not ending at a distinct proved root or an
  // unproved point failed.
  const std::size_t total = count ? std::min<std::size_t>(*count, st.started) : st.started;
  st.solution_count = count;
  st.at_infinity = st.started - total;
  st.certified = std::min(found.roots.size(), total);
  st.singular = std::min(found.unproved_paths, total - st.certified);
  st.failed = total - st.certified - st.singular;
  st.complete = st.certified == total;
  if (stats) *stats = st;

  const std::vector<CompiledPoly> second = second_partials(polys);
  std::vector<CertifiedSolution> out;
  std::vector<std::vector<double>> seen;
  for (const ProvedRoot& r : found.roots) {
    if (!r.real) continue;
    out.push_back(proved_record(original, second, r, opts.certify_prec_bits));
    seen.push_back(out.back().coordinates);
  }
  // A real point no proof reached is kept unless it repeats a proved root
  // (real or not) or an earlier point.
  for (const ProvedRoot& r : found.roots)
    if (!r.real) {
      std::vector<double> x;
      for (const ArbBall& b : r.re) x.push_back(b.mid_f64());
      seen.push_back(std::move(x));
    }
  // A complete list has every root proved: an unproved point is then a
  // stray endpoint, not a solution.
  if (st.complete) found.unproved_real.clear();
  for (auto& x : found.unproved_real) {
    if (std::any_of(seen.begin(), seen.end(), [&](const auto& k) { return repeats(x, k, opts.dedup_tol); })) continue;
    seen.push_back(x);
    if (auto chk = budget::check(); !chk) return std::unexpected(chk.error());
    out.push_back(unproved_record(original, second, std::move(x), opts.certify_prec_bits));
  }
  std::stable_sort(out.begin(), out.end(), coordinates_less);
  return out;
}

}  // namespace vantorel::solver::homotopy
