// Series composition and the small tools every function rule shares: the
// split at the constant term, Horner composition, Lagrange power factors,
// factorials, checked division and geometric tail bounds.
#include <optional>
#include <span>
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/common/panic.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel {
namespace {

ArbBall point(const BigFloat& x, std::uint32_t prec) { return ArbBall::enclose_float(x, prec); }

// u = r/rho rounded up and q = 1 − u rounded down, when 0 ≤ u < 1.
struct Ratio {
  BigFloat u, q;
};
std::optional<Ratio> tail_ratio(const BigFloat& r, const BigFloat& rho, std::uint32_t prec) {
  if (ball::is_nan(rho) || mpfr_sgn(rho.get()) <= 0 || !ball::is_finite(r)) return std::nullopt;
  auto d = taylor::ball_div(point(r, prec), point(rho, prec));
  if (!d) return std::nullopt;
  BigFloat u = d->with_rounding_slack().upper();
  BigFloat q = ArbBall::sub(ArbBall::exact_si(1, prec), point(u, prec)).with_rounding_slack().lower();
  if (ball::is_nan(q) || mpfr_sgn(q.get()) <= 0) return std::nullopt;
  return Ratio{std::move(u), std::move(q)};
}

// Σ c_k h^k for h = a·t^e + ε (one monomial, of any degree d; ε in h's
// remainder), the argument of a function of an affine expression or of one
// power of a variable: the polynomial Σ_{k·d ≤ n} c_k a^k t^(k·e) exactly,
// and since |(u + ε)^k − u^k| ≤ (|u| + |ε|)^k − |u|^k, the remainder
// Σ_{k≥1} |c_k|·((|a| + |ε|)^k − |a|^k), plus |c_k|·(|a| + |ε|)^k for each
// term past the order (k·d > n), which is only bounded. Horner's scheme
// would spend n truncated products on it.
std::optional<TaylorModel> compose_affine(const TaylorModel& h, std::span<const ArbBall> c, std::size_t n) {
  if (h.coeffs.size() != 1) return std::nullopt;
  const auto& [e, a] = *h.coeffs.begin();
  std::size_t d = 0;
  for (std::uint32_t k : e) d += k;
  if (d == 0) return std::nullopt;
  const std::uint32_t p = h.prec;
  TaylorModel out = TaylorModel::zero(h.nvars, n, p);
  const ArbBall A = point(a.mag_upper(), p);
  const ArbBall Ae = ArbBall::add(A, point(h.remainder.mag_upper(), p));
  Exponents ek(h.nvars, 0);
  // a^k, |a|^k and (|a| + |ε|)^k as running products.
  ArbBall ak = ArbBall::exact_si(1, p), Ak = ak, Aek = ak, slack = ArbBall::exact_si(0, p);
  for (std::size_t k = 0; k <= n; ++k) {
    if (k > 0) Aek = ArbBall::mul(Aek, Ae);
    if (k * d > n) {
      slack = ArbBall::add(slack, ArbBall::mul(ArbBall::abs(c[k]), Aek));
      continue;
    }
    for (std::size_t i = 0; i < e.size(); ++i) ek[i] = static_cast<std::uint32_t>(k * e[i]);
    if (k > 0) {
      ak = ArbBall::mul(ak, a);
      Ak = ArbBall::mul(Ak, A);
      slack = ArbBall::add(slack, ArbBall::mul(ArbBall::abs(c[k]), ArbBall::sub(Aek, Ak)));
    }
    out.coeffs.emplace(ek, ArbBall::mul(c[k], ak));
  }
  out.remainder = ArbBall::centered(slack.mag_upper(), p);
  return out;
}

}  // namespace

TaylorModel::Split TaylorModel::split_constant() const {
  const ArbBall* c0 = constant_term();
  BigFloat x0 = c0 ? ball::clone_float(c0->mid()) : ball::zero_float(prec);
  TaylorModel h = add_constant(ArbBall::neg(point(x0, prec)));
  return Split{std::move(x0), std::move(h)};
}

TaylorModel TaylorModel::compose_series(const TaylorModel& h, std::span<const ArbBall> c, const BigFloat& R) {
  const std::size_t n = h.order;
  if (c.size() < n + 1) panic("compose_series: fewer coefficients than the order needs");
  // h's constant term is a tiny ball around 0 (the rounding of x0): carried
  // in the remainder it costs no product of every term.
  TaylorModel hv = h;
  const Exponents constant_term(h.nvars, 0);
  if (auto it = hv.coeffs.find(constant_term); it != hv.coeffs.end()) {
    hv.remainder = ArbBall::add(hv.remainder, it->second);
    hv.coeffs.erase(it);
  }
  if (auto affine = compose_affine(hv, c, n)) {
    affine->remainder = ArbBall::add(std::move(affine->remainder), ArbBall::centered(R, h.prec));
    return std::move(*affine);
  }
  TaylorModel acc = constant(c[n], h.nvars, n, h.prec);
  const ArbBall h_bound = hv.bound();
  for (std::size_t k = n; k-- > 0;) {
    acc = mul(acc, hv, acc.bound(), h_bound);
    acc.add_term(constant_term, c[k]);
  }
  acc.remainder = ArbBall::add(std::move(acc.remainder), ArbBall::centered(R, h.prec));
  return acc;
}

namespace taylor {

BigFloat lagrange_remainder(std::size_t n, std::uint32_t prec, const ArbBall& r) {
  BigFloat u = r.mag_upper();
  const ArbBall B = ArbBall::from_parts(std::move(u), ball::zero_float(prec), prec);
  return ArbBall::powi(B, static_cast<std::int64_t>(n) + 1).with_rounding_slack().upper();
}

ArbBall factorial_ball(std::uint32_t n, std::uint32_t prec) {
  BigInt f;
  mpz_fac_ui(f.get(), n);
  return ball::integer_ball(f, prec);
}

Validated<ArbBall> ball_div(const ArbBall& a, const ArbBall& b) {
  auto q = ArbBall::div(a, b);
  if (!q) return std::unexpected(ValidatedError::domain_violation("division by an interval containing zero"));
  return std::move(*q);
}

std::optional<BigFloat> log_series_tail_bound(const BigFloat& r, const BigFloat& rho, std::uint32_t k,
                                              std::uint32_t prec) {
  auto ratio = tail_ratio(r, rho, prec);
  if (!ratio) return std::nullopt;
  ArbBall den = ArbBall::mul(point(ratio->q, prec), ball::integer_ball(BigInt(static_cast<long>(k)), prec));
  auto d = ball_div(ArbBall::powi(point(ratio->u, prec), k), den);
  if (!d) return std::nullopt;
  return d->with_rounding_slack().upper();
}

std::optional<BigFloat> cauchy_tail_bound(const ArbBall& M, const BigFloat& r, const BigFloat& rho,
                                          std::uint32_t k, std::uint32_t prec) {
  auto ratio = tail_ratio(r, rho, prec);
  if (!ratio) return std::nullopt;
  ArbBall num = ArbBall::mul(ArbBall::powi(point(ratio->u, prec), k), ArbBall::centered(M.mag_upper(), prec));
  auto d = ball_div(num, point(ratio->q, prec));
  if (!d) return std::nullopt;
  BigFloat up = d->with_rounding_slack().upper();
  if (!ball::is_finite(up)) return std::nullopt;
  return up;
}

BigFloat float_min(const BigFloat& a, const std::optional<BigFloat>& b) {
  if (b && mpfr_less_p(b->get(), a.get())) return *b;
  return a;
}

std::optional<ArbBall> gamma_endpoint_max(const BigFloat& lo, const BigFloat& hi, const BigFloat& rho,
                                          std::uint32_t prec) {
  const std::uint32_t w = ball::guarded(prec, 32);
  const ArbBall d = point(rho, w);
  BigFloat a = ArbBall::sub(point(lo, w), d).with_rounding_slack().lower();
  if (ball::is_nan(a) || mpfr_sgn(a.get()) <= 0) return std::nullopt;
  BigFloat b = ArbBall::add(point(hi, w), d).with_rounding_slack().upper();
  // Only an upper bound is ever used, and Γ > 0 there: Γ rounded upward at
  // 64 bits is one, and far cheaper than the value at the working precision.
  constexpr std::uint32_t kBoundPrecision = 64;
  BigFloat ga(kBoundPrecision), gb(kBoundPrecision);
  mpfr_gamma(ga.get(), a.get(), MPFR_RNDU);
  mpfr_gamma(gb.get(), b.get(), MPFR_RNDU);
  BigFloat& kept = mpfr_greater_p(ga.get(), gb.get()) ? ga : gb;
  if (!ball::is_finite(kept)) return std::nullopt;
  return ArbBall::from_parts(std::move(kept), ball::zero_float(prec), prec);
}

ArbBall fresnel_disk_bound(const BigFloat& x, const BigFloat& rho, std::uint32_t prec) {
  const ArbBall P = point(rho, prec);
  return ArbBall::cosh(ArbBall::mul(ArbBall::mul(ArbBall::pi(prec), ArbBall::add(point(x, prec), P)), P));
}

}  // namespace taylor
}  // namespace vantorel
