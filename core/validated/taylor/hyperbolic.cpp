// The rules for sinh, cosh, tanh and their inverses. The inverse functions
// bound the remainder twice, by the Lagrange form and by the geometric tail
// of their Taylor series, and keep the smaller bound.
#include <utility>
#include <vector>

#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

// Shared by sinh and cosh, and so by the two models rule_tanh builds; a failure labelled here does
// not tell which of the three functions was asked for.
constexpr Labels kHyperbolic{"hyperbolic argument", "hyperbolic result"};
constexpr Labels kAsinh{"asinh argument", "asinh result"};
constexpr Labels kAcosh{"acosh argument", "acosh result"};
constexpr Labels kAtanh{"atanh argument", "atanh result"};

ArbBall powi(const ArbBall& b, std::size_t k) { return ArbBall::powi(b, static_cast<std::int64_t>(k)); }

// 1 / ((n+1)·L^(n+1)): the Lagrange factor of a derivative series g with
// |g_n(ξ)| ≤ L^−(n+1).
Validated<ArbBall> reciprocal_power_bound(const ArbBall& L, std::size_t n, std::uint32_t p) {
  // L must be a lower bound on the quantity in the denominator, since a smaller L gives a larger
  // and still valid factor. With L = 1/2 and n = 3 the result is 1/(4·(1/2)^4) = 4.
  return ball_div(one(p), ArbBall::mul(powi(L, n + 1), counting(n + 1, p)));
}

}  // namespace

// The derivatives of sinh and cosh alternate between the two functions, so two ball evaluations at
// the expansion point supply every coefficient.
Validated<TaylorModel> rule_hyperbolic(const TaylorModel& t, bool sinh) {
  auto x = expand(t, kHyperbolic);
  if (!x) return std::unexpected(x.error());
  const ArbBall Sh0 = ArbBall::sinh(x->X0), Ch0 = ArbBall::cosh(x->X0);
  std::vector<ArbBall> c;
  // For sinh the even k take Sh0 and the odd k Ch0; for cosh it is the other way round. The cosh
  // series at 0 thus starts 1, 0, 1/2 once divided by the factorials.
  for (std::size_t k = 0; k <= x->n; ++k) c.push_back((k + (sinh ? 1 : 0)) % 2 == 1 ? Sh0 : Ch0);
  auto a = over_factorials(c, x->p);
  if (!a) return std::unexpected(a.error());
  // Every derivative is bounded by cosh(|ξ|), which grows with |ξ|.
  auto D = ball_div(ArbBall::cosh(point(x->BT.mag_upper(), x->p)),
                    factorial_ball(static_cast<std::uint32_t>(x->n + 1), x->p));
  if (!D) return std::unexpected(D.error());
  return finish(*x, *a, *D, kHyperbolic);
}

// Computed as the truncated product of sinh with the reciprocal of cosh, so the result also
// carries the remainders of both models and of rule_recip. Any of those steps can refuse the
// argument.
Validated<TaylorModel> rule_tanh(const TaylorModel& t) {
  auto Mc = rule_hyperbolic(t, false);
  if (!Mc) return Mc;
  auto Ms = rule_hyperbolic(t, true);
  if (!Ms) return Ms;
  return TaylorModel::div(*Ms, *Mc);
}

