// The rules for Γ, ψ and ψ′. Their polygamma values come from the Hurwitz
// zeta function ζ(s, a) = Σ_{k≥0} (a+k)^(−s), enclosed by Euler–Maclaurin
// summation; the remainders use Cauchy estimates on complex neighbourhoods
// (Γ) or explicit bounds of ζ (ψ, ψ′).
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/flint/arith.hpp"
#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

// Splits the zeta sum: k = 0 … 99 are added directly, and the rest is expanded in powers of
// 1/(a+100), which are small for every a > 0.
constexpr std::uint32_t kDirectTerms = 100;
// At most 40 corrections read Bernoulli numbers up to index 80, inside the table's 96. Raising
// this past 48 without enlarging kBernoulliMax would let the loop in hurwitz_zeta reach its panic.
constexpr std::uint32_t kMaxCorrections = 40;
constexpr std::uint32_t kBernoulliMax = 96;

ArbBall small(long v, std::uint32_t p) { return ArbBall::exact_si(v, p); }

// One of Γ, ψ, ψ′: its labels and the text of its domain guard.
struct Polygamma {
  Labels labels;
  const char* domain;
};
constexpr Polygamma kGamma{{"gamma argument", "gamma result"},
                           "gamma of an argument whose enclosure reaches 0 or below (poles sit at every "
                           "non-positive integer)"};
constexpr Polygamma kDigamma{{"digamma argument", "digamma result"},
                             "digamma of an argument whose enclosure reaches 0 or below (poles sit at every "
                             "non-positive integer)"};
constexpr Polygamma kTrigamma{{"trigamma argument", "trigamma result"},
                              "trigamma of an argument whose enclosure reaches 0 or below (double poles sit at "
                              "every non-positive integer)"};

// The expansion with lo > 0 checked, and lo itself.
struct Guarded {
  Expansion x;
  // Ends of the enclosure after rounding slack. The remainder bounds must hold at every point
  // between them, so they use these and not x0.
  BigFloat lo, hi;
};
// Tests the whole enclosure, because a box may reach a pole at 0 even when its expansion point is
// well to the right. After success the callers may divide by lo and its powers.
Validated<Guarded> guarded(const TaylorModel& t, const Polygamma& f) {
  auto x = expand(t, f.labels);
  if (!x) return std::unexpected(x.error());
  const ArbBall slack = x->BT.with_rounding_slack();
  BigFloat lo = slack.lower(), hi = slack.upper();
  if (!positive(lo)) return std::unexpected(ValidatedError::domain_violation(f.domain));
  return Guarded{std::move(*x), std::move(lo), std::move(hi)};
}

// 1/L^k + 1/((k−1)·L^(k−1)): a bound of ζ(k, ξ) for every ξ ≥ L, since
// ζ(s, ξ) ≤ ξ^(−s) + ξ^(1−s)/(s−1) and decreases in ξ.
Validated<ArbBall> zeta_tail_bound(const ArbBall& L, std::size_t k, std::uint32_t p) {
  auto first = ball_div(one(p), ArbBall::powi(L, static_cast<std::int64_t>(k)));
  if (!first) return first;
  auto second = ball_div(one(p), ArbBall::mul(counting(k - 1, p), ArbBall::powi(L, static_cast<std::int64_t>(k) - 1)));
  if (!second) return second;
  return ArbBall::add(*first, *second);
}

ValidatedError cancelled(const char* what) { return ValidatedError::not_finite(fmt::format("{} (cancelled)", what)); }

}  // namespace

// Built once, on the first call, and shared by reference afterwards. It is indexed by the
// Bernoulli index itself, so B_2j sits at position 2j.
const std::vector<BigRat>& bernoulli_table() {
  static const std::vector<BigRat> table = flint::bernoulli_numbers(kBernoulliMax);
  return table;
}

