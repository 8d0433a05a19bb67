// TExpr: elements of one tower level in normal form, their derivation and
// denominators.
#include "core/integrate/risch/tower_field.hpp"

#include "core/flint/mpoly.hpp"

namespace vantorel {
namespace {

RatFn ratfn_of(const BigRat& c) { return RatFn::make(QPoly{c}, QPoly::one()); }

RatFnPoly poly_one() { return RatFnPoly{RatFn::from_i64(1)}; }

// p·s as an integer polynomial in (θ, x) (variable 0 is θ), s the QPoly that
// clears every x-denominator and every rational denominator.
FmpzMPoly to_bivariate(const RatFnPoly& p, const FmpzMPolyCtxRef& ctx, QPoly& s) {
  // Two scalings are needed: L clears the denominators in x, then D the rational ones. For θ/(2x)
  // + 1/3, L = x gives θ/2 + x/3, D = 6 gives 3θ + 2x, and s is 6x.
  QPoly L = QPoly::one();
  for (const RatFn& c : p) L = tower_field::lcm_q(L, c.den);
  std::vector<QPoly> q;
  q.reserve(p.size());
  BigInt D(1);
  for (const RatFn& c : p) {
    q.push_back(c.is_zero() ? QPoly{} : QPoly::mul(c.num, QPoly::quo(L, c.den)));
    for (const BigRat& r : q.back()) mpz_lcm(D.get(), D.get(), r.den().get());
  }
  TermMap terms;
  for (std::size_t k = 0; k < q.size(); ++k)
    for (std::size_t j = 0; j < q[k].size(); ++j) {
      if (q[k][j].sign() == 0) continue;
      BigInt v = q[k][j].num();
      BigInt f;
      // Exact, because D is a multiple of every coefficient denominator collected above.
      mpz_divexact(f.get(), D.get(), q[k][j].den().get());
      mpz_mul(v.get(), v.get(), f.get());
      // Trailing zero exponents are dropped, so the constant term has an empty exponent list.
      // from_bivariate reads the missing entries as 0.
      Exponents e{std::uint32_t(k), std::uint32_t(j)};
      while (!e.empty() && e.back() == 0) e.pop_back();
      terms.emplace(std::move(e), std::move(v));
    }
  s = QPoly::scale(L, BigRat(D, BigInt(1)));
  return FmpzMPoly::from_terms(terms, ctx);
}

std::optional<RatFnPoly> from_bivariate(const FmpzMPoly& p) {
  auto terms = p.to_terms();
  if (!terms) return std::nullopt;
  std::vector<QPoly> coeffs;
  for (const auto& [e, v] : *terms) {
    const std::size_t k = e.empty() ? 0 : e[0], j = e.size() > 1 ? e[1] : 0;
    // The lists grow on demand, so terms may arrive in any order and skipped powers stay zero.
    if (coeffs.size() <= k) coeffs.resize(k + 1);
    if (coeffs[k].size() <= j) coeffs[k].resize(j + 1);
    coeffs[k][j] = BigRat(v, BigInt(1));
  }
  return RatFnPoly::from_qpolys(coeffs);
}

// (num, den) over their gcd in Q(x)[θ], up to a common unit of Q(x): the
// gcd is taken over Z[θ, x] by FLINT, because Euclid's algorithm over Q(x)
// lets the coefficient degrees explode. None when FLINT declines.
std::optional<std::pair<RatFnPoly, RatFnPoly>> cancel_common_factor(const RatFnPoly& num, const RatFnPoly& den) {
  // Both polynomials are built over the same context, as FLINT needs for a gcd of the two.
  const FmpzMPolyCtxRef ctx = FmpzMPolyCtx::make(2);
  QPoly sn, sd;
  const FmpzMPoly N = to_bivariate(num, ctx, sn), D = to_bivariate(den, ctx, sd);
  auto G = FmpzMPoly::gcd(N, D);
  if (!G) return std::nullopt;
  auto Nq = FmpzMPoly::divides(N, *G), Dq = FmpzMPoly::divides(D, *G);
  if (!Nq || !Dq) return std::nullopt;
  auto n = from_bivariate(*Nq), d = from_bivariate(*Dq);
  if (!n || !d) return std::nullopt;
  // num/den = (sd/sn)·N/D.
  return std::pair{RatFnPoly::scale(*n, RatFn::make(sd, sn)), field_poly::trim(std::move(*d))};
}

}  // namespace

// Establishes the normal form on which equality of elements rests: no common factor in θ, a
// denominator monic in θ, and zero stored as 0/1. A zero denominator panics.
TExpr TExpr::make(RatFnPoly num, RatFnPoly den) {
  num = field_poly::trim(std::move(num));
  den = field_poly::trim(std::move(den));
  if (den.empty()) panic(tower_field::kZeroDenominator);
  if (num.empty()) return zero();
  // Elements of Q(x) are units here, so a common factor is possible only when both sides contain
  // θ.
  if (den.size() > 1 && num.size() > 1) {
    if (auto reduced = cancel_common_factor(num, den)) {
      num = std::move(reduced->first);
      den = std::move(reduced->second);
    } else {
      // Fallback for when FLINT gives no result: Euclid's algorithm over Q(x), slower but leading
      // to the same reduced fraction.
      auto [g, s, t] = field_poly::xgcd(num, den);
      if (g.size() > 1) {
        num = field_poly::div_rem(num, g).first;
        den = field_poly::div_rem(den, g).first;
      }
    }
  }
  if (den.back().is_zero()) panic("nonzero ℚ(x) leading coeff is invertible");
  // Dividing both sides by the leading coefficient settles the remaining freedom of a unit, so
  // 2θ/(4θ + 4) is stored as (θ/2)/(θ + 1).
  if (!(den.back() == RatFn::from_i64(1))) {
    const RatFn inv = RatFn::inv(den.back());
    num = RatFnPoly::scale(num, inv);
    den = RatFnPoly::scale(den, inv);
  }
  return TExpr{std::move(num), std::move(den)};
}

TExpr TExpr::zero() { return TExpr{RatFnPoly{}, poly_one()}; }
TExpr TExpr::one() { return TExpr{poly_one(), poly_one()}; }
TExpr TExpr::from_ratfn(RatFn c) { return make(RatFnPoly{std::move(c)}, poly_one()); }
TExpr TExpr::from_rational(const BigRat& c) { return from_ratfn(ratfn_of(c)); }

TExpr TExpr::from_ratio(std::int64_t m, std::int64_t n) {
  if (n == 0) panic(tower_field::kZeroRatioBase);
  return from_rational(BigRat(BigInt(m), BigInt(n)));
}

TExpr TExpr::generator() { return TExpr{RatFnPoly{RatFnField{}.zero(), RatFn::from_i64(1)}, poly_one()}; }

// Builds c·x^k·θ^p; a zero c ends as the normal zero through make.
TExpr TExpr::monomial(std::size_t p, std::size_t k, const BigRat& c) {
  QPoly xk(k + 1, BigRat());
  xk[k] = c;
  RatFnPoly num = RatFnPoly::zeros(p);
  num.push_back(RatFn::make(std::move(xk), QPoly::one()));
  return make(std::move(num), poly_one());
}

TExpr TExpr::add(const TExpr& a, const TExpr& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  // Equal denominators are not multiplied together, which spares make the work of cancelling the
  // square again.
  if (a.den == b.den) return make(field_poly::add(a.num, b.num), a.den);
  return make(field_poly::add(field_poly::mul(a.num, b.den), field_poly::mul(b.num, a.den)),
              field_poly::mul(a.den, b.den));
}

// Changing the sign of the numerator leaves the normal form intact, so make is not needed.
TExpr TExpr::neg(const TExpr& a) { return TExpr{RatFnPoly::scale(a.num, RatFn::from_i64(-1)), a.den}; }

TExpr TExpr::sub(const TExpr& a, const TExpr& b) { return add(a, neg(b)); }

TExpr TExpr::mul(const TExpr& a, const TExpr& b) {
  if (a.is_zero() || b.is_zero()) return zero();
  return make(field_poly::mul(a.num, b.num), field_poly::mul(a.den, b.den));
}

std::optional<TExpr> TExpr::inv(const TExpr& a) {
  if (a.is_zero()) return std::nullopt;
  return make(a.den, a.num);
}

std::optional<TExpr> TExpr::pow(const TExpr& a, std::int64_t k) {
  TExpr base = a;
  if (k < 0) {
    auto i = inv(a);
    if (!i) return std::nullopt;
    base = std::move(*i);
  }
  // Negating k directly would overflow for the smallest int64. For k = -2^63, -(k + 1) is 2^63 -
  // 1, and the final 1 is added in unsigned arithmetic.
  std::uint64_t e = k < 0 ? std::uint64_t(-(k + 1)) + 1 : std::uint64_t(k);
  TExpr r = one();
  while (e) {
    if (e & 1) r = mul(r, base);
    e >>= 1;
    // The base is squared only while exponent bits remain, since one squaring too many would be
    // the most expensive of all.
    if (e) base = mul(base, base);
  }
  return r;
}

TExpr TExpr::derivative(const Level& level, const TExpr& a) {
  if (a.is_zero()) return zero();
  const RatFnPoly dn = tower_field::derivative_poly(level, a.num);
  const RatFnPoly dd = tower_field::derivative_poly(level, a.den);
  if (dd.empty()) return make(dn, a.den);  // a constant denominator in θ over Q
  const RatFnPoly top = field_poly::sub(field_poly::mul(dn, a.den), field_poly::mul(a.num, dd));
  return make(top, field_poly::mul(a.den, a.den));
}

// Multiplies the denominator by the lcm of all x-denominators in the element, numerator included,
// which leaves a polynomial in θ and x. For (1/x)/(θ + 1/(x+1)) the factor is x·(x+1) and the
// result is (x^2 + x)·θ + x.
TExpr TExpr::poly_denominator(const TExpr& a) {
  QPoly L = QPoly::one();
  for (const RatFnPoly* p : {&a.num, &a.den})
    for (const RatFn& c : *p) L = tower_field::lcm_q(L, c.den);
  return make(RatFnPoly::scale(a.den, RatFn::make(L, QPoly::one())), poly_one());
}

std::int64_t TExpr::x_degree(const TExpr& a) {
  std::int64_t best = -1;
  for (const RatFnPoly* p : {&a.num, &a.den})
    for (const RatFn& c : *p) best = std::max({best, QPoly::degree(c.num), QPoly::degree(c.den)});
  return best;
}

namespace tower_field {

// Each p_i·θ^i contributes p_i'·θ^i and i·p_i·θ'·θ^(i-1). For an exponential θ' = d·θ, so the
// second part stays at degree i; for a logarithm θ' = d and it falls to i - 1. With θ = log(x) and
// d = 1/x, x·θ^2 gives θ^2 + 2θ.
RatFnPoly derivative_poly(const Level& level, const RatFnPoly& p) {
  RatFnPoly out = RatFnPoly::zeros(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    out[i] = RatFn::add(out[i], RatFn::derivative(p[i]));
    if (i == 0) continue;
    const RatFn t = RatFn::mul(RatFn::mul(RatFn::from_i64(std::int64_t(i)), level.d), p[i]);
    const std::size_t at = level.kind == Level::Exp ? i : i - 1;
    out[at] = RatFn::add(out[at], t);
  }
  // The top coefficient can vanish, as when θ itself is differentiated at a logarithmic level, so
  // the result is trimmed.
  return field_poly::trim(std::move(out));
}

QPoly lcm_q(const QPoly& a, const QPoly& b) {
  // A zero polynomial is skipped rather than making the lcm zero.
  if (QPoly::degree(a) < 0) return QPoly::trim(b);
  if (QPoly::degree(b) < 0) return QPoly::trim(a);
  return QPoly::quo(QPoly::mul(a, b), QPoly::gcd(a, b));
}

RatFnPoly lcm(const RatFnPoly& a, const RatFnPoly& b) {
  const RatFnPoly at = field_poly::trim(a), bt = field_poly::trim(b);
  if (at.empty()) return bt;
  if (bt.empty()) return at;
  if (at.size() == 1) return bt;  // a unit of Q(x)[θ]
  if (bt.size() == 1) return at;
  auto [g, s, t] = field_poly::xgcd(at, bt);
  // The result is fixed only up to a unit of Q(x), which is enough for clearing denominators.
  return field_poly::div_rem(field_poly::mul(at, bt), g).first;
}

std::optional<TExpr> log_derivative(const Level& level, const TExpr& f) {
  // f'/f exists only for nonzero f; this is where the radical routines get their none.
  auto inv = TExpr::inv(f);
  if (!inv) return std::nullopt;
  return TExpr::mul(TExpr::derivative(level, f), *inv);
}

}  // namespace tower_field
}  // namespace vantorel
