// The rules for exp, log, the reciprocal, the square root, integer and
// constant powers and abs (the common scheme of scheme.hpp).
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/ball/float_ops.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr Labels kExp{"exp argument", "exp result"};
constexpr Labels kLog{"log argument", "log result"};
constexpr Labels kRecip{"reciprocal argument", "reciprocal result"};
constexpr Labels kSqrt{"sqrt argument", "sqrt result"};

// Inside this unnamed namespace the overload hides the one brought in by the using-directive,
// hence the explicit scheme:: in its body.
BigFloat lower_end(const Expansion& x) { return scheme::lower_end(x.BT); }

// A model without variable terms stands for one number (its range): the
// rule is then the ball function itself, with the same domain checks.
bool is_constant(const TaylorModel& t) {
  // A model with an empty coefficient map also passes, as all_of holds on an empty range.
  return std::all_of(t.coeffs.begin(), t.coeffs.end(), [](const auto& term) {
    return std::all_of(term.first.begin(), term.first.end(), [](std::uint32_t k) { return k == 0; });
  });
}
// value must be engaged, since it is dereferenced unchecked; the callers test it first or pass a
// plain ball. The result has a zero remainder, because the ball itself carries the whole
// uncertainty.
Validated<TaylorModel> constant_result(const TaylorModel& t, std::optional<ArbBall> value, const Labels& labels) {
  TaylorModel out = TaylorModel::constant(std::move(*value), t.nvars, t.order, t.prec);
  if (auto ok = check_finite(out, labels.result); !ok) return std::unexpected(ok.error());
  return out;
}

bool is_constant_term(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
}

}  // namespace

Validated<TaylorModel> rule_exp(const TaylorModel& t) {
  auto x = expand_finite(t, kExp);
  if (!x) return std::unexpected(x.error());
  if (is_constant(t)) return constant_result(t, ArbBall::exp(x->BT), kExp);
  // exp(c0 + Σ m_j + ε) = exp(c0 + m_1 + ε)·Π_{j≥2} exp(m_j) for a few
  // monomials m_j (e^(−z²/2) on a panel is exp(c0 + a·t + b·t²)): each factor
  // composes in closed form, where the argument as a whole would cost n
  // truncated products by Horner's scheme.
  const std::size_t monomials = t.coeffs.size() - (t.constant_term() ? 1 : 0);
  // Each factor built below has a single variable monomial, so the recursive call skips this
  // branch and the recursion goes one level deep.
  if (monomials >= 2 && monomials <= 4) {
    std::optional<TaylorModel> acc;
    for (const auto& [e, c] : t.coeffs) {
      if (is_constant_term(e)) continue;
      TaylorModel part = TaylorModel::zero(t.nvars, t.order, t.prec);
      part.add_term(e, c);
      // The constant term and the remainder go into the first factor alone. Repeating them in the
      // others would multiply by exp(c0) and by the remainder's effect several times.
      if (!acc) {
        if (const ArbBall* c0 = t.constant_term()) part.add_term(Exponents(t.nvars, 0), *c0);
        part.remainder = t.remainder;
      }
      auto m = rule_exp(part);
      if (!m) return m;
      acc = acc ? TaylorModel::mul(*acc, *m) : std::move(*m);
    }
    if (acc) {
      if (auto ok = check_finite(*acc, kExp.result); !ok) return std::unexpected(ok.error());
      return std::move(*acc);
    }
  }
  const ArbBall E = ArbBall::exp(x->X0);
  std::vector<ArbBall> a;
  auto terms = append_terms(a, 0, x->n, [&](std::size_t k) {
    return ball_div(E, factorial_ball(static_cast<std::uint32_t>(k), x->p));
  });
  if (!terms) return std::unexpected(terms.error());
  // exp is its own derivative, so its ball over the enclosure, divided by (n+1)!, bounds the
  // Lagrange factor for every ξ.
  auto D = ball_div(ArbBall::exp(x->BT), factorial_ball(static_cast<std::uint32_t>(x->n + 1), x->p));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kExp);
}

