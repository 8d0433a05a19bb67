// Newton polygons of two equations in two unknowns: convex hulls, the
// mixed area of two supports, and the test that prefers it to the Bézout
// number for the path budget.
#include <algorithm>
#include <cstdlib>

#include "core/solver/homotopy.hpp"

namespace vantorel::solver::polyhedral {
namespace {

std::int64_t cross(Point o, Point a, Point b) {
  return (std::int64_t{a.first} - o.first) * (std::int64_t{b.second} - o.second) -
         (std::int64_t{a.second} - o.second) * (std::int64_t{b.first} - o.first);
}

std::int64_t twice_area(const std::vector<Point>& h) {
  if (h.size() < 3) return 0;
  std::int64_t s = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const Point a = h[k], b = h[(k + 1) % h.size()];
    s += std::int64_t{a.first} * b.second - std::int64_t{b.first} * a.second;
  }
  return std::llabs(s);
}

std::vector<Point> support(const GbPoly& p) {
  std::vector<Point> out;
  for (const auto& [e, c] : p.terms)
    out.emplace_back(static_cast<std::int32_t>(e.size() > 0 ? e[0] : 0),
                     static_cast<std::int32_t>(e.size() > 1 ? e[1] : 0));
  return out;
}

// The start vertex: smallest y, ties smallest x, first found.
std::size_t lowest(const std::vector<Point>& h) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < h.size(); ++k)
    if (h[k].second < h[best].second || (h[k].second == h[best].second && h[k].first < h[best].first)) best = k;
  return best;
}

}  // namespace

std::vector<Point> convex_hull(std::vector<Point> pts) {
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() <= 2) return pts;
  std::vector<Point> lower, upper;
  for (const Point& c : pts) {
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), c) <= 0) lower.pop_back();
    lower.push_back(c);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
    upper.push_back(*it);
  }
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

std::uint64_t mixed_area(const std::vector<Point>& p_pts, const std::vector<Point>& q_pts) {
  const std::vector<Point> p = convex_hull(p_pts), q = convex_hull(q_pts);
  if (p.empty() || q.empty()) return 0;
  // Minkowski sum by merging the edge sequences from the lowest vertices.
  std::vector<Point> sums;
  std::size_t i = lowest(p), j = lowest(q), walked_p = 0, walked_q = 0;
  while (walked_p < p.size() || walked_q < q.size()) {
    sums.emplace_back(p[i].first + q[j].first, p[i].second + q[j].second);
    const Point a = p[(i + 1) % p.size()], b = q[(j + 1) % q.size()];
    const std::int64_t ex = std::int64_t{a.first} - p[i].first, ey = std::int64_t{a.second} - p[i].second;
    const std::int64_t fx = std::int64_t{b.first} - q[j].first, fy = std::int64_t{b.second} - q[j].second;
    std::int64_t v = ex * fy - ey * fx;
    // A polygon walked once around only waits for the other.
    if (walked_p >= p.size()) v = -1;
    else if (walked_q >= q.size()) v = 1;
    if (v >= 0) { i = (i + 1) % p.size(); ++walked_p; }
    if (v <= 0) { j = (j + 1) % q.size(); ++walked_q; }
  }
  const std::int64_t mixed = twice_area(convex_hull(sums)) - twice_area(p) - twice_area(q);
  return mixed <= 0 ? 0 : static_cast<std::uint64_t>(mixed) / 2;
}

std::optional<std::uint64_t> mixed_volume_2d(const std::vector<GbPoly>& system) {
  if (system.size() != 2 || system[0].n_vars != 2 || system[1].n_vars != 2) return std::nullopt;
  return mixed_area(support(system[0]), support(system[1]));
}

bool prefers_mixed_volume(const std::vector<GbPoly>& system) {
  auto mv = mixed_volume_2d(system);
  if (!mv || *mv == 0) return false;
  // Raw total degrees: a constant stays 0 here, the zero polynomial counts 1.
  auto raw = [](const GbPoly& p) -> std::uint64_t { return p.is_zero() ? 1 : homotopy::total_degree(p); };
  const std::uint64_t d0 = raw(system[0]), d1 = raw(system[1]);
  return *mv < d0 * d1;
}

}  // namespace vantorel::solver::polyhedral
