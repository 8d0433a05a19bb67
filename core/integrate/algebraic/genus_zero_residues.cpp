// The logarithmic part of ∫ B·√P dx when residues are algebraic: the
// places over the poles and their residues are written in one number field
// (a multiquadratic field for poles at rational x, a quadratic tower of
// degree 4 or 8 for one pair of conjugate poles) and handed to the Trager
// criterion. Only its proof that a component is not torsion is used by the
// route; every other answer is a refusal.
#include "core/integrate/algebraic/jacobian.hpp"

namespace vantorel::genus_zero {
namespace {

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

BigRat horner(const QPoly& p, const BigRat& x) {
  BigRat v;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

using jacobian_torsion::AlgebraicPlace;
using trager_log::ResidueVector;

// The exact integer square root, or none.
std::optional<BigInt> isqrt_exact(const BigInt& n) {
  if (n.sign() < 0) return std::nullopt;
  BigInt r;
  if (!mpz_perfect_square_p(n.get())) return std::nullopt;
  mpz_sqrt(r.get(), n.get());
  return r;
}

}  // namespace

std::optional<BigInt> squarefree_kernel(const BigRat& q) {
  BigInt m;
  mpz_mul(m.get(), mpq_numref(q.get()), mpq_denref(q.get()));
  if (m.is_zero()) return BigInt(0);
  const int sigma = m.sign();
  mpz_abs(m.get(), m.get());
  BigInt k(1);
  for (unsigned long p = 2; mpz_cmp_ui(m.get(), p * p) >= 0; ++p) {
    if (p > kMaxTrialDivisor || !qpoly::budget_checkpoint()) return std::nullopt;
    unsigned e = 0;
    while (mpz_divisible_ui_p(m.get(), p)) mpz_divexact_ui(m.get(), m.get(), p), ++e;
    if (e % 2 == 1) mpz_mul_ui(k.get(), k.get(), p);
  }
  mpz_mul(k.get(), k.get(), m.get());
  if (sigma < 0) mpz_neg(k.get(), k.get());
  return k;
}

std::vector<ResidueVector> embed_rational_residues(std::span<const residues::PlaceResidue> places, std::size_t n) {
  std::vector<ResidueVector> out;
  for (const auto& pl : places) {
    ResidueVector v(std::max<std::size_t>(n, 1));
    v[0] = pl.residue;
    out.push_back(std::move(v));
  }
  return out;
}

int trager_qbasis_criterion(const QPoly& P, std::span<const residues::PlaceResidue> places,
                            std::span<const residues::AlgebraicResidue> algebraic) {
  struct Class {
    BigRat alpha, s, r0, r1;
    BigInt d;
  };
  std::vector<Class> classes;
  std::vector<BigInt> K;
  for (const auto& a : algebraic) {
    const QPoly m = QPoly::monic(QPoly::trim(a.minpoly));
    if (a.degree != 1 || QPoly::degree(m) != 1) return -1;
    const BigRat alpha = -m[0];
    const BigRat v = horner(P, alpha);
    if (v.sign() == 0) return -1;
    auto d = squarefree_kernel(v);
    if (!d) return -1;
    if (std::find(K.begin(), K.end(), *d) == K.end()) K.push_back(*d);
    // v = s²·d with s = √(v/d) exact.
    const BigRat t = v / BigRat(*d, BigInt(1));
    auto sn = isqrt_exact(t.num()), sd = isqrt_exact(t.den());
    if (!sn || !sd) return -1;
    classes.push_back(Class{alpha, BigRat(*sn, *sd), QPoly::coeff(a.rational_part, 0), QPoly::coeff(a.radical_part, 0), *d});
  }
  const std::size_t n = K.size() + 1;
  const std::vector<ResidueVector> rational = embed_rational_residues(places, n);
  std::vector<AlgebraicPlace> alg;
  std::vector<ResidueVector> vectors;
  for (const Class& c : classes) {
    const std::size_t j = 1 + static_cast<std::size_t>(std::find(K.begin(), K.end(), c.d) - K.begin());
    for (long eps : {1, -1}) {
      alg.push_back(AlgebraicPlace{QPoly{-BigRat(c.d, BigInt(1)), BigRat(), rat(1)}, QPoly::trim(QPoly{c.alpha}),
                                   QPoly::trim(QPoly{BigRat(), rat(eps) * c.s}), BigInt(0), false});
      ResidueVector v(n);
      v[0] = c.r0;
      v[j] = rat(eps) * c.r1 * c.s;
      vectors.push_back(std::move(v));
    }
  }
  return trager_log::log_part(2, P, places, rational, alg, vectors, n).status;
}

// ---- one class of residues over a pair of conjugate poles ---------------------------------

QPoly shift_linear(const BigRat& t, const QPoly& c) {
  const BigRat c0 = QPoly::coeff(c, 0), c1 = QPoly::coeff(c, 1);
  return QPoly::trim(QPoly{c0 + c1 * t, c1});
}

QPoly eval_linear_at(const QPoly& mu, const QPoly& c, const QPoly& e) {
  return alg_tower::reduce(QPoly::add(QPoly{QPoly::coeff(c, 0)}, QPoly::scale(e, QPoly::coeff(c, 1))), mu);
}

QPoly mul_mod(const QPoly& mu, const QPoly& a, const QPoly& b) { return alg_tower::reduce(QPoly::mul(a, b), mu); }

QPoly add_constant(const BigRat& r, const QPoly& a) { return QPoly::add(a, QPoly{r}); }

QPoly signed_radicand(const BigRat& b0, const QPoly& s, const BigRat& b1, long eps) {
  return QPoly::add(QPoly{b0}, QPoly::scale(s, rat(eps) * b1));
}

namespace {

struct Places {
  QPoly mu;
  std::vector<QPoly> x, y, residue;
};

bool is_zero_mod(const QPoly& a, const QPoly& mu) { return QPoly::degree(alg_tower::reduce(a, mu)) < 0; }

// A normal field of degree 4: √β̄ already lies in Q(s, √β).
std::optional<Places> strategy_a(const BigRat& D, const BigRat& h, const BigRat& b0, const BigRat& b1,
                                 const QPoly& beta, const QPoly& rat_s, const QPoly& rad_s) {
  auto E = alg_tower::primitive_element(QPoly{-D, BigRat(), rat(1)}, beta);
  if (!E || QPoly::degree(E->minpoly) != 4) return std::nullopt;
  const QPoly& mu = E->minpoly;
  const QPoly &S = E->alpha, &Y = E->root;
  const BigRat N = b0 * b0 - D * b1 * b1;
  if (N.sign() == 0) return std::nullopt;
  QPoly ybar;
  if (auto uv = alg_tower::sqrt_in_quadratic((b0 * b0 + D * b1 * b1) / N, rat(-2) * b0 * b1 / N, D))
    ybar = mul_mod(mu, QPoly::add(QPoly{uv->first}, QPoly::scale(S, uv->second)), Y);
  else if (auto uv2 = alg_tower::sqrt_in_quadratic(b0, -b1, D))
    ybar = alg_tower::reduce(QPoly::add(QPoly{uv2->first}, QPoly::scale(S, uv2->second)), mu);
  else
    return std::nullopt;
  const QPoly gamma{BigRat(), rat(1)};
  const std::vector<QPoly> conj{
      gamma, alg_tower::reduce(alg_tower::sub(gamma, QPoly::scale(Y, rat(2))), mu),
      alg_tower::reduce(alg_tower::sub(QPoly::add(Y, ybar), gamma), mu),
      alg_tower::reduce(alg_tower::sub(alg_tower::sub(Y, ybar), gamma), mu)};
  for (std::size_t i = 0; i < conj.size(); ++i) {
    if (QPoly::degree(alg_tower::eval_mod(mu, conj[i], mu)) >= 0) return std::nullopt;
    for (std::size_t j = 0; j < i; ++j)
      if (QPoly::eq(conj[i], conj[j])) return std::nullopt;
  }
  const QPoly rho =
      alg_tower::reduce(QPoly::add(alg_tower::eval_mod(rat_s, S, mu), mul_mod(mu, alg_tower::eval_mod(rad_s, S, mu), Y)), mu);
  Places out{mu, {}, {}, {}};
  for (const QPoly& g : conj) {
    out.x.push_back(add_constant(-h, alg_tower::eval_mod(S, g, mu)));
    out.y.push_back(alg_tower::eval_mod(Y, g, mu));
    out.residue.push_back(alg_tower::eval_mod(rho, g, mu));
  }
  return out;
}

// A field of degree 8 holding √N as well: √β̄ = √N/√β.
std::optional<Places> strategy_b(const BigRat& D, const BigRat& h, const BigRat& b0, const BigRat& b1,
                                 const QPoly& beta, const QPoly& rat_s, const QPoly& rad_s) {
  auto E1 = alg_tower::primitive_element(QPoly{-D, BigRat(), rat(1)}, beta);
  if (!E1 || QPoly::degree(E1->minpoly) != 4) return std::nullopt;
  const BigRat N = b0 * b0 - D * b1 * b1;
  if (N.sign() == 0) return std::nullopt;
  auto E2 = alg_tower::primitive_element(E1->minpoly, QPoly{N});
  if (!E2 || QPoly::degree(E2->minpoly) != 8) return std::nullopt;
  const QPoly& mu = E2->minpoly;
  const QPoly s2 = alg_tower::eval_mod(E1->alpha, E2->alpha, mu), y2 = alg_tower::eval_mod(E1->root, E2->alpha, mu);
  auto y2inv = NumberField::inv(y2, mu);
  if (!y2inv) return std::nullopt;
  const QPoly ybar = mul_mod(mu, E2->root, *y2inv);
  if (!is_zero_mod(alg_tower::sub(mul_mod(mu, s2, s2), QPoly{D}), mu) ||
      !is_zero_mod(alg_tower::sub(mul_mod(mu, y2, y2), signed_radicand(b0, s2, b1, 1)), mu) ||
      !is_zero_mod(alg_tower::sub(mul_mod(mu, ybar, ybar), signed_radicand(b0, s2, b1, -1)), mu))
    return std::nullopt;
  const QPoly ms2 = QPoly::scale(s2, rat(-1));
  Places out{mu, {}, {}, {}};
  for (const auto& [s, y] : std::vector<std::pair<QPoly, QPoly>>{
           {s2, y2}, {s2, QPoly::scale(y2, rat(-1))}, {ms2, ybar}, {ms2, QPoly::scale(ybar, rat(-1))}}) {
    out.x.push_back(add_constant(-h, s));
    out.y.push_back(y);
    out.residue.push_back(alg_tower::reduce(
        QPoly::add(eval_linear_at(mu, rat_s, s), mul_mod(mu, eval_linear_at(mu, rad_s, s), y)), mu));
  }
  return out;
}

}  // namespace

trager_log::Verdict residue_log_part(const QPoly& P, std::span<const residues::PlaceResidue> places,
                                     std::span<const residues::AlgebraicResidue> algebraic) {
  const trager_log::Verdict not_handled{-1, 0};
  if (algebraic.size() != 1 || algebraic[0].degree != 2) return not_handled;
  const QPoly m = QPoly::trim(algebraic[0].minpoly);
  if (QPoly::degree(m) != 2) return not_handled;
  const BigRat p = m[1] / m[2], q = m[0] / m[2];
  const BigRat h = p / rat(2), D = h * h - q;
  const QPoly r = QPoly::trim(QPoly::div_rem(P, m).second);
  const QPoly beta = shift_linear(-h, r);
  const QPoly rat_s = shift_linear(-h, algebraic[0].rational_part), rad_s = shift_linear(-h, algebraic[0].radical_part);
  const BigRat b0 = QPoly::coeff(beta, 0), b1 = QPoly::coeff(beta, 1);
  // When β is a square in Q(s) the tower is not a field: the places would
  // lie in a ring with zero divisors, where no torsion verdict is sound.
  if (alg_tower::sqrt_in_quadratic(b0, b1, D)) return not_handled;
  auto pl = strategy_a(D, h, b0, b1, beta, rat_s, rad_s);
  // The field of degree 8 is a field only when √β̄ is not in Q(s, √β), that
  // is when neither β̄/β nor β̄ is a square in Q(s).
  const BigRat N = b0 * b0 - D * b1 * b1;
  if (!pl && N.sign() != 0 && !alg_tower::sqrt_in_quadratic((b0 * b0 + D * b1 * b1) / N, rat(-2) * b0 * b1 / N, D) &&
      !alg_tower::sqrt_in_quadratic(b0, -b1, D))
    pl = strategy_b(D, h, b0, b1, beta, rat_s, rad_s);
  if (!pl) return not_handled;
  // The torsion test reduces the places at primes of the field: μ must be
  // irreducible, which the constructions imply and this confirms.
  const auto factors = residues::rational_factors(pl->mu);
  if (factors.size() != 1 || factors[0].second != static_cast<std::uint64_t>(QPoly::degree(pl->mu))) return not_handled;
  const std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(QPoly::degree(pl->mu)), 1);
  std::vector<AlgebraicPlace> alg;
  std::vector<ResidueVector> vectors;
  for (std::size_t i = 0; i < 4; ++i) {
    alg.push_back(AlgebraicPlace{pl->mu, pl->x[i], pl->y[i], BigInt(0), false});
    ResidueVector v(pl->residue[i].begin(), pl->residue[i].end());
    v.resize(n);
    vectors.push_back(std::move(v));
  }
  return trager_log::log_part(2, P, places, embed_rational_residues(places, n), alg, vectors, n);
}

}  // namespace vantorel::genus_zero