// From (x² + s)·g′ + x·g = 0: (j+1)·Q·g_(j+1) = −((2j+1)·x0·g_j + j·g_(j−1)).
Validated<std::vector<ArbBall>> inverse_hyperbolic_series(const ArbBall& X0, int s, std::size_t N,
                                                          std::uint32_t p) {
  // Holds exactly N entries, g_0 to g_(N−1), the Taylor coefficients of (x² + s)^(−1/2) at X0.
  // With s = 1 and X0 = 0 they run 1, 0, −1/2, which integrate to the asinh coefficients 1, 0,
  // −1/6.
  std::vector<ArbBall> g;
  if (N == 0) return g;
  const ArbBall Q = ArbBall::add(ArbBall::mul(X0, X0), ArbBall::exact_si(s, p));
  // With s = −1 this is where an expansion point inside (−1, 1) is refused, because Q is then
  // negative.
  auto q = ArbBall::sqrt(Q);
  if (!q)
    return std::unexpected(
        ValidatedError::domain_violation("inverse-hyperbolic expansion point is outside the real domain"));
  auto g0 = ball_div(one(p), *q);
  if (!g0) return std::unexpected(g0.error());
  g.push_back(std::move(*g0));
  // Each pass appends g_(j+1), so the last one has j = N − 2. Writing the test as j + 2 <= N
  // avoids an unsigned wrap when N is 1.
  for (std::size_t j = 0; j + 2 <= N; ++j) {
    ArbBall num = ArbBall::mul(ArbBall::mul(counting(2 * j + 1, p), X0), g[j]);
    // The g_(j−1) term has factor j and vanishes at j = 0, where index j − 1 would also be out of
    // range.
    if (j >= 1) num = ArbBall::add(num, ArbBall::mul(counting(j, p), g[j - 1]));
    auto next = ball_div(num, ArbBall::mul(counting(j + 1, p), Q));
    if (!next) return std::unexpected(next.error());
    g.push_back(ArbBall::neg(std::move(*next)));
  }
  return g;
}

// With ρ = √(1 + x0²): |g_j| ≤ ρ^−(j+1) (Legendre polynomials bounded by 1),
// so |a_k| ≤ 1/(k·ρ^k) and |asinh^(n+1)(ξ)|/(n+1)! ≤ 1/((n+1)·(1 + ξ²)^((n+1)/2)).
Validated<TaylorModel> rule_asinh(const TaylorModel& t) {
  auto x = expand_finite(t, kAsinh);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  auto g = inverse_hyperbolic_series(x->X0, 1, x->n, p);
  if (!g) return std::unexpected(g.error());
  auto a = integrated(ArbBall::asinh(x->X0), *g, p);
  if (!a) return std::unexpected(a.error());
  // The derivative bound is largest where |ξ| is smallest, so the lower bound of the magnitude is
  // taken. An enclosure holding 0 gives Mg = 0, q = 1 and D = 1/(n+1).
  const ArbBall Mg = point(x->BT.mag_lower(), p);
  auto q = ArbBall::sqrt(ArbBall::add(one(p), ArbBall::mul(Mg, Mg)));
  if (!q) return std::unexpected(err_asinh_derivative());
  auto D = reciprocal_power_bound(*q, x->n, p);
  if (!D) return std::unexpected(D.error());
  const BigFloat R1 = lagrange_bound(*x, *D);
  auto rho = ArbBall::sqrt(ArbBall::add(one(p), ArbBall::mul(x->X0, x->X0)));
  if (!rho) return std::unexpected(err_asinh_radius());
  // The ratio of the tail is |h|/ρ, so h is rounded up and ρ down; both choices can only enlarge
  // the bound.
  const auto R2 = log_series_tail_bound(x->Bh.mag_upper(), lower_end(*rho), static_cast<std::uint32_t>(x->n + 1), p);
  return finish_with(*x, *a, float_min(R1, R2), kAsinh);
}

// For ξ > 1: |g_j(ξ)| ≤ (ξ − 1)^−(j+1), from the product of the series of
// (x − 1)^(−1/2) and (x + 1)^(−1/2).
Validated<TaylorModel> rule_acosh(const TaylorModel& t) {
  auto x = expand(t, kAcosh);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const BigFloat lo1 = lower_end(ArbBall::sub(x->BT, one(p)));
  // Strict positivity is needed because lo1 is raised to the power n + 1 and divided by below.
  if (!positive(lo1))
    return std::unexpected(ValidatedError::domain_violation(
        "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is "
        "unbounded at 1)"));
  auto g = inverse_hyperbolic_series(x->X0, -1, x->n, p);
  if (!g) return std::unexpected(g.error());
  auto a0 = ArbBall::acosh(x->X0);
  if (!a0) return std::unexpected(ValidatedError::domain_violation("acosh expansion point is below 1"));
  auto a = integrated(std::move(*a0), *g, p);
  if (!a) return std::unexpected(a.error());
  auto D = reciprocal_power_bound(point(lo1, p), x->n, p);
  if (!D) return std::unexpected(D.error());
  const BigFloat R1 = lagrange_bound(*x, *D);
  // Here the distance to 1 is measured from the expansion point, whereas R1 uses the worst point
  // of the whole enclosure; either one can be the smaller.
  const auto R2 = log_series_tail_bound(x->Bh.mag_upper(), lower_end(ArbBall::sub(x->X0, one(p))),
                                        static_cast<std::uint32_t>(x->n + 1), p);
  return finish_with(*x, *a, float_min(R1, R2), kAcosh);
}

