// Taylor-model arithmetic: construction, the range of the polynomial part,
// sums, scaling, truncating products and powers, and the integral over the
// normalised interval.
#include <algorithm>
#include <optional>
#include <vector>
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/common/panic.hpp"
#include "core/validated/taylor/scheme.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel {
namespace {

ArbBall exact_zero(std::uint32_t prec) { return ArbBall::exact_si(0, prec); }

std::uint32_t checked_model_prec(std::uint32_t prec) {
  // A zero precision is a programming error and panics, unlike the domain failures, which are
  // returned as values.
  if (prec == 0) panic("precision out of range");
  return prec;
}

// One odd exponent is enough for a monomial to take both signs on the box [−1, 1]^nvars.
bool any_odd(const Exponents& e) {
  return std::any_of(e.begin(), e.end(), [](std::uint32_t k) { return k % 2 != 0; });
}
bool all_zero(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
}

}  // namespace

TaylorModel TaylorModel::zero(std::size_t nvars, std::size_t order, std::uint32_t prec) {
  checked_model_prec(prec);
  return TaylorModel{nvars, order, {}, exact_zero(prec), prec};
}

TaylorModel TaylorModel::constant(ArbBall c, std::size_t nvars, std::size_t order, std::uint32_t prec) {
  TaylorModel m = zero(nvars, order, prec);
  // The constant term is stored under a key of nvars zeros. constant_term() looks up exactly that
  // key, so its length must match nvars.
  m.coeffs.emplace(Exponents(nvars, 0), std::move(c));
  return m;
}

// Represents centre + half_width·t_i with t_i in [−1, 1]. Both numbers are enclosed as balls and
// the remainder starts at zero.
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
  // The terms other than the constant one are summed as an interval with
  // outward rounding, then added to the constant term.
  BigFloat lo = ball::zero_float(prec), hi = ball::zero_float(prec);
  const ArbBall* c0 = nullptr;
  for (const auto& [e, c] : coeffs) {
    if (all_zero(e)) {
      c0 = &c;
    } else if (any_odd(e)) {
      // An odd monomial covers [−1, 1], so its coefficient widens both ends by its largest
      // magnitude. For 1 + 2t + 3t² the sums become lo = −2 and hi = 2 + 3 = 5, and the constant
      // shifts them to [−1, 6].
      const BigFloat m = c.mag_upper();
      mpfr_sub(lo.get(), lo.get(), m.get(), MPFR_RNDD);
      mpfr_add(hi.get(), hi.get(), m.get(), MPFR_RNDU);
    } else if (mpfr_sgn(c.mid().get()) >= 0) {  // t^e ranges over [0, 1]: hull(0, c)
      const BigFloat u = c.upper(), l = c.lower();
      mpfr_add(hi.get(), hi.get(), u.get(), MPFR_RNDU);
      // A coefficient ball with a non-negative midpoint can still reach below zero, and that part
      // must count towards lo.
      if (mpfr_sgn(l.get()) < 0) mpfr_add(lo.get(), lo.get(), l.get(), MPFR_RNDD);
    } else {
      const BigFloat u = c.upper(), l = c.lower();
      mpfr_add(lo.get(), lo.get(), l.get(), MPFR_RNDD);
      if (mpfr_sgn(u.get()) > 0) mpfr_add(hi.get(), hi.get(), u.get(), MPFR_RNDU);
    }
  }
  // mpfr_sgn gives 0 for NaN, so a NaN coefficient passes through the branches above and shows up
  // only in the sums. It must be caught before an interval is built from them.
  if (ball::is_nan(lo) || ball::is_nan(hi)) return ArbBall::whole_line(prec);
  const bool none = mpfr_zero_p(lo.get()) && mpfr_zero_p(hi.get());
  if (none) return c0 ? ArbBall::add(exact_zero(prec), *c0) : exact_zero(prec);
  ArbBall rest = ArbBall::span(lo, hi, prec);
  return c0 ? ArbBall::add(*c0, rest) : rest;
}

// bound() covers the polynomial part alone; adding the remainder gives an enclosure of every value
// the model stands for.
ArbBall TaylorModel::range() const { return ArbBall::add(bound(), remainder); }

