// The rule for the real dilogarithm Li2(x) = −∫_0^x log(1−t)/t dt, x < 1.
// Its higher coefficients come from g = Li2′ = −log(1−x)/x, and every
// remainder rests on a bound of |g| on a complex neighbourhood that keeps
// away from the branch point 1.
#include <cmath>
#include <utility>
#include <vector>

#include "core/ball/polylog.hpp"
#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr Labels kDilog{"dilog argument", "dilog result"};

// x at p bits, rounded to nearest.
BigFloat at_prec(const BigFloat& x, std::uint32_t p) { return ball::round_float(x, p); }

BigFloat scaled(const BigFloat& x, double f, std::uint32_t p) {
  BigFloat out(p);
  mpfr_mul_d(out.get(), x.get(), f, MPFR_RNDN);
  return out;
}

}  // namespace

std::optional<ArbBall> dilog_derivative_bound(const BigFloat& a, const BigFloat& b, const BigFloat& rho,
                                              std::uint32_t p) {
  // For |z| ≥ 1/2, |log(1−z)/z| ≤ 2(|ln|1−z|| + π); for |z| < 1/2 the series
  // gives at most 2 ln 2; so 2(max |ln|1−z|| + π) bounds |g| everywhere.
  const ArbBall A = point(a, p), B = point(b, p), P = point(rho, p);
  const BigFloat dmin = lower_end(ArbBall::sub(ArbBall::sub(one(p), B), P));
  if (!positive(dmin)) return std::nullopt;
  const BigFloat dmax = upper_end(ArbBall::add(ArbBall::sub(one(p), A), P));
  auto l1 = ArbBall::log(point(dmin, p));
  auto l2 = ArbBall::log(point(dmax, p));
  if (!l1 || !l2) return std::nullopt;
  const BigFloat m1 = l1->mag_upper(), m2 = l2->mag_upper();
  const BigFloat& l = mpfr_greater_p(m1.get(), m2.get()) ? m1 : m2;
  ArbBall out = ArbBall::mul(ArbBall::add(point(l, p), ArbBall::pi(p)), ArbBall::exact_si(2, p));
  if (!finite(out)) return std::nullopt;
  return out;
}

// With q = 1/(1 − x0), L(x) = −log(1 − x) has L_0 = −log(1 − x0) and
// L_i = q^i/i at x0, and x·g = L gives x0·g_0 = L_0, x0·g_i + g_(i−1) = L_i.
Validated<std::vector<ArbBall>> dilog_derivative_coeffs(const ArbBall& X0, std::size_t n, std::uint32_t p) {
  const ArbBall Om = ArbBall::sub(one(p), X0);
  if (!positive(lower_end(Om)))
    return std::unexpected(ValidatedError::domain_violation("dilog expansion point at or past the branch point 1"));
  auto Q1 = ball_div(one(p), Om);
  if (!Q1) return std::unexpected(Q1.error());
  auto Lg = ArbBall::log(Om);
  if (!Lg) return std::unexpected(ValidatedError::domain_violation("log of a non-positive interval in the dilog expansion"));
  const ArbBall L0 = ArbBall::neg(std::move(*Lg));
  const double r0 = mpfr_get_d(X0.mid().get(), MPFR_RNDN);
  std::vector<ArbBall> g;
  if (r0 >= 0.4) {
    // Forward: stable away from 0.
    auto g0 = ball_div(L0, X0);
    if (!g0) return std::unexpected(g0.error());
    g.push_back(std::move(*g0));
    ArbBall W = *Q1;
    for (std::size_t i = 1; i < n; ++i) {
      auto Wi = ball_div(W, counting(i, p));
      if (!Wi) return std::unexpected(Wi.error());
      auto gi = ball_div(ArbBall::sub(*Wi, g[i - 1]), X0);
      if (!gi) return std::unexpected(gi.error());
      g.push_back(std::move(*gi));
      W = ArbBall::mul(W, *Q1);
    }
    return g;
  }
  // Backward from g_P ∈ [0 ± M/r^P] (Cauchy's estimate on a circle of radius
  // r below the distance to 1); the extra depth d makes (|x0|/(1−x0))^d
  // about 2^(−p), so the start value's uncertainty fades below precision.
  std::size_t d = 32;
  const double xr = (1 - r0) / std::fabs(r0);
  if (xr > 1 && std::isfinite(xr)) {
    const double tt = (p * 0.6931471805599453) / std::log(xr);
    if (std::isfinite(tt)) d = static_cast<std::size_t>(std::clamp(std::ceil(tt), 32.0, 2048.0));
  }
  const std::size_t P = n + d;
  const BigFloat r = lower_end(ArbBall::mul(Om, ArbBall::from_f64(1 - 0.5 / static_cast<double>(P), p)));
  if (!positive(r)) return std::unexpected(err_dilog_near_cut());
  const BigFloat x0 = at_prec(X0.mid(), p);
  auto M = dilog_derivative_bound(x0, x0, r, p);
  if (!M) return std::unexpected(err_dilog_near_cut());
  auto start = ball_div(*M, ArbBall::powi(point(r, p), static_cast<std::int64_t>(P)));
  if (!start) return std::unexpected(start.error());
  ArbBall G = ArbBall::centered(start->mag_upper(), p);
  ArbBall W = ArbBall::powi(*Q1, static_cast<std::int64_t>(P));
  g.assign(n, ArbBall::exact_si(0, p));
  for (std::size_t i = P; i >= 1; --i) {
    auto Wi = ball_div(W, counting(i, p));
    if (!Wi) return std::unexpected(Wi.error());
    G = ArbBall::sub(*Wi, ArbBall::mul(X0, G));
    if (i - 1 < n) g[i - 1] = G;
    W = ArbBall::mul(W, Om);
  }
  return g;
}

