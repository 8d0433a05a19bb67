// Verified sign: the enclosure of the whole box, witness points, a branch
// and bound that stops on the sign itself, and for one-variable boxes the
// endpoint collars: near an endpoint where g is tight, g is a truncated
// Taylor expansion from exact derivatives with a proven Lagrange remainder,
// so only the rest of the box needs the branch and bound.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rules.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/box_helpers.hpp"

namespace vantorel::bounds {
namespace {

constexpr unsigned kMaxVanishingOrder = 16;
constexpr int kCollarTrials = 240;

std::uint32_t working_prec(const BoundsOptions& o) { return std::max(o.prec, taylor::kMinWorkingPrecision); }

bool strict(SignPredicate p) { return p == SignPredicate::Positive || p == SignPredicate::Negative; }
// Predicates about g = f (positive, nonnegative) or g = −f (the other two).
bool on_minimum(SignPredicate p) { return p == SignPredicate::Positive || p == SignPredicate::Nonnegative; }

bool gt0(const BigFloat& x) { return !x.is_nan() && mpfr_sgn(x.get()) > 0; }
bool lt0(const BigFloat& x) { return !x.is_nan() && mpfr_sgn(x.get()) < 0; }

// Whether the value x satisfies the predicate; never for NaN.
bool satisfies(SignPredicate p, const BigFloat& x) {
  if (x.is_nan()) return false;
  const int s = mpfr_sgn(x.get());
  return strict(p) ? (on_minimum(p) ? s > 0 : s < 0) : (on_minimum(p) ? s >= 0 : s <= 0);
}

// Whether every value of a rigorous enclosure of f breaks the predicate: its
// end farthest from breaking it does (a NaN end decides nothing).
bool refutes(SignPredicate p, const ArbBall& e) {
  const BigFloat best = on_minimum(p) ? e.upper() : e.lower();
  return !best.is_nan() && !satisfies(p, best);
}

// The verdict an enclosure [l, u] of f gives on its own: true when its end
// nearest to breaking the predicate satisfies it, false when it refutes it,
// else none.
std::optional<Verdict> decide(SignPredicate p, const ArbBall& enclosure) {
  const ArbBall e = enclosure.with_rounding_slack();
  if (satisfies(p, on_minimum(p) ? e.lower() : e.upper())) return Verdict::True;
  if (refutes(p, e)) return Verdict::False;
  return std::nullopt;
}

// A point where a rigorous enclosure of f breaks the predicate.
bool violates(SignPredicate p, const ArbBall& enclosure) { return refutes(p, enclosure.with_rounding_slack()); }

// The midpoint, the midpoint moved to each face, then the corners of boxes
// of at most three variables.
std::vector<std::vector<double>> witness_points(std::span<const BoxEntry> box) {
  std::vector<double> m;
  for (const BoxEntry& e : box) m.push_back((e.lo + e.hi) * 0.5);
  std::vector<std::vector<double>> points{m};
  for (std::size_t i = 0; i < box.size(); ++i)
    for (double end : {box[i].lo, box[i].hi}) {
      points.push_back(m);
      points.back()[i] = end;
    }
  if (box.size() <= 3)
    for (std::size_t mask = 0; mask < (std::size_t{1} << box.size()); ++mask) {
      std::vector<double> corner;
      for (std::size_t i = 0; i < box.size(); ++i) corner.push_back((mask >> i) & 1 ? box[i].hi : box[i].lo);
      points.push_back(std::move(corner));
    }
  return points;
}

bool stopped() { return budget_stop().has_value(); }


}  // namespace

bool derivatives(ExprId var, ExprPool& pool, IdList& list) {
  auto d = diff::diff(list.back(), var, pool);
  if (!d) return false;
  list.push_back(rules::simplify(d->value, pool).value);
  return true;
}

std::optional<std::vector<BoxEntry>> extend_to_zero(std::span<const BoxEntry> box) {
  if (box.size() != 1) return std::nullopt;
  const BoxEntry& e = box[0];
  if (!std::isfinite(e.lo) || !std::isfinite(e.hi) || !(e.lo < e.hi)) return std::nullopt;
  if (e.lo > 0) return std::vector<BoxEntry>{{e.var, 0.0, e.hi}};
  if (e.hi < 0) return std::vector<BoxEntry>{{e.var, e.lo, 0.0}};
  return std::nullopt;
}

std::optional<Collar> endpoint_collar(ExprId g, ExprPool& pool, ExprId var, const BigFloat& lo, const BigFloat& hi,
                                      int side, const BoundsOptions& options) {
  const std::uint32_t prec = working_prec(options);
  BigFloat w(prec);
  mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDD);
  if (!(mpfr_sgn(w.get()) > 0)) return std::nullopt;
  const BigFloat& s = side > 0 ? lo : hi;
  IdList D{g};
  unsigned k = 0;
  for (;; ++k) {
    if (k > kMaxVanishingOrder) return std::nullopt;
    if (D.size() <= k && !derivatives(var, pool, D)) return std::nullopt;
    if (!exact_zero_at(D[k], pool, var, s)) break;
    if (!encloses_zero_at(D[k], pool, var, s, options.order, prec)) return std::nullopt;
  }
  while (D.size() < k + 5)
    if (!derivatives(var, pool, D)) return std::nullopt;
  // Every derivative up to k + 4 is bounded on the whole interval.
  const WorkingBox whole{{var, lo, hi}};
  std::optional<BigFloat> M;
  for (unsigned j = 0; j <= k + 4; ++j) {
    auto r = range_enclosure(D[j], pool, whole, options);
    if (!r || !finite_ball(r->ball)) return std::nullopt;
    if (j == k + 4) M = r->ball.mag_upper();
  }
  auto at_s = [&](unsigned j) -> std::optional<ArbBall> {
    auto B = enclose_on_box(D[j], pool, point_box(var, s), options.order, prec);
    if (!B) return std::nullopt;
    auto q = ArbBall::div(*B, taylor::factorial_ball(j, prec));
    if (!q || !finite_ball(*q)) return std::nullopt;
    return q;
  };
  auto lead = at_s(k);
  if (!lead) return std::nullopt;
  if (side < 0 && k % 2 == 1) lead = ArbBall::neg(std::move(*lead));
  std::vector<ArbBall> tail;
  for (unsigned j = k + 1; j <= k + 3; ++j) {
    auto t = at_s(j);
    if (!t) return std::nullopt;
    tail.push_back(ArbBall::abs(*t));
  }
  auto rem = ArbBall::div(ArbBall::enclose_float(*M, prec), taylor::factorial_ball(k + 4, prec));
  if (!rem || !finite_ball(*rem)) return std::nullopt;
  return Collar{k, std::move(*lead), std::move(tail), std::move(*rem), std::move(w)};
}