Validated<TaylorModel> rule_log(const TaylorModel& t) {
  auto x = expand(t, kLog);
  if (!x) return std::unexpected(x.error());
  const BigFloat lo = lower_end(*x);
  // Tested before the constant shortcut, so constants and proper polynomials are refused with the
  // same message.
  if (!positive(lo))
    return std::unexpected(ValidatedError::domain_violation("log of an argument whose enclosure reaches 0 or below"));
  if (is_constant(t)) {
    if (auto v = ArbBall::log(x->BT)) return constant_result(t, std::move(v), kLog);
  }
  auto a0 = ArbBall::log(x->X0);
  if (!a0) return std::unexpected(ValidatedError::domain_violation("log expansion point is not positive"));
  const std::uint32_t p = x->p;
  std::vector<ArbBall> a{std::move(*a0)};
  // The coefficients are 1/(k·x0^k), negative for even k, which is what the second function picks
  // out. At x0 = 2 they start with 1/2 and −1/8.
  auto terms = append_terms(
      a, 1, x->n,
      [&](std::size_t k) {
        return ball_div(one(p), ArbBall::mul(ArbBall::powi(x->X0, static_cast<std::int64_t>(k)), counting(k, p)));
      },
      [](std::size_t k) { return k % 2 == 0; });
  if (!terms) return std::unexpected(terms.error());
  // |log^(n+1)(ξ)|/(n+1)! = 1/((n+1)·ξ^(n+1)) falls as ξ grows, so the lowest point bounds it.
  // With lo = 1/2 and n = 2 this is 1/(3·1/8) = 8/3.
  const ArbBall L = ArbBall::enclose_float(lo, p);
  auto D = ball_div(one(p), ArbBall::mul(counting(x->n + 1, p), ArbBall::powi(L, static_cast<std::int64_t>(x->n) + 1)));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kLog);
}

Validated<TaylorModel> rule_recip(const TaylorModel& t) {
  auto x = expand(t, kRecip);
  if (!x) return std::unexpected(x.error());
  if (x->BT.contains_zero())
    return std::unexpected(ValidatedError::domain_violation("reciprocal of an enclosure containing zero"));
  if (is_constant(t)) {
    if (auto v = ArbBall::div(one(x->p), x->BT)) return constant_result(t, std::move(v), kRecip);
  }
  const std::uint32_t p = x->p;
  std::vector<ArbBall> a;
  // The coefficients are 1/x0^(k+1) with a minus sign for odd k. The sign of x0 is kept by the
  // power, so negative arguments need no separate case.
  auto terms = append_terms(
      a, 0, x->n, [&](std::size_t k) { return ball_div(one(p), ArbBall::powi(x->X0, static_cast<std::int64_t>(k) + 1)); },
      [](std::size_t k) { return k % 2 == 1; });
  if (!terms) return std::unexpected(terms.error());
  // The distance to zero serves both signs. For an enclosure [−4, −2] and n = 1, mig is 2 and the
  // factor is 1/2³ = 1/8. It must be strictly positive because a power of it is the divisor.
  const BigFloat mig = x->BT.mag_lower();
  if (!positive(mig)) return std::unexpected(ValidatedError::domain_violation("reciprocal argument touches zero"));
  auto D = ball_div(one(p), ArbBall::powi(ArbBall::enclose_float(mig, p), static_cast<std::int64_t>(x->n) + 2));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kRecip);
}

