// The arcsine route of a quadratic radicand, and the acceptance test every
// parametrising route passes its candidate through.
#include <algorithm>
#include <cmath>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::parametrize {
namespace {

// A point is admissible where the radicand is safely positive and the
// integrand finite and moderate: near a branch point or a pole the f64
// residual loses its meaning.
constexpr double kMinRadicand = 0.001;
// The bound is strict and applies to the absolute value of the integrand.
constexpr double kMaxIntegrand = 1e6;
// Intervals, not points: a pass visits 481 points, 0.025 apart on [−6, 6] and 0.25 apart on [−60,
// 60].
constexpr int kGridIntervals = 480;
constexpr std::size_t kRunsUsed = 3;

// The radicand is tested first, and f is not evaluated where R fails. A failed evaluation, a NaN
// or an infinity counts as inadmissible.
bool admissible(ExprId R, ExprId f, ExprId x, const ExprPool& pool, double t) {
  auto [r_ok, r] = gate::eval_f64(R, x, pool, t);
  if (!r_ok || !std::isfinite(r) || r <= kMinRadicand) return false;
  auto [f_ok, v] = gate::eval_f64(f, x, pool, t);
  return f_ok && std::isfinite(v) && std::fabs(v) < kMaxIntegrand;
}

// Groups the admissible grid points of [−D, D] into unbroken runs, then takes sample points and
// one box from the longest of them.
SampleSet search_pass(ExprId R, ExprId f, ExprId x, const ExprPool& pool, double D) {
  const double h = 2 * D / kGridIntervals;
  std::vector<std::vector<double>> runs;
  bool open = false;
  for (int k = 0; k <= kGridIntervals; ++k) {
    const double t = h * k - D;
    if (!admissible(R, f, x, pool, t)) {
      open = false;
      continue;
    }
    if (!open) runs.emplace_back();
    runs.back().push_back(t);
    open = true;
  }
  // Longest runs first; the stable sort keeps runs of equal length in order from left to right.
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  SampleSet out;
  for (std::size_t i = 0; i < runs.size() && i < kRunsUsed; ++i) {
    const auto& run = runs[i];
    const std::size_t L = run.size();
    if (L < 3) continue;
    for (std::size_t q = 1; q <= 4; ++q) {
      // Points at about 1/5 to 4/5 of the run stay off its ends: L = 100 gives indices 20, 40, 60
      // and 80. A short run repeats an index (L = 3 gives 0, 1, 1, 2), and the test below drops
      // the repeat.
      const double p = run[std::min(q * L / 5, L - 1)];
      const bool seen = std::any_of(out.points.begin(), out.points.end(),
                                    [&](double o) { return std::fabs(o - p) <= 1e-9; });
      if (!seen) out.points.push_back(p);
    }
    // A sixth is cut from each end to keep the box away from the run's borders. L = 8 leaves
    // indices 1 to 6, 5h wide, and is kept; L = 6 leaves 1 to 4, only 3h, and is dropped.
    const double lo = run[L / 6], hi = run[L - 1 - L / 6];
    if (hi - lo > 4 * h) out.boxes.emplace_back(lo, hi);
  }
  return out;
}

}  // namespace

gate::GateConfig candidate_config(std::uint32_t min_samples) {
  gate::GateConfig config;
  gate::BoxSettings boxes;
  boxes.options.order = 6;
  boxes.options.tolerance = 1e-7;
  boxes.options.max_subdivisions = 16;
  boxes.options.precision_bits = 96;
  boxes.box_budget = 2;
  config.boxes = boxes;
  config.sample_tolerance = 1e-7;
  config.min_samples = min_samples;
  config.symbolic_stage = true;
  config.egraph_stage = false;
  config.required_strength = 0;
  return config;
}

// A prefix test, so a name with anything after the prefix matches too.
bool is_placeholder_name(std::string_view name) {
  return name.size() >= 6 && (name.starts_with("$euler") || name.starts_with("$param"));
}

bool has_placeholder(ExprId e, const ExprPool& pool) {
  return algebraic::any_node(e, pool, [](const ExprData& n) {
    const auto* s = n.get_if<node::Symbol>();
    return s && is_placeholder_name(s->name);
  });
}

ExprId cbrt_as_power(ExprId e, ExprPool& pool) {
  auto rewrite = [](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    const auto* call = p.node(id).template get_if<node::Func>();
    if (call && call->name == fn::cbrt && call->args.size() == 1) {
      const ExprId a = call->args[0];
      // The argument is rewritten before the power is built, so nested calls are replaced as well:
      // cbrt(cbrt(x)) becomes (x^(1/3))^(1/3).
      const ExprId base = walk(a);
      return p.pow(base, p.rational(1, 3));
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

SampleSet sample_search(ExprId R, ExprId f, ExprId x, const ExprPool& pool) {
  SampleSet best;
  for (double D : {6.0, 60.0}) {
    SampleSet pass = search_pass(R, f, x, pool, D);
    // Points and boxes are replaced together and only by a pass with strictly more points, so a
    // tie keeps the narrow interval. The wide one is not searched once the narrow one gives 4
    // points.
    if (pass.points.size() > best.points.size()) best = std::move(pass);
    if (best.points.size() >= 4) break;
  }
  return best;
}

// True only when the gate certifies F; too few sample points also give false, so false does not
// mean that F is wrong.
bool verify_candidate(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  if (has_placeholder(F, pool)) return false;
  // All three are respelled alike, so that the search, the domain test and the gate work on the
  // same expressions.
  const ExprId F1 = cbrt_as_power(F, pool), f1 = cbrt_as_power(f, pool), R1 = cbrt_as_power(R, pool);
  SampleSet samples = sample_search(R1, f1, x, pool);
  if (samples.points.size() < 2) return false;
  gate::GateDomain domain;
  domain.samples = std::move(samples.points);
  domain.boxes = gate::retain_valid_boxes(std::move(samples.boxes));
  domain.in_domain = [&pool, R1, f1, x](double t) { return admissible(R1, f1, x, pool, t); };
  return gate::certify_on_boxes(F1, gate::IntegrandProbe{std::nullopt, f1}, x, domain, candidate_config(2), pool)
      .has_value();
}

}  // namespace vantorel::parametrize