const ArbBall* TaylorModel::constant_term() const {
  auto it = coeffs.find(Exponents(nvars, 0));
  return it == coeffs.end() ? nullptr : &it->second;
}

void TaylorModel::add_term(const Exponents& e, ArbBall c) {
  auto [it, inserted] = coeffs.try_emplace(e, std::move(c));
  // try_emplace leaves its argument untouched when the key already exists, so c is still valid
  // here in spite of the std::move.
  if (!inserted) it->second = ArbBall::add(it->second, c);
}

TaylorModel TaylorModel::add_constant(ArbBall c) const& { return TaylorModel(*this).add_constant(std::move(c)); }

TaylorModel TaylorModel::add_constant(ArbBall c) && {
  add_term(Exponents(nvars, 0), std::move(c));
  return std::move(*this);
}

TaylorModel TaylorModel::add(const TaylorModel& a, const TaylorModel& b) { return add(TaylorModel(a), b); }

TaylorModel TaylorModel::add(TaylorModel&& a, const TaylorModel& b) {
  a.add_in_place(b);
  return std::move(a);
}

// Nothing is truncated or checked: the result keeps the nvars, order and prec of the left operand,
// and like terms are merged by add_term.
void TaylorModel::add_in_place(const TaylorModel& b) {
  for (const auto& [e, c] : b.coeffs) add_term(e, c);
  remainder = ArbBall::add(remainder, b.remainder);
}

TaylorModel TaylorModel::neg(const TaylorModel& m) {
  TaylorModel r = m;
  for (auto& [e, c] : r.coeffs) c = ArbBall::neg(std::move(c));
  r.remainder = ArbBall::neg(std::move(r.remainder));
  return r;
}

// Remainders are treated as independent and do not cancel: subtracting a model with remainder [−ε,
// ε] from itself leaves [−2ε, 2ε].
TaylorModel TaylorModel::sub(const TaylorModel& a, const TaylorModel& b) { return add(a, neg(b)); }

TaylorModel TaylorModel::scale(const TaylorModel& m, const ArbBall& c) {
  TaylorModel r = m;
  for (auto& [e, k] : r.coeffs) k = ArbBall::mul(std::move(k), c);
  r.remainder = ArbBall::mul(std::move(r.remainder), c);
  return r;
}

// With a = Pa + Ra and b = Pb + Rb, the product is Pa·Pb + Pa·Rb + Pb·Ra + Ra·Rb. The bounds
// passed on therefore concern the polynomial parts only, without the remainders.
TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) { return mul(a, b, a.bound(), b.bound()); }

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b, const ArbBall& a_bound,
                             const ArbBall& b_bound) {
  const std::uint32_t p = std::max(a.prec, b.prec);
  // The result can be no more exact than the coarser factor, so the lower order decides which
  // products are kept.
  const std::size_t N = std::min(a.order, b.order);
  TaylorModel r = zero(a.nvars, N, p);
  // Products above the order are only bounded: |P| ≤ |Ca|·|Cb|, and its
  // sign is known when neither factor holds 0. They are summed as the
  // interval [dlo, dhi] with outward rounding.
  struct Magnitude {
    BigFloat mag;
    int sign;
  };
  const auto magnitudes = [](const TaylorModel& m) {
    std::vector<Magnitude> out;
    out.reserve(m.coeffs.size());
    for (const auto& [e, c] : m.coeffs)
      out.push_back({c.mag_upper(), c.contains_zero() ? 0 : mpfr_sgn(c.mid().get())});
    return out;
  };
  // Filled at the first product above the order, so a multiplication that drops nothing does not
  // pay for them.
  std::optional<std::vector<Magnitude>> mag_a, mag_b;
  BigFloat dlo = ball::zero_float(p), dhi = ball::zero_float(p), M(p);
  Exponents s;
  std::size_t i = 0;
  for (const auto& [ea, ca] : a.coeffs) {
    std::size_t j = 0;
    for (const auto& [eb, cb] : b.coeffs) {
      const std::size_t n = std::min(ea.size(), eb.size());
      s.assign(n, 0);
      std::size_t degree = 0;
      for (std::size_t k = 0; k < n; ++k) {
        s[k] = ea[k] + eb[k];
        degree += s[k];
      }
      if (degree <= N) {
        r.add_term(s, ArbBall::mul(ca, cb));
      } else {
        if (!mag_a) mag_a = magnitudes(a), mag_b = magnitudes(b);
        // i and j index vectors filled in the iteration order of coeffs, so both counters must
        // advance on every pair, including those whose product is kept.
        const Magnitude &ma = (*mag_a)[i], &mb = (*mag_b)[j];
        mpfr_mul(M.get(), ma.mag.get(), mb.mag.get(), MPFR_RNDU);
        // A zero exponent counts as odd: t^s then ranges over [−1, 1].
        const bool all_even_positive =
            std::all_of(s.begin(), s.end(), [](std::uint32_t k) { return k != 0 && k % 2 == 0; });
        // In one variable with order 2, 3t²·2t² is known to lie in [0, 6] and raises dhi alone,
        // while 3t²·2t can take either sign and adds [−6, 6]. A coefficient ball holding 0 has
        // sign 0 and also widens both ends.
        const int sign = all_even_positive ? ma.sign * mb.sign : 0;
        if (sign >= 0) mpfr_add(dhi.get(), dhi.get(), M.get(), MPFR_RNDU);
        if (sign <= 0) mpfr_sub(dlo.get(), dlo.get(), M.get(), MPFR_RNDD);
      }
      ++j;
    }
    ++i;
  }
  ArbBall dropped = ball::is_nan(dlo) || ball::is_nan(dhi) ? ArbBall::whole_line(p) : ArbBall::span(dlo, dhi, p);
  ArbBall rem = ArbBall::add(dropped, ArbBall::mul(a_bound, b.remainder));
  rem = ArbBall::add(rem, ArbBall::mul(b_bound, a.remainder));
  r.remainder = ArbBall::add(rem, ArbBall::mul(a.remainder, b.remainder));
  return r;
}