Validated<TaylorModel> rule_sqrt(const TaylorModel& t) {
  auto x = expand(t, kSqrt);
  if (!x) return std::unexpected(x.error());
  const BigFloat lo = lower_end(*x);
  if (!positive(lo))
    return std::unexpected(ValidatedError::domain_violation(
        "sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"));
  if (is_constant(t)) {
    if (auto v = ArbBall::sqrt(x->BT)) return constant_result(t, std::move(v), kSqrt);
  }
  auto root = ArbBall::sqrt(x->X0);
  if (!root) return std::unexpected(ValidatedError::domain_violation("sqrt expansion point is negative"));
  const std::uint32_t p = x->p;
  const std::size_t n = x->n;
  // β_k = binomial(1/2, k) by β_k = β_(k−1)·(1/2 − (k−1))/k.
  const ArbBall half = ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), p);
  std::vector<ArbBall> beta{one(p)};
  // Runs one step past the last coefficient because beta[n + 1] enters the remainder. The values
  // start 1, 1/2, −1/8, 1/16.
  for (std::size_t k = 1; k <= n + 1; ++k) {
    auto b = ball_div(ArbBall::mul(beta.back(), ArbBall::sub(half, counting(k - 1, p))), counting(k, p));
    if (!b) return std::unexpected(b.error());
    beta.push_back(std::move(*b));
  }
  std::vector<ArbBall> a;
  // a_k = β_k·√x0/x0^k, so one square root serves all terms. At x0 = 4 the coefficients start 2,
  // 1/4, −1/64.
  auto terms = append_terms(a, 0, n, [&](std::size_t k) {
    return ball_div(ArbBall::mul(beta[k], *root), ArbBall::powi(x->X0, static_cast<std::int64_t>(k)));
  });
  if (!terms) return std::unexpected(terms.error());
  const ArbBall L = ArbBall::enclose_float(lo, p);
  auto rootL = ArbBall::sqrt(L);
  if (!rootL) return std::unexpected(err_sqrt_negative());
  // This is |β_(n+1)|·L^(1/2 − (n+1)). The exponent is negative for every n, so the lower end of
  // the enclosure gives the largest value.
  auto D = ball_div(ArbBall::mul(ArbBall::centered(beta[n + 1].mag_upper(), p), *rootL),
                    ArbBall::powi(L, static_cast<std::int64_t>(n) + 1));
  if (!D) return std::unexpected(D.error());
  return finish(*x, a, *D, kSqrt);
}

Validated<TaylorModel> rule_powi(const TaylorModel& t, std::int64_t k) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  if (k >= 0 && static_cast<std::uint64_t>(k) < kLimit) return TaylorModel::powu(t, static_cast<std::uint32_t>(k));
  if (k < 0) {
    // Negating in unsigned arithmetic avoids the signed overflow that −k would cause at the
    // smallest int64 value. There m is 2^63, which the limit then rejects.
    const std::uint64_t m = std::uint64_t{0} - static_cast<std::uint64_t>(k);
    // The power is taken first and inverted once, so a refusal comes from the enclosure of t^m
    // containing zero.
    if (m < kLimit) return rule_recip(TaylorModel::powu(t, static_cast<std::uint32_t>(m)));
  }
  return std::unexpected(ValidatedError::no_rule(fmt::format("integer exponent {} is too large for a Taylor model", k)));
}