Validated<TaylorModel> rule_dilog(const TaylorModel& t) {
  auto x = expand_finite(t, kDilog);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  const ArbBall slack = x->BT.with_rounding_slack();
  const BigFloat lo = slack.lower(), hi = slack.upper();
  BigFloat gap(ball::prec_of(hi));
  mpfr_ui_sub(gap.get(), 1, hi.get(), MPFR_RNDN);
  const BigFloat dhi = at_prec(gap, p);
  if (!positive(dhi))
    return std::unexpected(ValidatedError::domain_violation(
        "dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, ∞))"));
  auto a0 = polylog::dilog_mpfr(x->x0, p);
  if (!a0) return std::unexpected(err_dilog_past_branch());
  std::vector<ArbBall> a{*a0};
  if (n >= 1) {
    auto g = dilog_derivative_coeffs(x->X0, n, p);
    if (!g) return std::unexpected(g.error());
    auto with_terms = integrated(std::move(*a0), std::vector<ArbBall>(g->begin(), g->begin() + n), p);
    if (!with_terms) return std::unexpected(with_terms.error());
    a = std::move(*with_terms);
  }
  // |Li2^(n+1)(ξ)|/(n+1)! = |g^(n)(ξ)|/(n!·(n+1)) ≤ M/((n+1)·ρ^n) on [lo, hi];
  // and |a_k| ≤ M′ρ′/ρ′^k about x0 for the tail.
  const BigFloat d0 = upper_end(ArbBall::sub(one(p), x->X0));
  const BigFloat x0p = at_prec(x->x0, p);
  const BigFloat e = x->Bh.mag_upper();
  const ArbBall U = power_bound(*x);
  std::optional<BigFloat> lagrange, tail;
  for (double f : {0.5, 0.75, 0.9, 0.99}) {
    const BigFloat rho = scaled(dhi, f, p);
    if (positive(rho)) {
      if (auto M = dilog_derivative_bound(lo, hi, rho, p)) {
        auto Q = ball_div(*M, ArbBall::mul(counting(n + 1, p), ArbBall::powi(point(rho, p), static_cast<std::int64_t>(n))));
        if (Q) keep_smaller(lagrange, ArbBall::mul(*Q, U).with_rounding_slack().upper());
      }
    }
    const BigFloat rho_t = scaled(d0, f, p);
    if (positive(rho_t)) {
      if (auto M = dilog_derivative_bound(x0p, x0p, rho_t, p)) {
        if (auto c = cauchy_tail_bound(ArbBall::mul(*M, point(rho_t, p)), e, rho_t, static_cast<std::uint32_t>(n + 1), p))
          keep_smaller(tail, *c);
      }
    }
  }
  if (!lagrange) return std::unexpected(err_dilog_remainder());
  return finish_with(*x, a, float_min(*lagrange, tail), kDilog);
}

}  // namespace vantorel::taylor
