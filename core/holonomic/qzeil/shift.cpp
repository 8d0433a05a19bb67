// The shift quotients, factor by factor, refusing in the order the checks
// are written.
#include "core/holonomic/qzeil/shift.hpp"

#include <fmt/format.h>

namespace vantorel::qzeil {
namespace {

using Err = QHolonomicError;

// The bound is inclusive and two-sided, and it compares v directly instead of taking an absolute
// value, so INT64_MIN is handled like other values that are too small.
bool within(std::int64_t v) { return v <= kMaxAffine && v >= -kMaxAffine; }

std::unexpected<Err> overflow() { return std::unexpected(Err::unsupported("linear form overflow")); }
std::unexpected<Err> zero_factor() {
  return std::unexpected(Err::not_q_hypergeometric("q-Pochhammer factor is identically zero"));
}

TriRatFn constant(const UniRatFn& c) { return TriRatFn::from_uni(c); }

// A budget stop parked by the field arithmetic: its gcds now answer 1, so
// going on would only grow unreduced fractions. The search maps the stop.
bool budget_stopped() {
  // Two slots are read because two layers of arithmetic park their stops separately. Only the
  // budget alternatives count here; a record of another kind in either slot makes this return
  // false.
  const auto& f = field_trip_slot();
  const auto& g = qfield::trip_slot();
  return (f && std::holds_alternative<field_stop::Budget>(*f)) ||
         (g && std::holds_alternative<qfield_stop::BudgetStop>(*g));
}

// Multiplies Q^e into acc.
std::expected<void, Err> multiply_power(TriRatFn& acc, const TriRatFn& Q, std::int32_t e) {
  // Tested before the power so that no new work starts on a stop parked by an earlier factor.
  if (budget_stopped()) return std::unexpected(Err::search_exhausted("stopped by the budget"));
  auto p = TriRatFn::pow(Q, e);
  // Tested again because the power itself can run out of budget. This must come before the test of
  // p, or a stop could be reported as a factor that is identically zero.
  if (budget_stopped()) return std::unexpected(Err::search_exhausted("stopped by the budget"));
  if (!p) return zero_factor();
  acc = TriRatFn::mul(acc, *p);
  return {};
}

std::expected<void, Err> multiply_quad(TriRatFn& acc, const BigRat& kappa, const BigRat& nu, const BigRat& gamma,
                                       std::string_view shift) {
  // The form comes back as exponents a of q^n, b of q^k and c of q, which is the order monomial
  // takes.
  auto L = quad_shift_monomial(kappa, nu, gamma, shift);
  if (!L) return std::unexpected(L.error());
  acc = TriRatFn::mul(acc, TriRatFn::monomial(L->a, L->b, L->c));
  return {};
}

// R(shifted)/R for the rational part.
std::expected<TriRatFn, Err> rat_quotient(const TriRatFn& rat, bool in_k, std::int64_t s) {
  // Refusing a zero term here is what allows the quotient below to be dereferenced without a test:
  // the divisor is then non-zero.
  if (rat.is_zero()) return std::unexpected(Err::not_q_hypergeometric("term vanishes identically"));
  const TriRatFn shifted =
      in_k ? TriRatFn::normalize(BiRatFnPoly::q_shift_k(rat.num, s), BiRatFnPoly::q_shift_k(rat.den, s))
           : TriRatFn::normalize(BiRatFnPoly::q_shift_n(rat.num, s), BiRatFnPoly::q_shift_n(rat.den, s));
  return *TriRatFn::div(shifted, rat);
}

BigRat rat_of(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }

}  // namespace

// With all three coefficients zero, q^L is 1 and the factor is 0, which could neither be divided
// by nor give a usable quotient. Other forms give a non-zero factor, for example a = 0, b = 1, c =
// 0 gives 1 − q^k.
std::expected<TriRatFn, QHolonomicError> one_minus_q_power(const LinearForm& L) {
  if (L.a == 0 && L.b == 0 && L.c == 0)
    return std::unexpected(Err::not_q_hypergeometric(
        "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined q-hypergeometric "
        "term"));
  return TriRatFn::sub(TriRatFn::one(), TriRatFn::monomial(L.a, L.b, L.c));
}

std::expected<LinearForm, QHolonomicError> quad_shift_monomial(const BigRat& kappa, const BigRat& nu,
                                                               const BigRat& gamma, std::string_view shift) {
  std::int64_t out[3];
  const BigRat* in[3] = {&kappa, &nu, &gamma};
  for (int i = 0; i < 3; ++i) {
    // Each coefficient must be a whole number that fits 64 bits before to_i64 reads its numerator.
    if (!in[i]->den_is_one() || !in[i]->num().fits_i64())
      return std::unexpected(Err::unsupported(fmt::format(
          "the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the {}-shift: its quotient exponent {}·k + {}·n "
          "+ {} is not integral",
          shift, kappa.to_string(), nu.to_string(), gamma.to_string())));
    out[i] = in[i]->num().to_i64();
  }
  // The range is tested only after all three conversions, so a non-integral exponent is reported
  // ahead of one that is merely too large.
  for (std::int64_t v : out)
    if (!within(v)) return overflow();
  // The inputs come in the order k, n, constant, while LinearForm holds n, k, constant; hence the
  // swapped indices.
  return LinearForm{out[1], out[0], out[2]};
}

// With g = s_u/d, h = s_v + g and P = u + d·v, the ratio equals (q^P; q^d)_h / (q^u; q^d)_g, so
// the symbolic length v drops out and finitely many factors remain. For d = 2, s_u = 2, s_v = 0,
// both g and h are 1 and the result is (1 − q^(u+2v))/(1 − q^u).
std::expected<TriRatFn, QHolonomicError> qpochhammer_shift_ratio(const QPochFactor& f, std::int64_t s_u,
                                                                 std::int64_t s_v) {
  const std::int64_t d = f.d;
  // Must come first, since d divides below and a zero would be undefined behaviour.
  if (d <= 0) return std::unexpected(Err::invalid_input("the q-Pochhammer base step must be a positive integer"));
  if (s_u % d != 0)
    return std::unexpected(Err::unsupported(fmt::format(
        "(q^u; q^{})_v shifts its first argument by {}, which q^{} does not divide: the quotient is an infinite "
        "product and is outside the class this module supports",
        d, s_u, d)));
  const std::int64_t g = s_u / d;
  std::int64_t h = 0;
  if (__builtin_add_overflow(s_v, g, &h)) return std::unexpected(Err::unsupported("shift overflow"));
  // The magnitude is formed by unsigned negation because −h would overflow for INT64_MIN.
  const std::uint64_t habs = h < 0 ? 0 - static_cast<std::uint64_t>(h) : static_cast<std::uint64_t>(h);
  if (habs > kMaxShiftFactors)
    return std::unexpected(Err::unsupported(
        fmt::format("a shift quotient would expand to {} explicit factors (limit {})", habs, kMaxShiftFactors)));
  // P = u + d·v.
  LinearForm P;
  const std::int64_t uv[3][2] = {{f.u.a, f.v.a}, {f.u.b, f.v.b}, {f.u.c, f.v.c}};
  std::int64_t* pc[3] = {&P.a, &P.b, &P.c};
  for (int i = 0; i < 3; ++i) {
    std::int64_t dv = 0;
    // Both the product d·v and the sum u + d·v are held to the bound, so a large product cannot be
    // hidden by a u that cancels it.
    if (__builtin_mul_overflow(d, uv[i][1], &dv) || !within(dv) || __builtin_add_overflow(uv[i][0], dv, pc[i]) ||
        !within(*pc[i]))
      return overflow();
  }
  // N = (q^P; q^d)_h.
  TriRatFn N = TriRatFn::one();
  // A negative length runs over j = h … −1 and is inverted afterwards: h = −2 gives 1/((1 −
  // q^(P−2d))(1 − q^(P−d))). For h = 0 the loop is empty and N stays 1.
  const std::int64_t lo = h >= 0 ? 0 : h, hi = h >= 0 ? h : 0;
  for (std::int64_t j = lo; j < hi; ++j) {
    std::int64_t dj = 0, c = 0;
    // An overflowing product is replaced by the extreme of its sign. As P.c is already within the
    // bound, the next line then refuses it, by overflow or by range.
    if (__builtin_mul_overflow(d, j, &dj)) dj = j < 0 ? INT64_MIN : INT64_MAX;
    if (__builtin_add_overflow(P.c, dj, &c) || !within(c)) return overflow();
    auto w = one_minus_q_power(LinearForm{P.a, P.b, c});
    if (!w) return std::unexpected(w.error());
    N = TriRatFn::mul(N, *w);
  }
  if (h < 0) {
    auto inv = TriRatFn::inv(N);
    if (!inv) return zero_factor();
    N = std::move(*inv);
  }
  // D = (q^u; q^d)_g.
  TriRatFn D = TriRatFn::one();
  if (g != 0) {
    const std::uint64_t gabs = g < 0 ? 0 - static_cast<std::uint64_t>(g) : static_cast<std::uint64_t>(g);
    // The limit on h does not cover g, since the two can cancel: s_v = −100 with g = 100 gives h =
    // 0 but would need 100 factors here.
    if (gabs > kMaxShiftFactors)
      return std::unexpected(Err::unsupported(
          fmt::format("a q-Pochhammer of constant length {} exceeds the limit of {} factors", gabs, kMaxShiftFactors)));
    if (!within(f.u.a) || !within(f.u.b)) return overflow();
    TriRatFn prod = TriRatFn::one();
    const std::int64_t count = static_cast<std::int64_t>(gabs);
    // A positive g takes the steps 0 … g−1 upward from u; a negative one takes 1 … |g| downward,
    // so g = −2 uses u − d and u − 2d, and the product is inverted below.
    for (std::int64_t i = g > 0 ? 0 : 1; g > 0 ? i < count : i <= count; ++i) {
      // |d·i| ≤ 64·d; d fits 32 bits, so no overflow below.
      const std::int64_t c = g > 0 ? f.u.c + d * i : f.u.c - d * i;
      if (!within(c)) return overflow();
      auto w = one_minus_q_power(LinearForm{f.u.a, f.u.b, c});
      if (!w) return std::unexpected(w.error());
      prod = TriRatFn::mul(prod, *w);
    }
    if (g > 0) {
      D = std::move(prod);
    } else {
      auto inv = TriRatFn::inv(prod);
      if (!inv) return zero_factor();
      D = std::move(*inv);
    }
  }
  auto r = TriRatFn::div(N, D);
  if (!r) return zero_factor();
  return std::move(*r);
}

// Multiplies the quotients of the separate parts of the term, starting from the rational one; z^k
// contributes just z. The first part that is refused ends the work with its error.
std::expected<TriRatFn, QHolonomicError> k_shift_quotient(const QHyperTerm& t) {
  auto acc = rat_quotient(t.rat, true, 1);
  if (!acc) return acc;
  *acc = TriRatFn::mul(*acc, constant(t.z));
  const auto& c = t.quad.c;
  using Q = QuadExponent;
  // Replacing k by k + 1 in the quadratic exponent adds 2·kk·k + nk·n + kk + k-coefficient. With
  // kk and the k-coefficient both 1/2 and nk = 0 this is k + 1, integral although the inputs are
  // not.
  if (t.quad.varies())
    if (auto m = multiply_quad(*acc, c[Q::kk] + c[Q::kk], c[Q::nk], c[Q::kk] + c[Q::k], "k"); !m)
      return std::unexpected(m.error());
  for (const QPochFactor& f : t.pochs) {
    // A unit step in k moves each argument by its own coefficient of k, and the exponent e is
    // applied to the finished ratio.
    auto Q = qpochhammer_shift_ratio(f, f.u.b, f.v.b);
    if (!Q) return Q;
    if (auto m = multiply_power(*acc, *Q, f.e); !m) return std::unexpected(m.error());
  }
  return acc;
}

std::expected<TriRatFn, QHolonomicError> n_shift_quotient(const QHyperTerm& t, std::int64_t b) {
  if (b == 0) return TriRatFn::one();
  auto acc = rat_quotient(t.rat, false, b);
  if (!acc) return acc;
  // Only w^n depends on n, so z plays no part here. b may be negative, in which case the power
  // needs an invertible w.
  auto wb = pow_i64(t.w, b);
  if (!wb) return std::unexpected(Err::not_q_hypergeometric("w^n has a zero base"));
  *acc = TriRatFn::mul(*acc, constant(*wb));
  const auto& c = t.quad.c;
  using Q = QuadExponent;
  if (t.quad.varies()) {
    const BigRat B = rat_of(b);
    // The step n → n + b adds nk·b to the coefficient of k, 2·nn·b to that of n, and nn·b² +
    // n-coefficient·b as the constant. With nn and the n-coefficient 1/2, nk = 0 and b = 2, the
    // factor is q^(2n+3).
    if (auto m = multiply_quad(*acc, c[Q::nk] * B, (c[Q::nn] + c[Q::nn]) * B, c[Q::nn] * B * B + c[Q::n] * B, "n");
        !m)
      return std::unexpected(m.error());
  }
  for (const QPochFactor& f : t.pochs) {
    std::int64_t su = 0, sv = 0;
    // b comes from the caller, so its products with the coefficients are checked before the ratio
    // sees them.
    if (__builtin_mul_overflow(b, f.u.a, &su) || __builtin_mul_overflow(b, f.v.a, &sv))
      return std::unexpected(Err::unsupported("shift overflow"));
    auto Q = qpochhammer_shift_ratio(f, su, sv);
    if (!Q) return Q;
    if (auto m = multiply_power(*acc, *Q, f.e); !m) return std::unexpected(m.error());
  }
  return acc;
}

}  // namespace vantorel::qzeil
