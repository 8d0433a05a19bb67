/*
 * Integrates a rational function of x whose constants lie in a number field K generated by a
 * constant radical. The integrand is converted to a fraction over K, cancelled and split into a
 * polynomial part and a proper remainder. Hermite reduction, fed by a squarefree decomposition,
 * turns the remainder into derivatives of rational terms plus a fraction with a squarefree
 * denominator; the roots of that denominator in K give the logarithms. An empty result means the
 * route declines, be it for shape, a failed field operation or roots not found in K.
 */
#include "core/integrate/risch/k_rational_integrate.hpp"

#include "core/common/function.hpp"

namespace vantorel::k_rational_integrate {

namespace {

BigRat rat(std::int64_t n) { return BigRat(BigInt::from_i64(n), BigInt(1)); }

// A polynomial without a degree gives -1, so the tests deg >= 1 and deg != 0 treat it as neither a
// factor nor a unit.
std::int64_t deg(const NfPoly& p) {
  const auto d = NfPoly::degree(p);
  return d ? static_cast<std::int64_t>(*d) : -1;
}

// Coordinate k on the power basis of K; element vectors may be shorter than the field degree, and
// a missing coordinate is 0.
BigRat part(const NfElem& e, std::size_t k) { return k < e.size() ? e[k] : BigRat(); }

// Yun's squarefree decomposition of a monic d: (V_k, m_k) with increasing m_k.
std::optional<std::vector<std::pair<NfPoly, std::uint32_t>>> squarefree(const NumberField& K, const NfPoly& d) {
  std::vector<std::pair<NfPoly, std::uint32_t>> out;
  const NfPoly dp = NfPoly::derivative(K, d);
  auto g = NfPoly::gcd(K, d, dp);
  if (!g) return std::nullopt;
  auto c = NfPoly::exact_div(K, d, *g), w0 = NfPoly::exact_div(K, dp, *g);
  if (!c || !w0) return std::nullopt;
  // With g = gcd(d, d′) removed, c holds each distinct factor once. For d = x²(x−1): g = x, c =
  // x²−x, w = (3x−2)−(2x−1) = x−1. Pass 1 finds h = x−1 and leaves c = x, w = 0; pass 2 finds h =
  // x, hence multiplicity 2.
  NfPoly w = NfPoly::sub(K, *w0, NfPoly::derivative(K, *c));
  for (std::int64_t i = 1; deg(*c) >= 1; ++i) {
    // No multiplicity exceeds deg d, so this bound only guarantees that the loop ends.
    if (i >= deg(d) + 3) return std::nullopt;
    auto h = NfPoly::gcd(K, *c, w);
    if (!h) return std::nullopt;
    if (deg(*h) >= 1) out.emplace_back(*h, static_cast<std::uint32_t>(i));
    c = NfPoly::exact_div(K, *c, *h);
    auto wq = NfPoly::exact_div(K, w, *h);
    if (!c || !wq) return std::nullopt;
    w = NfPoly::sub(K, *wq, NfPoly::derivative(K, *c));
  }
  return out;
}

}  // namespace

NfElem eval_at(const NumberField& K, const NfPoly& p, const NfElem& r) {
  NfElem acc = K.zero();
  // Horner's scheme from the leading coefficient down; an empty p gives zero.
  for (std::size_t i = p.size(); i-- > 0;) acc = K.add(K.mul(acc, r), p[i]);
  return acc;
}

// Needs deg a < deg d_in and a monic d_in: a is not rescaled when d is normalized, and with a
// single factor any polynomial part would be dropped. The caller passes a remainder and its monic
// divisor.
std::optional<KHermiteResult> hermite_reduce(const NumberField& K, const NfPoly& a, const NfPoly& d_in) {
  auto d = NfPoly::monic(K, d_in);
  if (!d) return std::nullopt;
  auto factors = squarefree(K, *d);
  if (!factors) return std::nullopt;
  if (factors->empty()) return KHermiteResult{{}, a, *d, {}};
  std::vector<NfPoly> powers;
  for (const auto& [V, m] : *factors) powers.push_back(NfPoly::pow(K, V, m));
  // Partial fractions over the powers.
  std::vector<NfPoly> numerators;
  NfPoly rest = a;
  for (std::size_t i = 0; i + 1 < powers.size(); ++i) {
    NfPoly P{K.one()};
    for (std::size_t j = i + 1; j < powers.size(); ++j) P = NfPoly::mul(K, P, powers[j]);
    // From s·powers[i] + t·P = 1, the part over powers[i] is rest·t mod powers[i]. Subtracting
    // Ai·P leaves a multiple of powers[i], and the quotient is the numerator still to be split
    // over P.
    auto e = NfPoly::xgcd(K, powers[i], P);
    if (!e || deg(std::get<0>(*e)) != 0) return std::nullopt;
    auto Ai = NfPoly::rem_step(K, NfPoly::mul(K, rest, std::get<2>(*e)), powers[i]);
    if (!Ai) return std::nullopt;
    auto next = NfPoly::exact_div(K, NfPoly::sub(K, rest, NfPoly::mul(K, *Ai, P)), powers[i]);
    if (!next) return std::nullopt;
    numerators.push_back(std::move(*Ai));
    rest = std::move(*next);
  }
  if (powers.size() == 1) {
    auto r = NfPoly::rem_step(K, rest, powers[0]);
    if (!r) return std::nullopt;
    rest = std::move(*r);
  }
  numerators.push_back(std::move(rest));
  KHermiteResult out;
  out.denominator = NfPoly{K.one()};
  for (const auto& [V, m] : *factors) {
    out.denominator = NfPoly::mul(K, out.denominator, V);
    out.factors.push_back(V);
  }
  for (std::size_t k = 0; k < factors->size(); ++k) {
    const auto& [V, m] = (*factors)[k];
    NfPoly A = numerators[k];
    auto cof = NfPoly::exact_div(K, out.denominator, V);
    if (!cof) return std::nullopt;
    if (m >= 2) {
      const NfPoly Vp = NfPoly::derivative(K, V);
      std::vector<std::pair<NfPoly, std::uint32_t>> recorded;
      // Each pass lowers the power of V by one. B solves A + j·V′·B ≡ 0 mod V, which makes num
      // divisible by V; V′ is invertible there because V is squarefree. For 1/x²: V = x, j = 1, B
      // = −1 and the new A is 0, so the recorded term is −1/x.
      for (std::uint32_t j = m - 1; j >= 1; --j) {
        const NfElem jj = K.from_i64(j);
        auto u = NfPoly::rem_step(K, NfPoly::scale(K, Vp, jj), V);
        if (!u) return std::nullopt;
        auto inv = NfPoly::inv_mod(K, *u, V);
        if (!inv) return std::nullopt;
        auto B = NfPoly::rem_step(K, NfPoly::scale(K, NfPoly::mul(K, A, *inv), K.from_i64(-1)), V);
        if (!B) return std::nullopt;
        // A/V^(j+1) = (B/V^j)′ + A_new/V^j.
        const NfPoly num = NfPoly::sub(K, A, NfPoly::sub(K, NfPoly::mul(K, NfPoly::derivative(K, *B), V),
                                                          NfPoly::scale(K, NfPoly::mul(K, Vp, *B), jj)));
        auto An = NfPoly::exact_div(K, num, V);
        if (!An) return std::nullopt;
        A = std::move(*An);
        recorded.emplace_back(std::move(*B), j);
      }
      for (auto& [B, j] : recorded)
        if (!B.empty()) out.terms.emplace_back(std::move(B), NfPoly::pow(K, V, j));
    }
    // What is left of each factor is a fraction over V alone; cof brings it over the product of
    // all V.
    out.numerator = NfPoly::add(K, out.numerator, NfPoly::mul(K, A, *cof));
  }
  return out;
}

// Expects a monic p, since the linear case returns −p[0]. Quadratics are solved only in Q(√n);
// general marks any other field, where n is not used.
std::optional<std::vector<NfElem>> roots_in_field(const NumberField& K, const NfPoly& p, bool general,
                                                  std::int64_t n) {
  if (deg(p) == 1) return std::vector<NfElem>{K.neg(p[0])};
  if (deg(p) != 2 || general) return std::nullopt;
  const NfElem b = p[1], c = p[0];
  const NfElem delta = K.sub(K.mul(b, b), K.mul(K.from_i64(4), c));
  const BigRat P = part(delta, 0), Q = part(delta, 1);
  NfElem root;
  if (Q.sign() == 0) {
    // A rational discriminant P has its root in K if P is a square or n times a square. For n = 2,
    // P = 8: 8 is no square, but 8/2 = 4 is, so the root is 2√2.
    if (auto s = rational_sqrt(P)) {
      root = K.from_rational(*s);
    } else if (auto t = P.sign() != 0 ? rational_sqrt(P / rat(n)) : std::nullopt) {
      root = NfElem(QPoly{BigRat(), *t});
    } else {
      return std::nullopt;
    }
  } else {
    // (s + t√n)² = P + Q√n requires s² = (P ± √(P²−nQ²))/2 and t = Q/(2s). For n = 2, P = 3, Q =
    // 2: rho = 1, the candidate 2 is no square, 1 is, and the root is 1 + √2.
    auto rho = rational_sqrt(P * P - rat(n) * Q * Q);
    if (!rho) return std::nullopt;
    std::optional<BigRat> s;
    for (const BigRat& sigma : {(P + *rho) / rat(2), (P - *rho) / rat(2)}) {
      if (sigma.sign() <= 0) continue;
      if ((s = rational_sqrt(sigma))) break;
    }
    if (!s) return std::nullopt;
    root = NfElem(QPoly{*s, Q / (rat(2) * *s)});
  }
  const NfElem half = *K.inv(K.from_i64(2));
  const NfElem r1 = K.mul(K.add(K.neg(b), root), half), r2 = K.mul(K.sub(K.neg(b), root), half);
  if (QPoly::eq(r1, r2)) return std::nullopt;
  return std::vector<NfElem>{r1, r2};
}

std::optional<ExprId> integrate_over_field(ExprId e, ExprId x, ExprPool& pool) {
  auto kind = exp_case::const_radical_kind(e, pool);
  if (!kind) return std::nullopt;
  const RadicalField field = exp_case::radical_field(*kind);
  const NumberField K(field.minpoly);
  auto AD = exp_case::expr_to_nfratfn(e, x, field.images, K, pool);
  if (!AD) return std::nullopt;
  const NfPoly A = NfPoly::trim(AD->num), Dn = NfPoly::trim(AD->den);
  if (deg(Dn) < 1 || A.empty()) return std::nullopt;
  auto g = NfPoly::gcd(K, A, Dn);
  if (!g) return std::nullopt;
  auto A1 = NfPoly::exact_div(K, A, *g), D1 = NfPoly::exact_div(K, Dn, *g);
  if (!A1 || !D1) return std::nullopt;
  auto Dm = NfPoly::monic(K, *D1);
  // Making the denominator monic divides it by its leading coefficient, so the numerator is
  // multiplied by the same inverse u below.
  auto u = K.inv(D1->back());
  if (!Dm || !u || deg(*Dm) < 1) return std::nullopt;
  auto QS = NfPoly::div_rem(K, NfPoly::scale(K, *A1, *u), *Dm);
  if (!QS || QS->second.empty()) return std::nullopt;
  auto H = hermite_reduce(K, QS->second, *Dm);
  if (!H) return std::nullopt;
  std::vector<std::pair<NfElem, NfElem>> logs;
  const NfPoly N = NfPoly::trim(H->numerator);
  if (!N.empty() && deg(H->denominator) >= 1) {
    auto g2 = NfPoly::gcd(K, N, H->denominator);
    if (!g2) return std::nullopt;
    auto N2 = NfPoly::exact_div(K, N, *g2), M2 = NfPoly::exact_div(K, H->denominator, *g2);
    if (!N2 || !M2) return std::nullopt;
    auto L = NfPoly::monic(K, *M2);
    if (!L) return std::nullopt;
    if (deg(*L) >= 1) {
      const NfPoly Lp = NfPoly::derivative(K, *L);
      const auto* sq = std::get_if<ConstRadical::Sqrt>(&kind->kind);
      std::vector<NfElem> roots;
      // Searching factor by factor keeps degrees low: two quadratics of different multiplicity are
      // solvable here, their quartic product is not.
      for (const NfPoly& V : H->factors) {
        auto part = NfPoly::gcd(K, V, *L);
        if (!part) return std::nullopt;
        if (deg(*part) < 1) continue;
        auto r = roots_in_field(K, *part, sq == nullptr, sq ? sq->n : 0);
        if (!r) return std::nullopt;
        roots.insert(roots.end(), r->begin(), r->end());
      }
      // Every root of L must be in K; a missing one would mean a missing logarithm.
      if (static_cast<std::int64_t>(roots.size()) < deg(*L)) return std::nullopt;
      for (const NfElem& r : roots) {
        // The residue at a simple pole r is N2(r)/L′(r). For 1/(x²−2) over Q(√2), r = √2 gives
        // 1/(2√2) = √2/4.
        auto inv = K.inv(eval_at(K, Lp, r));
        if (!inv) return std::nullopt;
        NfElem c = K.mul(eval_at(K, *N2, r), *inv);
        if (!K.is_zero(c)) logs.emplace_back(std::move(c), r);
      }
    }
  }
  // The polynomial part's integral and the Hermite terms are put over one denominator P, the
  // product of all Vj, and emitted as the single fraction T/P.
  NfPoly P{K.one()};
  for (const auto& [B, Vj] : H->terms) P = NfPoly::mul(K, P, Vj);
  NfPoly T = NfPoly::mul(K, NfPoly::integrate(K, QS->first), P);
  for (const auto& [B, Vj] : H->terms) {
    auto cof = NfPoly::exact_div(K, P, Vj);
    if (!cof) return std::nullopt;
    T = NfPoly::add(K, T, NfPoly::mul(K, B, *cof));
  }
  IdList terms;
  if (!T.empty()) terms.push_back(exp_case::nfratfn_to_expr(T, P, x, *kind, pool));
  for (const auto& [c, r] : logs) {
    const ExprId re = exp_case::nfelem_to_expr(r, *kind, pool);
    const auto* z = pool.node(re).get_if<node::Integer>();
    const ExprId arg = z && z->value.sign() == 0 ? x : pool.add({x, pool.mul({pool.integer(-1), re})});
    terms.push_back(pool.mul({exp_case::nfelem_to_expr(c, *kind, pool), pool.func(fn::log, {arg})}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

}  // namespace vantorel::k_rational_integrate
