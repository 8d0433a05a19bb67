/*
 * Turns a hypergeometric term into its exact shift quotients, each formed as one running product
 * in Q(n)(k). A quotient starts as the shifted rational part over the unshifted one, takes in the
 * exponential factor, then passes through times_gammas, which multiplies in the gamma ratios. The
 * step in k and the step in n differ there in the shift they supply: b or a·m. The first step to
 * fail ends the work, and its error is returned.
 */
#include "core/holonomic/zeilberger/shift.hpp"

#include <fmt/format.h>

namespace vantorel::zeilberger {
namespace {

const BigRat kZero;

// Π_{i ∈ [from, to)} (x + i), formed over Z[n][k]: x = α(n) + β·k is linear
// with constant β, so clearing gives x = σ·(u(n) + v·k) with a rational σ =
// p/q, and x + i = (p·u + q·i + p·v·k)/q.
UniRatFnPoly shifted_product(const UniRatFnPoly& x, std::int64_t from, std::int64_t to) {
  ClearedForm cl = UniRatFnPoly::clear(std::vector<UniRatFn>{UniRatFnPoly::coeff(x, 0), UniRatFnPoly::coeff(x, 1)});
  cl.rows.rows.resize(2);  // trailing zero rows were trimmed
  // For x = n/2 + k, σ = 1/2 with u = n and v = 2 gives x + 1 = (n + 2 + 2k)/2.
  const BigRat sigma = cl.scale / cl.den.at(0);
  const BigInt p = sigma.num(), q = sigma.den();
  const ZxPoly pu = ZxPoly::scale(cl.rows.rows[0], p), pv = ZxPoly::scale(cl.rows.rows[1], p);
  ZxyPoly acc = ZxyPoly::one();
  for (std::int64_t i = from; i < to; ++i) {
    // Subtracting q·(−i) adds q·i, so lin0 is the part of q·(x + i) free of k.
    const ZxPoly lin0 = ZxPoly::sub(pu, ZxPoly::scale(ZxPoly::constant(q), BigInt::from_i64(-i)));
    ZxyPoly next;
    next.rows.assign(acc.rows.size() + 1, ZxPoly{});
    for (std::size_t j = 0; j < acc.rows.size(); ++j) {
      // Row j already holds the pv term from the previous j, so this one is added, as the
      // subtraction of its negative. Row j + 1 is still empty and can be assigned.
      next.rows[j] = ZxPoly::sub(next.rows[j], ZxPoly::scale(ZxPoly::mul(acc.rows[j], lin0), BigInt(-1)));
      next.rows[j + 1] = ZxPoly::mul(acc.rows[j], pv);
    }
    ZxyPoly::trim(next);
    acc = std::move(next);
  }
  UniRatFnPoly out = UniRatFnPoly::trim(UniRatFnPoly::from_zxy(acc));
  BigRat qpow(BigInt(1), BigInt(1));
  const BigRat qinv(BigInt(1), q);
  // The loop above left out a 1/q per factor, so to − from of them are owed.
  for (std::int64_t i = from; i < to; ++i) qpow = qpow * qinv;
  return UniRatFnPoly::scale(out, UniRatFn::from_rational(qpow));
}

// q·Π r_g^e over the factors, r_g the gamma ratio of the factor's shift.
template <class Shift>
std::expected<BiRatFn, HolonomicError> times_gammas(BiRatFn q, const HyperTerm& f, Shift&& shift_of) {
  for (const GammaFactor& g : f.gammas) {
    auto s = shift_of(g);
    if (!s) return std::unexpected(s.error());
    auto r = gamma_shift_ratio(gamma_arg_poly(g), *s);
    if (!r) return std::unexpected(r.error());
    // A rising product through 0, such as x = −1 with s = 3, gives a zero ratio, which has no
    // negative power.
    auto p = BiRatFn::pow(*r, g.e);
    if (!p) return std::unexpected(HolonomicError::not_proper("gamma factor is identically zero"));
    q = BiRatFn::mul(q, *p);
  }
  return q;
}

}  // namespace

UniRatFnPoly gamma_arg_poly(const GammaFactor& g) {
  UniRatFnPoly p;
  p.push_back(UniRatFn::from_poly_reduced(
      RatUniPoly::trim(RatUniPoly{{g.c, BigRat(BigInt::from_i64(g.a), BigInt(1))}})));
  p.push_back(UniRatFn::from_rational(BigRat(BigInt::from_i64(g.b), BigInt(1))));
  // With b = 0 the argument becomes constant in k, and its shift in k_ratio is 0.
  return UniRatFnPoly::trim(std::move(p));
}

std::expected<BiRatFn, HolonomicError> gamma_shift_ratio(const UniRatFnPoly& x, std::int64_t s) {
  if (s == 0) return BiRatFn::one();
  if (s > kMaxGammaShift || s < -kMaxGammaShift)
    return std::unexpected(
        HolonomicError::search_exhausted(fmt::format("gamma argument shift {} exceeds the supported limit of 512", s)));
  if (s > 0) return BiRatFn::from_poly(shifted_product(x, 0, s));
  // For s = −2 this is (x − 2)(x − 1); a constant x = 2 makes it 0, which has no reciprocal.
  UniRatFnPoly p = shifted_product(x, s, 0);
  if (p.is_zero()) return std::unexpected(HolonomicError::not_proper("gamma pole"));
  auto r = BiRatFn::recip(BiRatFn::from_poly(std::move(p)));
  if (!r) return std::unexpected(HolonomicError::not_proper("gamma pole"));
  return *r;
}

std::expected<BiRatFn, HolonomicError> k_ratio(const HyperTerm& f) {
  if (f.rat.is_zero()) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  // The zero test above is what allows the quotient to be dereferenced unchecked.
  BiRatFn q = *BiRatFn::div(BiRatFn::shift(f.rat, 1), f.rat);
  q = BiRatFn::mul(q, BiRatFn::from_uni(UniRatFn::from_rational(f.z)));
  return times_gammas(std::move(q), f, [](const GammaFactor& g) -> std::expected<std::int64_t, HolonomicError> {
    return g.b;
  });
}

std::expected<BiRatFn, HolonomicError> n_ratio(const HyperTerm& f, std::int64_t m) {
  if (m == 0) return BiRatFn::one();
  if (f.rat.is_zero()) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  const BiRatFn shifted =
      BiRatFn::reduce(UniRatFnPoly::shift_coeffs(f.rat.num, m), UniRatFnPoly::shift_coeffs(f.rat.den, m));
  BiRatFn q = *BiRatFn::div(shifted, f.rat);
  auto wm = parse_exponential(f.w, m);
  if (!wm) return std::unexpected(wm.error());
  q = BiRatFn::mul(q, BiRatFn::from_uni(UniRatFn::from_rational(*wm)));
  return times_gammas(std::move(q), f, [m](const GammaFactor& g) -> std::expected<std::int64_t, HolonomicError> {
    std::int64_t s = 0;
    // A wrapped product could land within ±512 and pass the later limit check, so overflow is
    // caught here.
    if (__builtin_mul_overflow(g.a, m, &s)) return std::unexpected(HolonomicError::search_exhausted("gamma shift overflow"));
    return s;
  });
}

}  // namespace vantorel::zeilberger