// Returns ζ(2, a) … ζ(m, a) with ζ(s, a) at position s − 2, and an empty vector for m < 2. Callers
// depend on that offset when they pick coefficients.
Validated<std::vector<ArbBall>> hurwitz_zeta(const ArbBall& a, std::uint32_t m, std::uint32_t p) {
  if (!positive(lower_end(a)))
    return std::unexpected(ValidatedError::domain_violation("Hurwitz zeta needs a strictly positive second argument"));
  const ArbBall aN = ArbBall::add(a, counting(kDirectTerms, p));
  auto w = ball_div(one(p), aN);
  if (!w) return std::unexpected(w.error());
  // S_s = Σ_{k<100} (a+k)^(−s), every s from one reciprocal per k.
  std::vector<ArbBall> S(m >= 2 ? m - 1 : 0, ArbBall::exact_si(0, p));
  for (std::uint32_t k = 0; k < kDirectTerms && !S.empty(); ++k) {
    if (budget::is_cancelled()) return std::unexpected(cancelled("Hurwitz zeta series"));
    auto u = ball_div(one(p), ArbBall::add(a, counting(k, p)));
    if (!u) return std::unexpected(u.error());
    // v equals u^s when the inner loop reaches s, so it starts at u² and gains one factor per
    // step.
    ArbBall v = ArbBall::mul(*u, *u);
    for (std::uint32_t s = 2; s <= m; ++s) {
      S[s - 2] = ArbBall::add(S[s - 2], v);
      v = ArbBall::mul(v, *u);
    }
  }
  std::vector<ArbBall> out;
  if (m < 2) return out;
  const std::vector<BigRat>& B = bernoulli_table();
  const ArbBall w2 = ArbBall::mul(*w, *w);
  ArbBall W = w2;
  for (std::uint32_t s = 2; s <= m; ++s) {
    if (budget::is_cancelled()) return std::unexpected(cancelled("Hurwitz zeta series"));
    if (s > 2) W = ArbBall::mul(W, *w);
    // The integral from 100 on and half the first omitted term.
    auto I = ball_div(ArbBall::mul(W, aN), counting(s - 1, p));
    if (!I) return std::unexpected(I.error());
    auto Hh = ball_div(W, small(2, p));
    if (!Hh) return std::unexpected(Hh.error());
    ArbBall total = ArbBall::add(ArbBall::add(S[s - 2], *I), *Hh);
    // The stopping threshold is relative, about 2^(−(p−4)) times the sum so far, so corrections
    // end once they no longer matter at p bits.
    BigFloat tol = total.mag_upper();
    mpfr_div_2ui(tol.get(), tol.get(), p > 4 ? p - 4 : 0, MPFR_RNDU);
    // Corrections B_2j/(2j)! · s(s+1)…(s+2j−2) · (a+100)^(−(s+2j−1)). The
    // terms of a completely monotone summand alternate, so the error after
    // any of them is below the first omitted one; twice that is kept.
    BigInt P(static_cast<long>(s));
    // D is w^(s+2j−1) and P the rising product in step j. For s = 2, P goes from 2 to 2·3·4 = 24
    // while D goes from w³ to w⁵.
    ArbBall D = ArbBall::powi(*w, static_cast<std::int64_t>(s) + 1);
    std::optional<BigFloat> previous;
    BigFloat g(p);
    for (std::uint32_t j = 1;; ++j) {
      if (j >= 2) {
        mpz_mul_ui(P.get(), P.get(), s + 2 * j - 3);
        mpz_mul_ui(P.get(), P.get(), s + 2 * j - 2);
        D = ArbBall::mul(D, w2);
      }
      if (2 * j > kBernoulliMax) panic(fmt::format("Bernoulli index {} exceeds the table", 2 * j));
      BigInt fact;
      mpz_fac_ui(fact.get(), 2 * j);
      BigInt den = B[2 * j].den();
      mpz_mul(den.get(), den.get(), fact.get());
      // Kept as an exact rational until it becomes a ball. For j = 1 it is (1/6)/2! = 1/12.
      const BigRat coefficient(B[2 * j].num(), std::move(den));
      const ArbBall Tj = ArbBall::mul(ArbBall::mul(ArbBall::from_rational(coefficient, p), ball::integer_ball(P, p)), D);
      g = Tj.mag_upper();
      // Stops when the term is small enough, when it has ceased to shrink (the expansion is
      // asymptotic, so later terms eventually grow), or at the limit. The break comes before the
      // addition, so g is the first omitted term, as the error bound requires. The negated
      // comparisons also end the loop on a NaN.
      if (!mpfr_greater_p(g.get(), tol.get()) || (previous && !mpfr_less_p(g.get(), previous->get())) ||
          j == kMaxCorrections)
        break;
      total = ArbBall::add(total, Tj);
      previous = ball::clone_float(g);
    }
    const BigFloat err = ArbBall::mul(ArbBall::centered(g, p), small(2, p)).with_rounding_slack().upper();
    ArbBall widened = ArbBall::add(total, ArbBall::centered(err, p));
    if (!finite(widened)) return std::unexpected(ValidatedError::not_finite(fmt::format("ζ({}, a)", s)));
    out.push_back(std::move(widened));
  }
  return out;
}

