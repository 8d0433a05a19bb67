// The rule for the principal branch W of Lambert W (W·e^W = x, W ≥ −1),
// defined for x > −1/e. W^(k)(x) = e^(−kW)·p_k(W)/(1 + W)^(2k−1) with integer
// polynomials p_k, so the coefficients at x0 need only W(x0); the derivative
// bound is taken over the range of W on the box, cut into 48 pieces.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr Labels kLambert{"lambert_w argument", "lambert_w result"};
constexpr const char* kBranchPoint =
    "lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has a branch point "
    "there, where every derivative is unbounded)";
constexpr int kPieces = 48;

ArbBall integer(const BigInt& c, std::uint32_t p) { return ball::integer_ball(c, p); }

// Σ c_j·w^j by Horner's scheme; with `absolute`, Σ |c_j|·w^j.
ArbBall horner(const std::vector<BigInt>& poly, const ArbBall& w, std::uint32_t p, bool absolute = false) {
  ArbBall acc = ArbBall::exact_si(0, p);
  for (std::size_t j = poly.size(); j-- > 0;) {
    BigInt c = poly[j];
    if (absolute) mpz_abs(c.get(), c.get());
    acc = ArbBall::add(ArbBall::mul(acc, w), integer(c, p));
  }
  return acc;
}

}  // namespace

// p_(k+1)(w) = (1 + w)·p_k′(w) − (3k − 1 + k·w)·p_k(w), p_1 = 1.
std::vector<std::vector<BigInt>> lambert_w_polynomials(std::size_t count) {
  std::vector<std::vector<BigInt>> out;
  if (count == 0) return out;
  out.push_back({BigInt(1L)});
  for (std::size_t k = 1; k < count; ++k) {
    const std::vector<BigInt>& pk = out.back();
    std::vector<BigInt> q(pk.size() + 1, BigInt(0L));
    for (std::size_t i = 0; i < pk.size(); ++i) {
      const BigInt& c = pk[i];
      if (i > 0) {
        mpz_addmul_ui(q[i - 1].get(), c.get(), i);
        mpz_addmul_ui(q[i].get(), c.get(), i);
      }
      mpz_submul_ui(q[i].get(), c.get(), 3 * k - 1);
      mpz_submul_ui(q[i + 1].get(), c.get(), k);
    }
    while (q.size() > 1 && mpz_sgn(q.back().get()) == 0) q.pop_back();
    out.push_back(std::move(q));
  }
  return out;
}

Validated<TaylorModel> rule_lambert_w(const TaylorModel& t) {
  auto x = expand_finite(t, kLambert);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  auto Wm = ArbBall::lambert_w(x->BT);
  if (!Wm) return std::unexpected(ValidatedError::domain_violation(kBranchPoint));
  const ArbBall Ws = Wm->with_rounding_slack();
  const BigFloat wlo = Ws.lower(), whi = Ws.upper();
  if (!positive(lower_end(ArbBall::add(point(wlo, p), one(p)))))
    return std::unexpected(ValidatedError::domain_violation(kBranchPoint));
  auto w0 = ArbBall::lambert_w(x->X0);
  if (!w0) return std::unexpected(ValidatedError::domain_violation(kBranchPoint));
  const auto polys = lambert_w_polynomials(n + 1);
  std::vector<ArbBall> a{*w0};
  const ArbBall E = ArbBall::exp(ArbBall::neg(*w0));
  const ArbBall V = ArbBall::add(one(p), *w0);
  auto terms = append_terms(a, 1, n, [&](std::size_t k) {
    return ball_div(ArbBall::mul(horner(polys[k - 1], *w0, p), ArbBall::powi(E, static_cast<std::int64_t>(k))),
                    ArbBall::mul(ArbBall::powi(V, 2 * static_cast<std::int64_t>(k) - 1),
                                 factorial_ball(static_cast<std::uint32_t>(k), p)));
  });
  if (!terms) return std::unexpected(terms.error());
  // |W^(n+1)(ξ)|/(n+1)! over every ξ whose W lies in a piece [u, v]:
  // e^(−(n+1)w) and (1 + w)^(−(2n+1)) fall with w > −1, so their values at u
  // bound the piece, and |p_(n+1)| is bounded on it by two enclosures.
  const std::vector<BigInt>& top = polys[n];
  const BigFloat width = upper_end(ArbBall::sub(point(whi, p), point(wlo, p)));
  const auto z = [&](int i) {
    if (i == 0) return ball::clone_float(wlo);
    if (i == kPieces) return ball::clone_float(whi);
    BigFloat out(p);
    mpfr_mul_d(out.get(), width.get(), static_cast<double>(i) / kPieces, MPFR_RNDN);
    mpfr_add(out.get(), out.get(), wlo.get(), MPFR_RNDN);
    return out;
  };
  BigFloat D = ball::zero_float(p);
  const ArbBall fact = factorial_ball(static_cast<std::uint32_t>(n + 1), p);
  for (int i = 0; i < kPieces; ++i) {
    BigFloat u = z(i), v = z(i + 1);
    if (mpfr_greater_p(u.get(), v.get())) std::swap(u, v);
    const ArbBall Wp = ArbBall::span(u, v, p);
    const ArbBall f = point(Wp.mag_upper(), p);
    const BigFloat m1 = horner(top, f, p, true).mag_upper();
    const BigFloat m2 = horner(top, Wp, p).mag_upper();
    const ArbBall Pm = ArbBall::centered(mpfr_less_p(m2.get(), m1.get()) ? m2 : m1, p);
    const ArbBall Ub = point(u, p);
    auto Bi = ball_div(ArbBall::mul(ArbBall::exp(ArbBall::neg(ArbBall::mul(counting(n + 1, p), Ub))), Pm),
                       ArbBall::mul(ArbBall::powi(ArbBall::add(one(p), Ub), 2 * static_cast<std::int64_t>(n) + 1), fact));
    if (!Bi) return std::unexpected(Bi.error());
    const BigFloat bi = Bi->mag_upper();
    if (mpfr_greater_p(bi.get(), D.get())) D = ball::clone_float(bi);
  }
  return finish(*x, a, ArbBall::centered(D, p), kLambert);
}

}  // namespace vantorel::taylor
