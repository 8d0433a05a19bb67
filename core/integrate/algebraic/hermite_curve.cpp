// Hermite reduction on y^n = P over the integral basis w_i = y^i/δ_i: the
// derivation is diagonal there (w_i′ = e_i·w_i), so each coordinate is
// reduced on its own, and the result is checked exactly: D(G) + H = ω.
#include "core/integrate/algebraic/curve.hpp"

namespace vantorel {
namespace {

using curve_ratfn::at;
using curve_ratfn::is_constant;
using curve_ratfn::rq;
// deg d − deg of its squarefree part: the poles beyond the first order. A
// step removes one power of V but brings in the simple poles of e at the
// roots of P, so the plain degree of the denominator need not fall while
// this measure does.
std::int64_t excess(const QPoly& d) { return QPoly::degree(QPoly::gcd(d, QPoly::derivative(d))); }

}  // namespace

namespace hermite_curve {

QPoly rem(const QPoly& p, const QPoly& q) {
  const QPoly t = QPoly::trim(q);
  if (t.empty()) return QPoly::trim(p);
  return QPoly::div_rem(p, t).second;
}

std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> reduce(std::uint64_t n, const QPoly& P,
                                                                       std::span<const RatFn> omega) {
  if (n < 2) return std::nullopt;
  const auto basis = integral_basis::simple_radical_basis(n, P);
  if (!basis) return std::nullopt;
  const AlgField K = AlgField::make(n, QPoly::trim(P));
  const QPoly dP = QPoly::derivative(P);
  std::vector<RatFn> G(n, RatFn::from_i64(0)), H(n, RatFn::from_i64(0));
  for (std::size_t i = 0; i < n; ++i) {
    const RatFn c = at(omega, i);
    if (c.is_zero()) continue;
    const QPoly delta = (*basis)[i].back().den;
    RatFn f = RatFn::mul(c, rq(delta));
    // w_i′ = e·w_i.
    RatFn e = RatFn::mul(rq(QPoly{BigRat(BigInt(static_cast<long>(i)), BigInt(static_cast<long>(n)))}), rq(dP, QPoly::trim(P)));
    if (!is_constant(delta)) e = RatFn::sub(e, rq(QPoly::derivative(delta), delta));
    RatFn g = RatFn::from_i64(0);
    const std::int64_t bound = 4 * QPoly::degree(f.den) + 7;
    for (std::int64_t t = 0;; ++t) {
      const std::vector<QPoly> parts = integral_basis::squarefree_parts(f.den);
      std::size_t m = 0;
      for (std::size_t j = parts.size(); j >= 2; --j)
        if (!is_constant(parts[j - 1])) {
          m = j;
          break;
        }
      if (m == 0) break;
      const QPoly V = parts[m - 1];
      const QPoly U = QPoly::quo(f.den, QPoly::pow(V, static_cast<std::uint32_t>(m)));
      const auto Uinv = NumberField::inv(U, V);
      if (!Uinv) return std::nullopt;
      const QPoly T = rem(QPoly::mul(f.num, *Uinv), V);
      const RatFn W = RatFn::sub(RatFn::mul(e, rq(V)),
                                 RatFn::mul(rq(QPoly{BigRat(BigInt(static_cast<long>(m - 1)), BigInt(1))}), rq(QPoly::derivative(V))));
      const auto Wden = NumberField::inv(W.den, V);
      if (!Wden) return std::nullopt;
      const QPoly Wbar = rem(QPoly::mul(W.num, *Wden), V);
      const auto Wbar_inv = NumberField::inv(Wbar, V);
      if (!Wbar_inv) return std::nullopt;
      const QPoly R = rem(QPoly::mul(T, *Wbar_inv), V);
      if (R.empty()) break;
      const RatFn s = rq(R, QPoly::pow(V, static_cast<std::uint32_t>(m - 1)));
      g = RatFn::add(g, s);
      const RatFn f_new = RatFn::sub(f, RatFn::add(RatFn::derivative(s), RatFn::mul(e, s)));
      const bool progress = f_new.is_zero() || excess(f_new.den) < excess(f.den);
      f = f_new;
      if (!progress || t == bound) break;
    }
    G[i] = RatFn::mul(g, rq(QPoly::one(), delta));
    H[i] = RatFn::mul(f, rq(QPoly::one(), delta));
  }
  const RatFnPoly lhs = K.add(K.derivative(K.reduce(RatFnPoly(G))), K.reduce(RatFnPoly(H)));
  if (!RatFnPoly::eq(lhs, K.reduce(RatFnPoly(std::vector<RatFn>(omega.begin(), omega.end()))))) return std::nullopt;
  return std::pair{std::move(G), std::move(H)};
}

}  // namespace hermite_curve
}  // namespace vantorel