Validated<TaylorModel> rule_gamma(const TaylorModel& t) {
  auto gx = guarded(t, kGamma);
  if (!gx) return std::unexpected(gx.error());
  const Expansion& x = gx->x;
  const std::uint32_t p = x.p;
  const std::size_t n = x.n;
  // ψ's Taylor coefficients at x0: ψ_k = (−1)^(k+1)·ζ(k+1, x0).
  auto psi0 = ArbBall::digamma(x.X0);
  auto g0 = ArbBall::gamma(x.X0);
  if (!psi0 || !g0) return std::unexpected(ValidatedError::domain_violation(kGamma.domain));
  // The recurrence uses ζ(2) … ζ(n), for ψ_1 … ψ_(n−1). The condition k + 1 <= n below avoids the
  // unsigned wrap that n − 1 would have at n = 0.
  auto Z = hurwitz_zeta(x.X0, static_cast<std::uint32_t>(std::max<std::size_t>(n, 2)), p);
  if (!Z) return std::unexpected(Z.error());
  std::vector<ArbBall> psi{std::move(*psi0)};
  for (std::size_t k = 1; k + 1 <= n; ++k) psi.push_back(negated_if(k % 2 == 0, (*Z)[k - 1]));
  // Γ′ = Γ·ψ: (j+1)·a_(j+1) = Σ_{k≤j} ψ_k·a_(j−k).
  std::vector<ArbBall> a{std::move(*g0)};
  // Each new coefficient needs only those already stored. At x0 = 1: a_0 = 1, a_1 = ψ_0 = −γ ≈
  // −0.577, and a_2 = (ψ_0·a_1 + ψ_1·a_0)/2 ≈ (0.333 + 1.645)/2 ≈ 0.989.
  for (std::size_t j = 0; j < n; ++j) {
    ArbBall sum = ArbBall::exact_si(0, p);
    for (std::size_t k = 0; k <= j; ++k) sum = ArbBall::add(sum, ArbBall::mul(psi[k], a[j - k]));
    auto next = ball_div(sum, counting(j + 1, p));
    if (!next) return std::unexpected(next.error());
    a.push_back(std::move(*next));
  }
  // |Γ(x + iy)| ≤ Γ(x) for x > 0 and Γ is log-convex, so gamma_endpoint_max
  // bounds |Γ| on a complex neighbourhood; Cauchy's estimate does the rest.
  const BigFloat e = x.Bh.mag_upper();
  std::optional<BigFloat> lagrange, tail;
  const ArbBall U = power_bound(x);
  // Every factor is below 1, so the disks stay right of the pole at 0: lo = 2 and f = 0.75 give ρ
  // = 1.5 and a leftmost point of 0.5. A large ρ helps through ρ^(n+1) but brings Γ's growth near
  // 0 into M. Each radius yields a valid bound, so the smallest is kept.
  for (double f : {0.99, 0.9, 0.75, 0.5, 0.25, 0.1}) {
    BigFloat rho(p);
    mpfr_mul_d(rho.get(), gx->lo.get(), f, MPFR_RNDN);
    if (auto M = gamma_endpoint_max(gx->lo, gx->hi, rho, p)) {
      if (auto Q = ball_div(*M, ArbBall::powi(point(rho, p), static_cast<std::int64_t>(n) + 1)))
        keep_smaller(lagrange, ArbBall::mul(*Q, U).with_rounding_slack().upper());
    }
    BigFloat rho_t(p);
    // The tail's circle is centred on x0 alone, so its radius scales with x0 and not with lo.
    mpfr_mul_d(rho_t.get(), x.x0.get(), f, MPFR_RNDN);
    if (auto M = gamma_endpoint_max(x.x0, x.x0, rho_t, p)) {
      if (auto c = cauchy_tail_bound(*M, e, rho_t, static_cast<std::uint32_t>(n + 1), p)) keep_smaller(tail, *c);
    }
  }
  // Either bound is enough by itself, so the rule fails only when no radius gave one of either
  // kind.
  if (!lagrange && !tail) return std::unexpected(ValidatedError::not_finite("gamma remainder bound"));
  const BigFloat R = lagrange ? float_min(*lagrange, tail) : *tail;
  return finish_with(x, a, R, kGamma.labels);
}