// atanh x = ½·(log(1 + x) − log(1 − x)).
Validated<TaylorModel> rule_atanh(const TaylorModel& t) {
  auto x = expand(t, kAtanh);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  const BigFloat pl = lower_end(ArbBall::add(x->BT, one(p)));
  const BigFloat ml = lower_end(ArbBall::sub(one(p), x->BT));
  // pl and ml are the least distances to −1 and to 1. Both become divisors, so an enclosure that
  // merely touches an end is refused.
  if (!positive(pl) || !positive(ml))
    return std::unexpected(
        ValidatedError::domain_violation("atanh of an argument whose enclosure leaves or touches (-1, 1)"));
  const ArbBall Am = ArbBall::sub(one(p), x->X0), Ap = ArbBall::add(one(p), x->X0);
  auto a0 = ArbBall::atanh(x->X0);
  if (!a0) return std::unexpected(ValidatedError::domain_violation("atanh expansion point is outside (-1, 1)"));
  std::vector<ArbBall> a{std::move(*a0)};
  // a_k = (1/(1 − x0)^k ± 1/(1 + x0)^k)/(2k), with plus for odd k. At x0 = 0 this gives 1, 0, 1/3
  // for k = 1, 2, 3.
  for (std::size_t k = 1; k <= n; ++k) {
    auto u = ball_div(one(p), powi(Am, k));
    if (!u) return std::unexpected(u.error());
    auto w = ball_div(one(p), powi(Ap, k));
    if (!w) return std::unexpected(w.error());
    auto c = ball_div(k % 2 == 1 ? ArbBall::add(*u, *w) : ArbBall::sub(*u, *w), counting(2 * k, p));
    if (!c) return std::unexpected(c.error());
    a.push_back(std::move(*c));
  }
  auto dm = ball_div(one(p), powi(point(ml, p), n + 1));
  if (!dm) return std::unexpected(dm.error());
  auto dp = ball_div(one(p), powi(point(pl, p), n + 1));
  if (!dp) return std::unexpected(dp.error());
  // The two logarithms are bounded separately, each at its own worst end of the enclosure, and the
  // halves added. The sum covers every ξ although no single ξ reaches both.
  auto D = ball_div(ArbBall::add(*dm, *dp), counting(2 * (n + 1), p));
  if (!D) return std::unexpected(D.error());
  const BigFloat R1 = lagrange_bound(*x, *D);
  const BigFloat hm = x->Bh.mag_upper();
  const auto t1 = log_series_tail_bound(hm, lower_end(Am), static_cast<std::uint32_t>(n + 1), p);
  const auto t2 = log_series_tail_bound(hm, lower_end(Ap), static_cast<std::uint32_t>(n + 1), p);
  std::optional<BigFloat> R2;
  // R2 needs a tail bound for both logarithms; otherwise it stays empty and R1 is the only bound
  // supplied.
  if (t1 && t2) {
    auto half = ball_div(ArbBall::add(point(*t1, p), point(*t2, p)), ArbBall::exact_si(2, p));
    if (half) R2 = upper_end(*half);
  }
  return finish_with(*x, a, float_min(R1, R2), kAtanh);
}

}  // namespace vantorel::taylor