std::optional<std::pair<BigFloat, int>> collar_width(const Collar& collar, std::uint32_t prec) {
  const ArbBall c = collar.lead.with_rounding_slack();
  int sign;
  BigFloat v = c.lower();
  if (gt0(v)) {
    sign = 1;
  } else if (lt0(c.upper())) {
    sign = 0;
    v = c.upper();
    mpfr_neg(v.get(), v.get(), MPFR_RNDN);
  } else {
    return std::nullopt;
  }
  BigFloat t = collar.width;
  for (int trial = 0; trial < kCollarTrials; ++trial) {
    const ArbBall T = ArbBall::enclose_float(t, prec);
    ArbBall S = ArbBall::exact_si(0, prec);
    for (std::size_t j = 0; j < collar.tail.size(); ++j)
      S = ArbBall::add(S, ArbBall::mul(collar.tail[j], ArbBall::powi(T, static_cast<std::int64_t>(j + 1))));
    S = ArbBall::add(S, ArbBall::mul(collar.remainder, ArbBall::powi(T, 4)));
    const BigFloat bound = S.with_rounding_slack().upper();
    if (!bound.is_nan() && mpfr_greater_p(v.get(), bound.get())) return std::pair{std::move(t), sign};
    mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  }
  return std::nullopt;
}

