/*
 * Carries a series rule from its argument to its checked model. The argument is split into a
 * midpoint and a deviation, the caller derives coefficients and a bound from that Expansion, and
 * the finishing functions compose them with the deviation. Input and result checks and failed
 * divisions come back as errors, but a coefficient list shorter than order + 1 panics in
 * compose_series.
 */
#include "core/validated/taylor/scheme.hpp"

#include <utility>

namespace vantorel::taylor::scheme {

Validated<Expansion> expand(const TaylorModel& t, const Labels& labels) {
  if (auto ok = check_finite(t, labels.argument); !ok) return std::unexpected(ok.error());
  TaylorModel::Split split = t.split_constant();
  // X0 and Bh read split's members, so they must be built before the return moves those out.
  ArbBall X0 = ArbBall::enclose_float(split.x0, t.prec);
  ArbBall Bh = split.h.range();
  ArbBall BT = ArbBall::add(X0, Bh);
  return Expansion{t.prec, t.order, std::move(split.x0), std::move(X0), std::move(split.h), std::move(Bh),
                   std::move(BT)};
}

Validated<Expansion> expand_finite(const TaylorModel& t, const Labels& labels) {
  auto x = expand(t, labels);
  if (x && !finite(x->BT)) return std::unexpected(ValidatedError::not_finite(labels.argument));
  return x;
}

ArbBall power_bound(const Expansion& x) {
  return ArbBall::from_parts(lagrange_remainder(x.n, x.p, x.Bh), ball::zero_float(x.p), x.p);
}

BigFloat lagrange_bound(const Expansion& x, const ArbBall& D) {
  return ArbBall::mul(D, power_bound(x)).with_rounding_slack().upper();
}

void keep_smaller(std::optional<BigFloat>& best, const BigFloat& candidate) {
  // An infinite or NaN candidate never becomes best, so an empty best means no finite bound was
  // found.
  if (!ball::is_finite(candidate)) return;
  if (!best || mpfr_less_p(candidate.get(), best->get())) best = ball::clone_float(candidate);
}

Validated<TaylorModel> finish_with(const Expansion& x, const std::vector<ArbBall>& a, const BigFloat& R,
                                   const Labels& labels) {
  TaylorModel out = TaylorModel::compose_series(x.h, a, R);
  if (auto ok = check_finite(out, labels.result); !ok) return std::unexpected(ok.error());
  return out;
}

Validated<TaylorModel> finish(const Expansion& x, const std::vector<ArbBall>& a, const ArbBall& D,
                              const Labels& labels) {
  return finish_with(x, a, lagrange_bound(x, D), labels);
}

Validated<std::vector<ArbBall>> over_factorials(const std::vector<ArbBall>& c, std::uint32_t p) {
  std::vector<ArbBall> a;
  a.reserve(c.size());
  // With no numerators, c.size() - 1 would wrap to the largest size_t and the loop would read past
  // the end.
  if (c.empty()) return a;
  auto terms = append_terms(
      a, 0, c.size() - 1, [&](std::size_t k) { return ball_div(c[k], factorial_ball(static_cast<std::uint32_t>(k), p)); });
  if (!terms) return std::unexpected(terms.error());
  return a;
}

Validated<std::vector<ArbBall>> integrated(ArbBall value, const std::vector<ArbBall>& g, std::uint32_t p) {
  std::vector<ArbBall> a{std::move(value)};
  // For g = {g0, g1} this yields {value, g0/1, g1/2}; an empty g runs no step and leaves value
  // alone.
  auto terms = append_terms(a, 1, g.size(), [&](std::size_t k) { return ball_div(g[k - 1], counting(k, p)); });
  if (!terms) return std::unexpected(terms.error());
  return a;
}

}  // namespace vantorel::taylor::scheme