// Binary powering. For n = 5, acc takes m, base is squared twice, and acc becomes m·m⁴. The
// exponent 0 gives the constant 1 whatever m holds.
TaylorModel TaylorModel::powu(const TaylorModel& m, std::uint32_t n) {
  checked_model_prec(m.prec);
  if (n == 0) return constant(ArbBall::exact_si(1, m.prec), m.nvars, m.order, m.prec);
  std::optional<TaylorModel> acc;
  TaylorModel base = m;
  for (;;) {
    if (n & 1u) acc = acc ? mul(*acc, base) : base;
    // Leaving before the squaring saves a product that would go unused. The last pass has n = 1,
    // so acc is set by then.
    if (n < 2) break;
    base = mul(base, base);
    n >>= 1;
  }
  return std::move(*acc);
}

namespace taylor {

Validated<void> check_finite(const TaylorModel& m, const std::string& label) {
  bool ok = scheme::finite(m.remainder);
  for (const auto& [e, c] : m.coeffs) ok = ok && scheme::finite(c);
  if (!ok) return std::unexpected(ValidatedError::not_finite(label));
  return {};
}

// Integrates over t in [−1, 1]. Odd powers vanish, an even power e contributes 2c/(e + 1), and the
// remainder counts with the interval length 2. For 1 + 3t² the result is 2 + 2 = 4.
Validated<ArbBall> integrate_normalized_1d(const TaylorModel& m) {
  if (m.nvars != 1)
    return std::unexpected(
        ValidatedError::invalid_request("integrate_normalized_1d requires a univariate Taylor model"));
  ArbBall acc = exact_zero(m.prec);
  const ArbBall two = ArbBall::exact_si(2, m.prec);
  for (const auto& [e, c] : m.coeffs) {
    if (e[0] % 2 != 0) continue;
    auto q = ArbBall::div(ArbBall::mul(two, c), ArbBall::exact_si(static_cast<long>(e[0]) + 1, m.prec));
    // If the division yields no value, the whole line keeps the enclosure valid at the cost of all
    // precision.
    acc = ArbBall::add(std::move(acc), q ? std::move(*q) : ArbBall::whole_line(m.prec));
  }
  return ArbBall::add(std::move(acc), ArbBall::mul(two, m.remainder));
}

}  // namespace taylor
}  // namespace vantorel