Validated<SideBound> sign_mode_bound(BoxMemo& memo, std::span<const BoxEntry> box, const BoundsOptions& options,
                                     Side side) {
  const std::uint32_t prec = working_prec(options);
  WorkingBox working;
  for (const BoxEntry& e : box) working.push_back({e.var, ball::float_from_d(e.lo, prec), ball::float_from_d(e.hi, prec)});
  return branch_and_bound(memo, working, options, side, true);
}

std::optional<Verdict> sign_search(ExprId expr, ExprPool& pool, std::span<const BoxEntry> box,
                                   SignPredicate predicate, const BoundsOptions& options) {
  if (box.size() != 1 || !std::isfinite(box[0].lo) || !std::isfinite(box[0].hi) || !(box[0].lo < box[0].hi))
    return std::nullopt;
  const std::uint32_t prec = working_prec(options);
  const ExprId var = box[0].var;
  const ExprId g = on_minimum(predicate) ? expr : pool.mul({pool.integer(-1), expr});
  const BigFloat lo = ball::float_from_d(box[0].lo, prec), hi = ball::float_from_d(box[0].hi, prec);
  const std::optional<Collar> collars[2] = {endpoint_collar(g, pool, var, lo, hi, +1, options),
                                            endpoint_collar(g, pool, var, lo, hi, -1, options)};
  std::optional<std::pair<BigFloat, int>> widths[2];
  for (int i = 0; i < 2; ++i) {
    if (!collars[i]) continue;
    widths[i] = collar_width(*collars[i], prec);
    // g < 0 just inside the endpoint: the predicate fails there.
    if (widths[i] && widths[i]->second == 0) return Verdict::False;
  }
  // g vanishes exactly at an endpoint: a strict predicate fails there.
  if (strict(predicate))
    for (const auto& c : collars)
      if (c && c->k > 0) return Verdict::False;
  const bool left = widths[0] && widths[0]->second == 1, right = widths[1] && widths[1]->second == 1;
  if (!left && !right) return std::nullopt;
  BigFloat a = lo, b = hi;
  if (left) mpfr_add(a.get(), lo.get(), widths[0]->first.get(), MPFR_RNDD);
  if (right) mpfr_sub(b.get(), hi.get(), widths[1]->first.get(), MPFR_RNDU);
  if (mpfr_greaterequal_p(a.get(), b.get())) return Verdict::True;
  auto S = branch_and_bound(g, pool, WorkingBox{{var, std::move(a), std::move(b)}}, options, Side::Lower, true);
  if (S && gt0(S->bound)) return Verdict::True;
  return std::nullopt;
}

Validated<Verdict> verified_sign(ExprId expr, ExprPool& pool, std::span<const BoxEntry> box,
                                 SignPredicate predicate, const BoundsOptions& options) {
  // The sign-mode search below meets the boxes the range enclosure built.
  BoxMemo memo = memo_for(expr, pool, options);
  auto E = enclose_range(memo, box, options);
  if (!E) return std::unexpected(E.error());
  if (auto v = decide(predicate, E->ball)) return *v;
  for (const std::vector<double>& p : witness_points(box)) {
    std::vector<BoxEntry> point;
    for (std::size_t i = 0; i < box.size(); ++i) point.push_back({box[i].var, p[i], p[i]});
    auto Ep = enclose_range(memo, point, options);
    if (Ep && violates(predicate, Ep->ball)) return Verdict::False;
  }
  const Side side = on_minimum(predicate) ? Side::Lower : Side::Upper;
  auto S = sign_mode_bound(memo, box, options, side);
  if (!S) return std::unexpected(S.error());
  if (side == Side::Lower ? gt0(S->bound) : lt0(S->bound)) return Verdict::True;
  if (stopped()) return Verdict::Undecided;
  if (auto y = sign_search(expr, pool, box, predicate, options)) return *y;
  if (stopped()) return Verdict::Undecided;
  auto X = extend_to_zero(box);
  if (!X) return Verdict::Undecided;
  auto y = sign_search(expr, pool, *X, predicate, options);
  return y == Verdict::True ? Verdict::True : Verdict::Undecided;
}

}  // namespace vantorel::bounds