Validated<TaylorModel> rule_digamma(const TaylorModel& t) {
  auto gx = guarded(t, kDigamma);
  if (!gx) return std::unexpected(gx.error());
  const Expansion& x = gx->x;
  const std::uint32_t p = x.p;
  const std::size_t n = x.n;
  auto psi0 = ArbBall::digamma(x.X0);
  if (!psi0) return std::unexpected(ValidatedError::domain_violation(kDigamma.domain));
  auto Z = hurwitz_zeta(x.X0, static_cast<std::uint32_t>(n + 1), p);
  if (!Z) return std::unexpected(Z.error());
  std::vector<ArbBall> a{std::move(*psi0)};
  // Position k − 1 holds ζ(k+1, x0), and even k are negated. At x0 = 1, a_1 = π²/6 ≈ 1.645 and a_2
  // = −ζ(3) ≈ −1.202. With n = 0 the zeta vector is empty and this loop does not run.
  for (std::size_t k = 1; k <= n; ++k) a.push_back(negated_if(k % 2 == 0, (*Z)[k - 1]));
  // |ψ^(n+1)(ξ)|/(n+1)! = ζ(n+2, ξ).
  auto Zb = zeta_tail_bound(point(gx->lo, p), n + 2, p);
  if (!Zb) return std::unexpected(Zb.error());
  const BigFloat A = lagrange_bound(x, *Zb);
  // |a_k| ≤ (1/x0 + 1/(n+1))·x0^(−k) for k ≥ n + 1.
  std::optional<BigFloat> B;
  auto inv = ball_div(one(p), x.X0);
  auto inv_n = ball_div(one(p), counting(n + 1, p));
  if (inv && inv_n)
    B = cauchy_tail_bound(ArbBall::add(*inv, *inv_n), x.Bh.mag_upper(), lower_end(x.X0),
                          static_cast<std::uint32_t>(n + 1), p);
  return finish_with(x, a, float_min(A, B), kDigamma.labels);
}

Validated<TaylorModel> rule_trigamma(const TaylorModel& t) {
  auto gx = guarded(t, kTrigamma);
  if (!gx) return std::unexpected(gx.error());
  const Expansion& x = gx->x;
  const std::uint32_t p = x.p;
  const std::size_t n = x.n;
  // Differentiating ψ shifts the index by one against the digamma rule, so orders up to n + 2 are
  // requested and position k holds ζ(k+2, x0). At x0 = 1, a_0 = π²/6 and a_1 = −2·ζ(3) ≈ −2.404.
  auto Z = hurwitz_zeta(x.X0, static_cast<std::uint32_t>(n + 2), p);
  if (!Z) return std::unexpected(Z.error());
  // ψ′^(k)(x0)/k! = (−1)^k·(k+1)·ζ(k+2, x0).
  std::vector<ArbBall> a;
  for (std::size_t k = 0; k <= n; ++k) a.push_back(negated_if(k % 2 == 1, ArbBall::mul(counting(k + 1, p), (*Z)[k])));
  // |ψ′^(n+1)(ξ)|/(n+1)! = (n+2)·ζ(n+3, ξ), largest at lo; the factor n + 2 is applied in the
  // final call.
  auto Zb = zeta_tail_bound(point(gx->lo, p), n + 3, p);
  if (!Zb) return std::unexpected(Zb.error());
  return finish(x, a, ArbBall::mul(counting(n + 2, p), *Zb), kTrigamma.labels);
}

}  // namespace vantorel::taylor
