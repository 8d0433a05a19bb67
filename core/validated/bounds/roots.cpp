// Verified absence of roots. No root: the enclosure of the whole box
// excludes 0. A root: a point whose exact value is 0, or two points where f
// is rigorously positive and negative; the enclosure of the whole box shows
// f continuous there and the box is convex, so f vanishes between them.
// A root without a sign change (a double root) stays undecided.
#include <algorithm>
#include <deque>
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/budget/budget.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/box_helpers.hpp"

namespace vantorel::bounds {
namespace {

enum Code : int { kNegative = 0, kPositive = 1, kRoot = 2, kUnknown = 4 };


WorkingBox centre(const WorkingBox& box, std::uint32_t prec) {
  WorkingBox point;
  for (const taylor::BoxEntry& e : box) {
    BigFloat m = midpoint(e.lo, e.hi, prec);
    point.push_back({e.var, m, m});
  }
  return point;
}

// The midpoint, the midpoint moved to each face, then the corners of boxes
// of fewer than four variables.
std::vector<WorkingBox> witness_points(const WorkingBox& box, std::uint32_t prec) {
  const WorkingBox m = centre(box, prec);
  std::vector<WorkingBox> points{m};
  for (std::size_t i = 0; i < box.size(); ++i)
    for (const BigFloat* end : {&box[i].lo, &box[i].hi}) {
      points.push_back(m);
      points.back()[i].lo = points.back()[i].hi = *end;
    }
  if (box.size() < 4)
    for (std::size_t mask = 0; mask < (std::size_t{1} << box.size()); ++mask) {
      WorkingBox corner = box;
      for (std::size_t i = 0; i < box.size(); ++i) {
        if ((mask >> i) & 1)
          corner[i].lo = corner[i].hi;
        else
          corner[i].hi = corner[i].lo;
      }
      points.push_back(std::move(corner));
    }
  return points;
}

// The signs seen so far; a root is proven once both are.
struct Signs {
  bool negative = false, positive = false;
  // True when the code proves a root (with what was seen before).
  bool record(int code) {
    if (code == kNegative) negative = true;
    if (code == kPositive) positive = true;
    return code == kRoot || (negative && positive);
  }
};

}  // namespace

int point_sign(ExprId expr, ExprPool& pool, const WorkingBox& point, std::size_t order, std::uint32_t prec,
               bool check_exact) {
  auto B = enclose_on_box(expr, pool, point, order, prec);
  if (!B) return kUnknown;
  if (const int c = strict_sign(*B); c != 2) return c;
  if (is_exact_zero(*B)) return kRoot;
  if (check_exact && B->contains_zero() && exact_value_at(expr, pool, point)) return kRoot;
  return kUnknown;
}

Validated<Verdict> verified_no_roots(ExprId expr, ExprPool& pool, std::span<const BoxEntry> box,
                                     const BoundsOptions& options) {
  // The bisection below meets the boxes the range enclosure built.
  BoxMemo memo = memo_for(expr, pool, options);
  auto E = enclose_range(memo, box, options);
  if (!E) return std::unexpected(E.error());
  if (!E->ball.contains_zero()) return Verdict::True;
  const std::uint32_t prec = memo.prec();
  WorkingBox whole;
  for (const BoxEntry& e : box) whole.push_back({e.var, ball::float_from_d(e.lo, prec), ball::float_from_d(e.hi, prec)});
  const double w_min = min_box_width(whole, prec);
  Signs signs;
  for (const WorkingBox& p : witness_points(whole, prec))
    if (signs.record(point_sign(expr, pool, p, options.order, prec, true))) return Verdict::False;
  std::deque<WorkingBox> queue{whole};
  for (std::uint64_t countdown = options.max_subdivisions; !queue.empty(); --countdown) {
    if (countdown == 0 || budget_stop()) break;
    WorkingBox X = std::move(queue.front());
    queue.pop_front();
    if (auto B = memo.enclose(X)) {
      const int c = strict_sign(*B);
      if (c != 2) {
        if (signs.record(c)) return Verdict::False;
        continue;  // one sign on all of X
      }
      if (is_exact_zero(*B)) return Verdict::False;
    }
    if (signs.record(point_sign(expr, pool, centre(X, prec), options.order, prec, false))) return Verdict::False;
    if (box_width(X, prec) <= w_min) continue;
    auto [left, right] = bisect_box(X, prec);
    queue.push_back(std::move(left));
    queue.push_back(std::move(right));
  }
  return Verdict::Undecided;
}

}  // namespace vantorel::bounds
