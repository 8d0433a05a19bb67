// The rules for the Fresnel integrals and Bessel J0, J1: entire functions,
// expanded at x0. Fresnel differentiates its integrand sin/cos(πx²/2) by a
// Leibniz recurrence and bounds the remainder by Cauchy estimates over a
// list of radii; Bessel takes its derivatives from neighbouring orders and
// uses |J_m| ≤ 1 on the real line.
#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/ball/fresnel.hpp"
#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr Labels kFresnel{"Fresnel argument", "Fresnel result"};
constexpr Labels kBessel{"bessel argument", "bessel result"};
constexpr unsigned long kBesselReach = 1024;

ArbBall exact_integer(const BigInt& v, std::uint32_t p) { return ball::integer_ball(v, p); }

}  // namespace

Validated<TaylorModel> rule_fresnel(const TaylorModel& t, bool sine) {
  auto x = expand_finite(t, kFresnel);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  auto values = fresnel::fresnel_mpfr(x->x0, p);
  if (!values) return std::unexpected(ValidatedError::not_finite("Fresnel expansion point"));
  std::vector<ArbBall> a{sine ? values->first : values->second};
  if (n >= 1) {
    // θ = πx²/2 has θ′ = πx and θ″ = π, so the q-th derivatives of sin θ and
    // cos θ follow sn_(q+1) = π(x·cs_q + q·cs_(q−1)), cs_(q+1) = −π(x·sn_q + q·sn_(q−1)).
    const ArbBall pi = ArbBall::pi(p);
    const ArbBall theta = ArbBall::mul(ArbBall::mul(ArbBall::mul(x->X0, x->X0), pi),
                                       ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), p));
    std::vector<ArbBall> sn{ArbBall::sin(theta)}, cs{ArbBall::cos(theta)};
    for (std::size_t q = 0; q + 2 <= n; ++q) {
      ArbBall s = ArbBall::mul(x->X0, cs[q]), c = ArbBall::mul(x->X0, sn[q]);
      if (q >= 1) {
        s = ArbBall::add(s, ArbBall::mul(counting(q, p), cs[q - 1]));
        c = ArbBall::add(c, ArbBall::mul(counting(q, p), sn[q - 1]));
      }
      sn.push_back(ArbBall::mul(pi, s));
      cs.push_back(ArbBall::neg(ArbBall::mul(pi, c)));
    }
    const std::vector<ArbBall>& d = sine ? sn : cs;
    auto terms = append_terms(
        a, 1, n, [&](std::size_t k) { return ball_div(d[k - 1], factorial_ball(static_cast<std::uint32_t>(k), p)); });
    if (!terms) return std::unexpected(terms.error());
  }
  const BigFloat amag = x->BT.mag_upper();
  double ad = mpfr_get_d(amag.get(), MPFR_RNDN);
  if (std::isnan(ad)) ad = 0;
  std::vector<double> radii{0.125, 0.25, 0.5, 1, 2, 4};
  if (ad > 0) radii.push_back(static_cast<double>(n) / (ad * 3.141592653589793));
  BigFloat ax0(p);
  mpfr_abs(ax0.get(), x->x0.get(), MPFR_RNDN);
  const BigFloat e = x->Bh.mag_upper();
  const ArbBall U = power_bound(*x);
  std::optional<BigFloat> lagrange, tail;
  for (double r : radii) {
    if (!(std::isfinite(r) && r > 0)) continue;
    const BigFloat rho = ball::float_from_d(r, p);
    const ArbBall P = point(rho, p);
    // |sin(πz²/2)|, |cos(πz²/2)| ≤ cosh(π(|Re z| + ρ)ρ) within ρ of the box.
    const ArbBall M = fresnel_disk_bound(amag, rho, p);
    if (auto Q = ball_div(M, ArbBall::mul(counting(n + 1, p), ArbBall::powi(P, static_cast<std::int64_t>(n)))))
      keep_smaller(lagrange, ArbBall::mul(*Q, U).with_rounding_slack().upper());
    const ArbBall Mt = fresnel_disk_bound(ax0, rho, p);
    if (auto c = cauchy_tail_bound(ArbBall::mul(Mt, P), e, rho, static_cast<std::uint32_t>(n + 1), p))
      keep_smaller(tail, *c);
  }
  if (!lagrange) return std::unexpected(err_fresnel_remainder());
  return finish_with(*x, a, float_min(*lagrange, tail), kFresnel);
}

// J_ν^(k) = 2^(−k)·Σ_i (−1)^i·binomial(k, i)·J_(ν−k+2i).
Validated<TaylorModel> rule_bessel(const TaylorModel& t, int nu) {
  auto x = expand_finite(t, kBessel);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  // MPFR's J_n grows slow with |x| (seconds near 10^4) and fails outright
  // near 10^10: far out the rule refuses rather than stall.
  if (mpfr_cmpabs_ui(x->x0.get(), kBesselReach) > 0)
    return std::unexpected(ValidatedError::not_finite(
        fmt::format("bessel expansion point beyond |x| = {} (neighbouring orders are not evaluated that far out)",
                    kBesselReach)));
  const int lowest = nu - static_cast<int>(n);
  std::vector<ArbBall> v;
  for (std::size_t i = 0; i <= 2 * n; ++i) v.push_back(ArbBall::bessel_j(x->X0, lowest + static_cast<int>(i)));
  std::vector<ArbBall> a;
  for (std::size_t k = 0; k <= n; ++k) {
    ArbBall sum = ArbBall::exact_si(0, p);
    BigInt binom;
    for (std::size_t i = 0; i <= k; ++i) {
      mpz_bin_uiui(binom.get(), k, i);
      const ArbBall term = ArbBall::mul(exact_integer(binom, p), v[n + 2 * i - k]);
      sum = i % 2 == 0 ? ArbBall::add(sum, term) : ArbBall::sub(sum, term);
    }
    BigInt scale;
    mpz_fac_ui(scale.get(), k);
    mpz_mul_2exp(scale.get(), scale.get(), k);
    auto c = ball_div(sum, exact_integer(scale, p));
    if (!c) return std::unexpected(c.error());
    a.push_back(std::move(*c));
  }
  auto D = ball_div(one(p), factorial_ball(static_cast<std::uint32_t>(n + 1), p));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kBessel);
}

}  // namespace vantorel::taylor
