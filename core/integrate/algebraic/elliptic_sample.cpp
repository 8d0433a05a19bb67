// Where the gate checks an elliptic antiderivative: admissible points of the
// real window and boxes inside a bound on the real roots.
#include <algorithm>
#include <cmath>

#include "core/integrate/algebraic/elliptic_output.hpp"

namespace vantorel::elliptic_output {
namespace {

// Fixed tables: irregular decimals, so that no point falls on a root or a
// pole of a small rational radicand by accident.
constexpr double kProbes[] = {-3.5, -2.7, -1.6, -0.9, -0.4, 0.15, 0.3, 0.55, 0.7,
                              0.9,  1.1,  1.4,  1.9,  2.6,  3.4,  4.7, 5.3};
// Relative positions strictly between 0 and 1, so they scale to a finite piece of any width
// without touching its ends.
constexpr double kFractions[] = {0.0137, 0.0731, 0.1523, 0.2417, 0.3313, 0.4909,
                                 0.6121, 0.7213, 0.8317, 0.9109, 0.9767};
// Distances from the one finite end of a half-infinite piece, roughly doubling so that both the
// neighbourhood of the end and points about 20 away are tried.
constexpr double kOffsets[] = {0.0613, 0.1373, 0.2917, 0.6131, 1.2437, 2.5391, 5.1173, 10.241, 20.487};

}  // namespace

double horner(std::span<const double> c, double t) {
  double v = 0;
  for (std::size_t i = c.size(); i-- > 0;) v = v * t + c[i];
  return v;
}

bool admissible(std::span<const double> c, const SampleDomain& domain, double x) {
  if (!std::isfinite(x) || !(domain.lo < x && x < domain.hi)) return false;
  // The margin grows with the point: around e = 9 it is 1e-5. Written as a negated comparison, the
  // test also rejects x when e is NaN.
  for (double e : domain.excluded)
    if (!(std::fabs(x - e) > (std::fabs(e) + 1) * 1e-6)) return false;
  return !c.empty() && horner(c, x) > 1e-6;
}

SampleDomain add_excluded(SampleDomain domain, std::span<const double> points) {
  for (double p : points) {
    if (!std::isfinite(p) || !(domain.lo < p && p < domain.hi)) continue;
    if (std::find(domain.excluded.begin(), domain.excluded.end(), p) != domain.excluded.end()) continue;
    domain.excluded.push_back(p);
  }
  // clamp_sample_window cuts the window in list order, so the points must be ascending for its
  // pieces to be right.
  std::stable_sort(domain.excluded.begin(), domain.excluded.end());
  return domain;
}

gate::GateDomain sample_plan(std::span<const double> c, SampleDomain domain) {
  gate::GateDomain plan;
  auto keep = [&](double t) {
    if (admissible(c, domain, t)) plan.samples.push_back(t);
  };
  for (double t : kProbes) keep(t);
  // An infinite bound leaves the window unclipped, so pieces may have infinite ends. A piece
  // infinite on both sides gets no points here and relies on the probe table.
  for (const auto& [a, b] : algebraic::clamp_sample_window(INFINITY, 0, domain)) {
    const bool fa = std::isfinite(a), fb = std::isfinite(b);
    if (fa && fb) {
      for (double f : kFractions) keep(a + (b - a) * f);
    } else if (fa) {
      for (double d : kOffsets) keep(a + d);
    } else if (fb) {
      for (double d : kOffsets) keep(b - d);
    }
  }
  // Without real roots the boxes stay within ±4; with roots at ±2 the bound becomes 2 + 3 = 5.
  double R = 4.0;
  if (auto reals = real_roots_ascending(c); reals && !reals->empty()) {
    double largest = 1;
    for (double e : *reals) largest = std::max(largest, std::fabs(e));
    R = largest + 3.0;
  }
  std::vector<std::pair<double, double>> boxes;
  if (!c.empty()) {
    for (const auto& [a, b] : algebraic::clamp_sample_window(R, 0.3, domain)) {
      // Ends at a root or an excluded point are pulled inwards, while ends made by the bound R are
      // not. The piece (2, 5) with R = 5 gets pad 0.36 and becomes (2.36, 5).
      const double pad = std::min(std::max(0.12 * (b - a), 0.05), 1.0);
      const double lo = a <= -R ? a : a + pad, hi = b >= R ? b : b - pad, w = hi - lo;
      // P is tested at only three points of the box, and the negated comparisons skip it when a
      // value is NaN.
      if (!(w >= 0.2) || !(horner(c, lo + 0.15 * w) > 0.001) || !(horner(c, lo + 0.5 * w) > 0.001) ||
          !(horner(c, lo + 0.85 * w) > 0.001))
        continue;
      const double m = (lo + hi) / 2;
      // Boxes wider than 4.4 shrink to their central 4.4. Above 2.6 a central box of width 2 is
      // added as well: (2.36, 5) also gives (2.68, 4.68).
      boxes.emplace_back(w <= 4.4 ? std::pair{lo, hi} : std::pair{m - 2.2, m + 2.2});
      if (w > 2.6) boxes.emplace_back(m - 1, m + 1);
    }
  }
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const auto& u, const auto& v) { return u.second - u.first > v.second - v.first; });
  plan.boxes = gate::retain_valid_boxes(std::move(boxes));
  // The predicate outlives this call, so it copies the coefficients behind the span. Moving the
  // domain must come last, because keep and the loops above read it.
  plan.in_domain = [coeffs = std::vector<double>(c.begin(), c.end()), domain = std::move(domain)](double t) {
    return admissible(coeffs, domain, t);
  };
  return plan;
}

}  // namespace vantorel::elliptic_output

namespace vantorel::algebraic {

std::vector<std::pair<double, double>> clamp_sample_window(double R, double w_min,
                                                           const elliptic_output::SampleDomain& domain) {
  const double lo = std::max(domain.lo, -R), hi = std::min(domain.hi, R);
  if (!(lo < hi)) return {};
  // With the window (0, ∞), excluded points 1 and 7 and R = 5, the cuts are 0, 1, 5 and the pieces
  // (0, 1) and (1, 5).
  std::vector<double> cuts{lo};
  for (double e : domain.excluded)
    if (lo < e && e < hi) cuts.push_back(e);
  cuts.push_back(hi);
  std::vector<std::pair<double, double>> pieces;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    if (cuts[i + 1] - cuts[i] >= w_min) pieces.emplace_back(cuts[i], cuts[i + 1]);
  return pieces;
}

}  // namespace vantorel::algebraic
