// The rules for sin, cos, tan and their inverses. Sine, cosine and
// arctangent are series rules; tan, asin and acos are built from them by
// model arithmetic.
#include <utility>
#include <vector>

#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr Labels kTrig{"trig argument", "trig result"};
constexpr Labels kAtan{"atan argument", "atan result"};

ArbBall half_pi(std::uint32_t p) {
  return ArbBall::mul(ArbBall::pi(p), ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), p));
}

// The enclosure of every value a model stands for.
ArbBall full_range(const TaylorModel& m) { return ArbBall::add(m.bound(), m.remainder); }

}  // namespace

Validated<TaylorModel> rule_trig(const TaylorModel& t, bool sine) {
  auto x = expand(t, kTrig);
  if (!x) return std::unexpected(x.error());
  const ArbBall S0 = ArbBall::sin(x->X0), C0 = ArbBall::cos(x->X0);
  // The derivatives cycle sin, cos, −sin, −cos.
  const ArbBall cycle[4] = {S0, C0, ArbBall::neg(S0), ArbBall::neg(C0)};
  const std::size_t shift = sine ? 0 : 1;
  std::vector<ArbBall> c;
  for (std::size_t k = 0; k <= x->n; ++k) c.push_back(cycle[(k + shift) % 4]);
  auto a = over_factorials(c, x->p);
  if (!a) return std::unexpected(a.error());
  // Every derivative is bounded by 1, whatever the argument.
  auto D = ball_div(one(x->p), factorial_ball(static_cast<std::uint32_t>(x->n + 1), x->p));
  if (!D) return std::unexpected(D.error());
  return finish(*x, *a, *D, kTrig);
}

Validated<TaylorModel> rule_atan(const TaylorModel& t) {
  auto x = expand(t, kAtan);
  if (!x) return std::unexpected(x.error());
  const std::uint32_t p = x->p;
  // With x0 = cot θ: atan^(k)(x0)/k! = (−1)^(k−1)·sin(kθ)·sin^k θ / k, and
  // sin θ = 1/r with r = √(1 + x0²), the distance to the poles ±i.
  auto r = ArbBall::sqrt(ArbBall::add(one(p), ArbBall::mul(x->X0, x->X0)));
  if (!r) return std::unexpected(ValidatedError::not_finite("atan expansion radius"));
  const ArbBall theta = ArbBall::sub(half_pi(p), ArbBall::atan(x->X0));
  std::vector<ArbBall> a{ArbBall::atan(x->X0)};
  auto terms = append_terms(
      a, 1, x->n,
      [&](std::size_t k) {
        return ball_div(ArbBall::sin(ArbBall::mul(theta, counting(k, p))),
                        ArbBall::mul(counting(k, p), ArbBall::powi(*r, static_cast<std::int64_t>(k))));
      },
      [](std::size_t k) { return k % 2 == 0; });
  if (!terms) return std::unexpected(terms.error());
  // |atan^(n+1)(ξ)|/(n+1)! ≤ 1/((n+1)·(1 + ξ²)^((n+1)/2)), largest at the least |ξ|.
  const ArbBall Mg = point(x->BT.mag_lower(), p);
  auto q = ArbBall::sqrt(ArbBall::add(one(p), ArbBall::mul(Mg, Mg)));
  if (!q) return std::unexpected(ValidatedError::not_finite("atan derivative bound"));
  auto D = ball_div(one(p), ArbBall::mul(ArbBall::powi(*q, static_cast<std::int64_t>(x->n) + 1), counting(x->n + 1, p)));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kAtan);
}

Validated<TaylorModel> rule_tan(const TaylorModel& t) {
  auto Mc = rule_trig(t, false);
  if (!Mc) return Mc;
  if (full_range(*Mc).contains_zero())
    return std::unexpected(ValidatedError::domain_violation("tan: cos enclosure contains zero (pole in the box)"));
  auto Ms = rule_trig(t, true);
  if (!Ms) return Ms;
  return TaylorModel::div(*Ms, *Mc);
}

// asin x = atan(x / √(1 − x²)).
Validated<TaylorModel> rule_asin(const TaylorModel& t) {
  const TaylorModel W =
      TaylorModel::sub(TaylorModel::constant(one(t.prec), t.nvars, t.order, t.prec), TaylorModel::mul(t, t));
  if (!positive(lower_end(full_range(W))))
    return std::unexpected(
        ValidatedError::domain_violation("asin: the enclosure of 1-x² reaches 0 or below (|x| ≥ 1)"));
  auto Q = rule_sqrt(W);
  if (!Q) return Q;
  auto V = TaylorModel::div(t, *Q);
  if (!V) return V;
  return rule_atan(*V);
}

Validated<TaylorModel> rule_acos(const TaylorModel& t) {
  ArbBall h = half_pi(t.prec);
  auto A = rule_asin(t);
  if (!A) return A;
  return TaylorModel::sub(TaylorModel::constant(std::move(h), t.nvars, t.order, t.prec), *A);
}

}  // namespace vantorel::taylor
