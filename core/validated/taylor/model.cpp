// Taylor-model arithmetic: construction, the range of the polynomial part,
// sums, scaling, truncating products and powers, and the integral over the
// normalised interval.
#include <algorithm>
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/common/panic.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel {
namespace {

ArbBall exact_zero(std::uint32_t prec) { return ArbBall::exact_si(0, prec); }

std::uint32_t checked_model_prec(std::uint32_t prec) {
  if (prec == 0) panic("precision out of range");
  return prec;
}

bool any_odd(const Exponents& e) {
  return std::any_of(e.begin(), e.end(), [](std::uint32_t k) { return k % 2 != 0; });
}
bool all_zero(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
}

// [0 ± |c|]: the range of c·t^e when some t^e ranges over [−1, 1].
ArbBall symmetric(const ArbBall& c, std::uint32_t prec) { return ArbBall::centered(c.mag_upper(), prec); }

bool finite(const ArbBall& b) { return ball::is_finite(b.mid()) && ball::is_finite(b.rad()); }

}  // namespace

TaylorModel TaylorModel::zero(std::size_t nvars, std::size_t order, std::uint32_t prec) {
  checked_model_prec(prec);
  return TaylorModel{nvars, order, {}, exact_zero(prec), prec};
}

TaylorModel TaylorModel::constant(ArbBall c, std::size_t nvars, std::size_t order, std::uint32_t prec) {
  TaylorModel m = zero(nvars, order, prec);
  m.coeffs.emplace(Exponents(nvars, 0), std::move(c));
  return m;
}

TaylorModel TaylorModel::variable(std::size_t i, const BigFloat& centre, const BigFloat& half_width,
                                  std::size_t nvars, std::size_t order, std::uint32_t prec) {
  if (i >= nvars) panic("Taylor model variable index out of range");
  TaylorModel m = constant(ArbBall::enclose_float(centre, checked_model_prec(prec)), nvars, order, prec);
  Exponents e(nvars, 0);
  e[i] = 1;
  m.coeffs.emplace(std::move(e), ArbBall::enclose_float(half_width, prec));
  return m;
}

ArbBall TaylorModel::bound() const {
  ArbBall acc = exact_zero(prec);
  for (const auto& [e, c] : coeffs) {
    if (all_zero(e))
      acc = ArbBall::add(std::move(acc), c);
    else if (any_odd(e))
      acc = ArbBall::add(std::move(acc), symmetric(c, prec));
    else
      acc = ArbBall::add(std::move(acc), ArbBall::hull(exact_zero(prec), c));
  }
  return acc;
}

ArbBall TaylorModel::range() const { return ArbBall::add(bound(), remainder); }

const ArbBall* TaylorModel::constant_term() const {
  auto it = coeffs.find(Exponents(nvars, 0));
  return it == coeffs.end() ? nullptr : &it->second;
}

void TaylorModel::add_term(const Exponents& e, ArbBall c) {
  auto it = coeffs.find(e);
  if (it == coeffs.end())
    coeffs.emplace(e, std::move(c));
  else
    it->second = ArbBall::add(std::move(it->second), std::move(c));
}

TaylorModel TaylorModel::add_constant(ArbBall c) const {
  TaylorModel m = *this;
  m.add_term(Exponents(nvars, 0), std::move(c));
  return m;
}

TaylorModel TaylorModel::add(const TaylorModel& a, const TaylorModel& b) {
  TaylorModel m = a;
  for (const auto& [e, c] : b.coeffs) m.add_term(e, c);
  m.remainder = ArbBall::add(std::move(m.remainder), b.remainder);
  return m;
}

TaylorModel TaylorModel::neg(const TaylorModel& m) {
  TaylorModel r = m;
  for (auto& [e, c] : r.coeffs) c = ArbBall::neg(std::move(c));
  r.remainder = ArbBall::neg(std::move(r.remainder));
  return r;
}

TaylorModel TaylorModel::sub(const TaylorModel& a, const TaylorModel& b) { return add(a, neg(b)); }

TaylorModel TaylorModel::scale(const TaylorModel& m, const ArbBall& c) {
  TaylorModel r = m;
  for (auto& [e, k] : r.coeffs) k = ArbBall::mul(std::move(k), c);
  r.remainder = ArbBall::mul(std::move(r.remainder), c);
  return r;
}

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) {
  const std::uint32_t p = std::max(a.prec, b.prec);
  const std::size_t N = std::min(a.order, b.order);
  TaylorModel r = zero(a.nvars, N, p);
  ArbBall dropped = exact_zero(p);
  Exponents s;
  for (const auto& [ea, ca] : a.coeffs) {
    for (const auto& [eb, cb] : b.coeffs) {
      ArbBall P = ArbBall::mul(ca, cb);
      const std::size_t n = std::min(ea.size(), eb.size());
      s.assign(n, 0);
      std::size_t degree = 0;
      for (std::size_t i = 0; i < n; ++i) {
        s[i] = ea[i] + eb[i];
        degree += s[i];
      }
      if (degree <= N) {
        r.add_term(s, std::move(P));
        continue;
      }
      // A zero exponent counts as odd here: the dropped term is bounded by
      // [0 ± |P|] unless every exponent is positive and even.
      const bool all_even_positive =
          std::all_of(s.begin(), s.end(), [](std::uint32_t k) { return k != 0 && k % 2 == 0; });
      dropped = ArbBall::add(std::move(dropped),
                             all_even_positive ? ArbBall::hull(exact_zero(p), P) : symmetric(P, p));
    }
  }
  ArbBall rem = ArbBall::add(std::move(dropped), ArbBall::mul(a.bound(), b.remainder));
  rem = ArbBall::add(std::move(rem), ArbBall::mul(b.bound(), a.remainder));
  r.remainder = ArbBall::add(std::move(rem), ArbBall::mul(a.remainder, b.remainder));
  return r;
}

TaylorModel TaylorModel::powu(const TaylorModel& m, std::uint32_t n) {
  checked_model_prec(m.prec);
  if (n == 0) return constant(ArbBall::exact_si(1, m.prec), m.nvars, m.order, m.prec);
  std::optional<TaylorModel> acc;
  TaylorModel base = m;
  for (;;) {
    if (n & 1u) acc = acc ? mul(*acc, base) : base;
    if (n < 2) break;
    base = mul(base, base);
    n >>= 1;
  }
  return std::move(*acc);
}

namespace taylor {

Validated<void> check_finite(const TaylorModel& m, const std::string& label) {
  bool ok = finite(m.remainder);
  for (const auto& [e, c] : m.coeffs) ok = ok && finite(c);
  if (!ok) return std::unexpected(ValidatedError::not_finite(label));
  return {};
}

Validated<ArbBall> integrate_normalized_1d(const TaylorModel& m) {
  if (m.nvars != 1)
    return std::unexpected(
        ValidatedError::invalid_request("integrate_normalized_1d requires a univariate Taylor model"));
  ArbBall acc = exact_zero(m.prec);
  const ArbBall two = ArbBall::exact_si(2, m.prec);
  for (const auto& [e, c] : m.coeffs) {
    if (e[0] % 2 != 0) continue;
    auto q = ArbBall::div(ArbBall::mul(two, c), ArbBall::exact_si(static_cast<long>(e[0]) + 1, m.prec));
    acc = ArbBall::add(std::move(acc), q ? std::move(*q) : ArbBall::whole_line(m.prec));
  }
  return ArbBall::add(std::move(acc), ArbBall::mul(two, m.remainder));
}

}  // namespace taylor
}  // namespace vantorel
