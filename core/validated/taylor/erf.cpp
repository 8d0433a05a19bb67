// The rules for erf and erfc. erf′ = c·e^(−x²) with c = 2/√π; the remainder
// bounds the n-th Taylor coefficient of e^(−x²) by Cauchy's estimate on a
// circle of radius t around the argument, minimised over a few radii.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr Labels kErf{"erf argument", "erf result"};

// A bound of |G_n(ξ)| for every real ξ with |ξ| ≥ mig: max |e^(−z²)| over
// |z − ξ| = t is e^(t² − ξ²/2) for |ξ| ≤ 2t and e^(−(|ξ| − t)²) for |ξ| ≥ 2t;
// both fall as |ξ| grows. m > 2.5·t leaves room for the rounding of m.
std::optional<ArbBall> cauchy_candidate(double t, double m, const ArbBall& M, std::size_t n, std::uint32_t p) {
  const ArbBall T = ArbBall::from_f64(t, p);
  ArbBall e = m > 2.5 * t ? ArbBall::neg(ArbBall::powi(ArbBall::sub(M, T), 2))
                          : ArbBall::sub(ArbBall::mul(T, T), *ArbBall::div(ArbBall::mul(M, M), ArbBall::exact_si(2, p)));
  auto F = ArbBall::div(ArbBall::exp(e), ArbBall::powi(T, static_cast<std::int64_t>(n)));
  if (!F || !finite(*F)) return std::nullopt;
  return F;
}

}  // namespace

Validated<TaylorModel> rule_erf(const TaylorModel& t) {
  auto x = expand_finite(t, kErf);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  auto root_pi = ArbBall::sqrt(ArbBall::pi(p));
  if (!root_pi) return std::unexpected(ValidatedError::not_finite("√π"));
  auto c = ball_div(ArbBall::exact_si(2, p), *root_pi);
  if (!c) return std::unexpected(c.error());
  // Coefficients of e^(−x²) from y′ = −2x·y: j·G_j = −2·(x0·G_(j−1) + G_(j−2)).
  std::vector<ArbBall> G{ArbBall::exp(ArbBall::neg(ArbBall::mul(x->X0, x->X0)))};
  for (std::size_t j = 1; j < n; ++j) {
    ArbBall s = ArbBall::mul(x->X0, G[j - 1]);
    if (j >= 2) s = ArbBall::add(s, G[j - 2]);
    auto g = ball_div(ArbBall::mul(s, ArbBall::exact_si(2, p)), counting(j, p));
    if (!g) return std::unexpected(g.error());
    G.push_back(ArbBall::neg(std::move(*g)));
  }
  std::vector<ArbBall> a{ArbBall::erf(x->X0)};
  for (std::size_t k = 1; k <= n; ++k) {
    auto ak = ball_div(ArbBall::mul(*c, G[k - 1]), counting(k, p));
    if (!ak) return std::unexpected(ak.error());
    a.push_back(std::move(*ak));
  }
  const BigFloat mig = x->BT.mag_lower();
  const double m = mpfr_get_d(mig.get(), MPFR_RNDN);
  if (!std::isfinite(m)) return std::unexpected(ValidatedError::not_finite("erf argument enclosure"));
  const ArbBall M = point(mig, p);
  const double radii[4] = {0.5, 1.0, std::max(std::sqrt(static_cast<double>(n) / 2), 0.25),
                           m > 0 ? std::max(static_cast<double>(n) / (2 * m), 0.25) : 1.0};
  std::optional<ArbBall> best;
  std::optional<BigFloat> best_upper;
  for (double r : radii) {
    if (!(std::isfinite(r) && r > 0)) continue;
    auto F = cauchy_candidate(r, m, M, n, p);
    if (!F) continue;
    BigFloat up = upper_end(*F);
    if (!best || mpfr_less_p(up.get(), best_upper->get())) {
      best = std::move(F);
      best_upper = std::move(up);
    }
  }
  if (!best) return std::unexpected(ValidatedError::not_finite("erf derivative bound"));
  auto D = ball_div(ArbBall::mul(*c, *best), ArbBall::from_f64(static_cast<double>(n + 1), p));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kErf);
}

Validated<TaylorModel> rule_erfc(const TaylorModel& t) {
  auto E = rule_erf(t);
  if (!E) return E;
  return TaylorModel::sub(TaylorModel::constant(one(t.prec), t.nvars, t.order, t.prec), *E);
}

}  // namespace vantorel::taylor