namespace {

// x^c for a constant c on a positive argument, by the binomial series
// (x0 + h)^c = Σ β_k·x0^(c−k)·h^k, β_k = binomial(c, k), with the Lagrange
// remainder β_(n+1)·ξ^(c−n−1)·h^(n+1), ξ in the argument's enclosure; none
// where it does not apply.
std::optional<TaylorModel> binomial_power(const TaylorModel& t, const ArbBall& c) {
  // Constants are left to the fallback in rule_pow, where rule_log and rule_exp each have a direct
  // case for them.
  if (is_constant(t)) return std::nullopt;
  constexpr Labels kPow{"power argument", "power result"};
  auto x = expand_finite(t, kPow);
  if (!x) return std::nullopt;
  const BigFloat lo = lower_end(*x);
  if (!positive(lo)) return std::nullopt;
  const std::uint32_t p = x->p;
  // A whole-line ball is turned down as well as a non-finite one: it would be a valid enclosure
  // but carry no information, and the fallback may do better.
  const auto usable = [](const ArbBall& b) { return !b.is_whole_line() && finite(b); };
  const std::size_t n = x->n;
  std::vector<ArbBall> beta{one(p)};
  // c is a ball, so its uncertainty spreads into every β_k. For an exact c = 2 the values are 1,
  // 2, 1, 0, and with n = 2 the remainder factor is then zero.
  for (std::size_t k = 1; k <= n + 1; ++k) {
    auto b = ball_div(ArbBall::mul(beta.back(), ArbBall::sub(c, counting(k - 1, p))), counting(k, p));
    if (!b) return std::nullopt;
    beta.push_back(std::move(*b));
  }
  // x0^(c−k) by one division a term.
  ArbBall scaled = ArbBall::pow(x->X0, c);
  if (!usable(scaled)) return std::nullopt;
  std::vector<ArbBall> a;
  for (std::size_t k = 0; k <= n; ++k) {
    if (k > 0) {
      // Dividing the previous power by x0 lowers the exponent by one. With x0 = 4 and c = 1/2,
      // scaled runs 2, 1/2, 1/8, and the products with β_k match the coefficients rule_sqrt
      // builds.
      auto q = ball_div(scaled, x->X0);
      if (!q) return std::nullopt;
      scaled = std::move(*q);
    }
    a.push_back(ArbBall::mul(beta[k], scaled));
  }
  // ξ^(c−n−1) over the whole enclosure [lo, hi] of the argument.
  const ArbBall range = ArbBall::from_endpoints(lo, x->BT.upper(), p);
  // The exponent c − n − 1 may have either sign, so the largest value can sit at either end. That
  // is why the power is taken over the whole range and not at lo alone, as in rule_sqrt.
  const ArbBall xi = ArbBall::pow(range, ArbBall::sub(c, counting(n + 1, p)));
  if (!usable(xi)) return std::nullopt;
  const ArbBall D = ArbBall::mul(ArbBall::centered(beta[n + 1].mag_upper(), p), ArbBall::centered(xi.mag_upper(), p));
  auto m = finish(*x, a, D, kPow);
  // A failure in finish is also turned into no answer, so the caller tries the other route instead
  // of reporting this one's error.
  if (!m) return std::nullopt;
  return std::move(*m);
}

}  // namespace

// The binomial series is one composition where exp(c·log x) takes two, the
// second of them (exp of a full polynomial) by Horner's scheme; exp(c·log x)
// still answers where the series does not apply, with log's refusals.
Validated<TaylorModel> rule_pow(const TaylorModel& t, const ArbBall& c) {
  if (auto direct = binomial_power(t, c)) return std::move(*direct);
  auto L = rule_log(t);
  if (!L) return L;
  // The uncertainty of c enters through the scaling, which multiplies the coefficients and the
  // remainder of the logarithm alike.
  return rule_exp(TaylorModel::scale(*L, c));
}

Validated<TaylorModel> rule_abs(const TaylorModel& t) {
  const ArbBall r = t.range().with_rounding_slack();
  const BigFloat lo = r.lower(), hi = r.upper();
  // mpfr_sgn returns 0 for NaN, so without the is_nan test an undefined bound would count as
  // non-negative. An enclosure that only touches zero, such as [0, 3], is accepted and t is
  // returned unchanged.
  if (!ball::is_nan(lo) && mpfr_sgn(lo.get()) >= 0) return t;
  if (!ball::is_nan(hi) && mpfr_sgn(hi.get()) <= 0) return TaylorModel::neg(t);
  return std::unexpected(
      ValidatedError::domain_violation("abs over a box whose enclosure straddles zero is not smooth"));
}

}  // namespace vantorel::taylor

namespace vantorel {

Validated<TaylorModel> TaylorModel::div(const TaylorModel& a, const TaylorModel& b) {
  // The only domain check is on the divisor; a refusal by rule_recip is passed on as it stands.
  auto r = taylor::rule_recip(b);
  if (!r) return r;
  return mul(a, *r);
}

namespace expint {

Validated<TaylorModel> log_guard_ball(const TaylorModel& t, std::string_view name) {
  const BigFloat lo = t.range().lower();
  // A NaN lower end is handed to rule_log, which makes its own check. Only a definite lower end at
  // or below zero gets the message naming the calling function.
  if (ball::is_nan(lo) || mpfr_sgn(lo.get()) > 0) return taylor::rule_log(t);
  return std::unexpected(ValidatedError::domain_violation(fmt::format("{}(x) is complex for x ≤ 0", name)));
}

}  // namespace expint
}  // namespace vantorel
