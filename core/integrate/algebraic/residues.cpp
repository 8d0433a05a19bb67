// Residues of (A + B·y) dx at the places of y^n = P(x), and the residue
// divisor of y² = P certified complete by the residue theorem.
//
// Places with a rational x are found from the rational roots of P and of the
// denominators and read from Puiseux expansions with rational coefficients;
// a conjugate group of e expansions is one place, taken once. Poles over
// irrational x (or rational x with P(x) not a square) are simple poles
// whose residues live in Q(α, √P(α)); they are kept as classes.
#include <set>

#include "core/integrate/algebraic/curve.hpp"

namespace vantorel::residues {
namespace {

using vanhoeij::LocalSeries;

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }
// Series are sparse maps from exponent to coefficient, so an exponent that is not stored reads as
// zero.
BigRat coeff_of(const LocalSeries& s, std::int64_t k) {
  auto it = s.find(k);
  return it == s.end() ? BigRat() : it->second;
}
// Lists shorter than two are padded with the zero function, so callers can ask for A and B without
// checking the length.
RatFn entry(std::span<const RatFn> c, std::size_t i) { return i < c.size() ? c[i] : RatFn::from_i64(0); }
bool is_constant(const QPoly& p) { return QPoly::degree(p) <= 0; }
BigRat horner(const QPoly& p, const BigRat& r) {
  BigRat v;
  for (std::size_t i = p.size(); i-- > 0;) v = v * r + p[i];
  return v;
}
std::vector<BigRat> roots_of(const QPoly& p) { return puiseux::rational_roots(std::vector<BigRat>(p.begin(), p.end())); }
std::int64_t max_degree(std::span<const RatFn> coeffs, bool with_numerators) {
  std::int64_t m = 0;
  for (const RatFn& c : coeffs) {
    m = std::max(m, QPoly::degree(c.den));
    if (with_numerators) m = std::max(m, QPoly::degree(c.num));
  }
  return m;
}
// The denominator of a coefficient as a pole set (1 for zero).
QPoly pole_denominator(const RatFn& c) { return c.is_zero() ? QPoly::one() : c.den; }

// Counts the expansions per ramification index; true for the first of each
// group of e conjugates.
struct ConjugateGroups {
  std::map<std::uint64_t, std::uint64_t> seen;
  // Counts modulo e among the expansions of equal ramification: with e = 2 the calls return true,
  // false, true, false, so four expansions give two places. This relies on the conjugates of one
  // place being adjacent among the expansions of that e; other ramification indices may come in
  // between because they have their own counter.
  bool take(std::uint64_t e) {
    const std::uint64_t c = seen[e]++;
    // The max keeps the modulus from being zero if e is 0.
    return c % std::max<std::uint64_t>(e, 1) == 0;
  }
};

}  // namespace

// With x = x0 + t^e, dx is e·t^(e−1) dt, so the residue is e times the coefficient of t^(−e) in
// the expanded integrand. For dx/x on y² = x at 0, e = 2 and the integrand is t^(−2), which gives
// residue 2.
std::vector<PlaceResidue> finite_place_residues(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs) {
  if (n <= 1) return {};
  const QPoly p = QPoly::trim(P);
  // The curve as the bivariate terms {x exponent, y exponent, coefficient} of y^n − P(x); y² = x³
  // + 1 becomes y², −1, −x³.
  std::vector<BiTerm> F{{0, static_cast<std::uint32_t>(n), rat(1)}};
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].sign() != 0) F.push_back({static_cast<std::uint32_t>(i), 0, -p[i]});
  // The set merges a root shared by P and a denominator, or by two denominators; visiting it twice
  // would count its residue twice in the sum taken by residue_divisor.
  std::set<BigRat> candidates;
  for (BigRat& r : roots_of(p)) candidates.insert(std::move(r));
  for (const RatFn& c : coeffs)
    for (BigRat& r : roots_of(c.den)) candidates.insert(std::move(r));
  // The expansion order grows with the largest denominator degree, since a deeper pole needs more
  // terms of y: degree 2 with n = 2 gives 7.
  const auto order = static_cast<std::uint32_t>(max_degree(coeffs, false) + static_cast<std::int64_t>(n) + 3);
  std::vector<PlaceResidue> out;
  for (const BigRat& x0 : candidates) {
    const std::vector<PuiseuxBranch> expansions = puiseux::expansions_at(F, x0, order);
    ConjugateGroups groups;
    for (std::size_t k = 0; k < expansions.size(); ++k) {
      const PuiseuxBranch& b = expansions[k];
      if (!groups.take(b.ramification)) continue;
      const auto e = static_cast<std::int64_t>(b.ramification);
      const LocalSeries f = vanhoeij::form_at_place(coeffs, x0, e, 2 * e + 4, vanhoeij::expansion_to_series(b));
      const BigRat residue = rat(e) * coeff_of(f, -e);
      if (residue.sign() == 0) continue;
      // The y coordinate is the coefficient of exponent zero. It stays 0 when the expansion has no
      // such term, as at a root of P.
      BigRat y0;
      for (const auto& [q, c] : b.terms)
        if (q.sign() == 0) {
          y0 = c;
          break;
        }
      // k is the index of the expansion in the list, not a running count of places, so it has gaps
      // where conjugates were skipped.
      out.push_back({y0, x0, residue, k, b.ramification, false});
    }
  }
  return out;
}

// With x = t^(−e), dx is −e·t^(−e−1) dt, so the residue is −e times the coefficient of t^e. For
// dx/x on an unramified place the integrand is t and the residue is −1.
std::vector<PlaceResidue> infinity_place_residues(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs) {
  const QPoly p = QPoly::trim(P);
  const std::int64_t d = std::max<std::int64_t>(QPoly::degree(p), 0);
  // Numerator degrees count here too, because at infinity growth comes from the numerators.
  const std::int64_t V = max_degree(coeffs, true);
  const auto expansions = vanhoeij::expansions_at_infinity(static_cast<std::uint32_t>(n), p,
                                                           static_cast<std::uint32_t>(d + static_cast<std::int64_t>(n) + V + 4));
  ConjugateGroups groups;
  std::vector<PlaceResidue> out;
  for (std::size_t k = 0; k < expansions.size(); ++k) {
    const PuiseuxBranch& b = expansions[k];
    if (!groups.take(b.ramification)) continue;
    const auto e = static_cast<std::int64_t>(b.ramification);
    const std::int64_t N = e * (2 * d + 2) + 8;
    auto Y = vanhoeij::series_inverse(vanhoeij::expansion_to_series(b), N);
    if (!Y) continue;
    LocalSeries f, Yi{{0, rat(1)}};
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
      if (i > 0) Yi = vanhoeij::series_mul(Yi, *Y, N);
      // The skip comes after Yi has been advanced, so Yi is still Y^i when a zero coefficient lies
      // between two others.
      if (coeffs[i].is_zero()) continue;
      f = vanhoeij::series_add(f, vanhoeij::series_mul(Yi, vanhoeij::ratfn_at_infinity(coeffs[i], e, N), N));
    }
    const BigRat residue = -(rat(e) * coeff_of(f, e));
    if (residue.sign() != 0) out.push_back({BigRat(), BigRat(), residue, k, b.ramification, true});
  }
  return out;
}

// Gives the residues at infinity as rational_part ± √leading·radical_part, so no square root has
// to be taken here. A constant P, or a nonzero coefficient beyond B, returns the result before
// kind is assigned.
InfinityResidues infinity_residues_sqrt(const QPoly& P, std::span<const RatFn> coeffs) {
  InfinityResidues r;
  const QPoly p = QPoly::trim(P);
  const std::int64_t d = QPoly::degree(p);
  if (d <= 0) return r;
  for (std::size_t i = 2; i < coeffs.size(); ++i)
    if (!coeffs[i].is_zero()) return r;
  const RatFn A = entry(coeffs, 0), B = entry(coeffs, 1);
  const std::int64_t R = max_degree(coeffs, true);
  const std::int64_t N = d / 2 + (coeffs.empty() ? 4 : 2 * R + 4);
  const BigRat A1 = coeff_of(vanhoeij::ratfn_at_infinity(A, 1, N), 1);
  r.leading = p.back();
  // For odd d a single place with e = 2 lies at infinity. B·y has odd powers of t there and cannot
  // reach t², so A alone counts: A = 3/x gives −6.
  if (d % 2 != 0) {
    r.rational_part = -(rat(2) * A1);
    r.kind = 0;
    return r;
  }
  // y = ±√lc·x^(d/2)·s(1/x), s² = P(x)/(lc·x^d).
  std::vector<BigRat> c(static_cast<std::size_t>(std::max(N, d + 1)));
  // c holds the coefficients of P reversed and divided by the leading one; entries past d stay
  // zero. P = x² + 1 gives 1, 0, 1.
  for (std::int64_t k = 0; k <= d; ++k) c[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(d - k)] / r.leading;
  std::vector<BigRat> s(static_cast<std::size_t>(std::max<std::int64_t>(N, 1)));
  s[0] = rat(1);
  LocalSeries S{{0, rat(1)}};
  // Comparing coefficients in s² = c gives 2·s_k = c_k − Σ s_j·s_(k−j), which needs the earlier
  // terms alone. For x² + 1 this yields 1, 0, 1/2, 0, −1/8.
  for (std::int64_t k = 1; k < N; ++k) {
    BigRat acc = c[static_cast<std::size_t>(k)];
    for (std::int64_t j = 1; j < k; ++j) acc = acc - s[static_cast<std::size_t>(j)] * s[static_cast<std::size_t>(k - j)];
    s[static_cast<std::size_t>(k)] = acc / rat(2);
    if (s[static_cast<std::size_t>(k)].sign() != 0) S.emplace(k, s[static_cast<std::size_t>(k)]);
  }
  // The factor x^(d/2) shifts exponents, so the 1/x term of B·y comes from t^(d/2+1) in B·S, and
  // the product is cut just above it. With y² = x² + 1 and B = 1/x² this is the t² term, 1.
  const BigRat B1 = coeff_of(vanhoeij::series_mul(vanhoeij::ratfn_at_infinity(B, 1, N), S, d / 2 + 2), d / 2 + 1);
  r.rational_part = -A1;
  r.radical_part = -B1;
  r.kind = 1;
  return r;
}

std::vector<std::pair<QPoly, std::uint64_t>> rational_factors(const QPoly& q) {
  std::vector<std::pair<QPoly, std::uint64_t>> out;
  const QPoly t = QPoly::trim(q);
  for (QPoly& f : puiseux::edge_factors(std::vector<BigRat>(t.begin(), t.end()))) {
    const auto deg = static_cast<std::uint64_t>(QPoly::degree(f));
    out.emplace_back(std::move(f), deg);
  }
  // The factor x is appended by hand when the constant term is zero, once whatever its power.
  if (!t.empty() && t[0].sign() == 0) out.emplace_back(QPoly{BigRat(), rat(1)}, 1);
  return out;
}

// A factor of degree 1 is read as x + f[0], so it must be monic. On y² = x + 1 a pole at x = 3 is
// rational since P is 4 there, while x = 1 gives 2 and returns true.
bool has_nonrational_pole(std::span<const std::pair<QPoly, std::uint64_t>> factors, const QPoly& P) {
  for (const auto& [f, deg] : factors) {
    if (deg != 1) return true;
    const BigRat r = f.empty() ? BigRat() : -f[0];
    if (!rational_sqrt(horner(QPoly::trim(P), r))) return true;
  }
  return false;
}

QPoly qpoly_lcm(const QPoly& a, const QPoly& b) {
  if (QPoly::degree(a) < 0 || QPoly::degree(b) < 0) return QPoly::one();
  return QPoly::quo(QPoly::mul(a, b), QPoly::gcd(a, b));
}

// At a simple root α of D the residue of (a + b·y)/D dx is (a(α) + b(α)·√P(α))/D'(α). A D with
// repeated roots gives an empty list, since the formula needs simple poles.
std::vector<AlgebraicResidue> algebraic_residues(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs) {
  if (n != 2) return {};
  const QPoly p = QPoly::trim(P);
  const RatFn A = entry(coeffs, 0), B = entry(coeffs, 1);
  const QPoly dA = pole_denominator(A), dB = pole_denominator(B);
  const QPoly D = qpoly_lcm(dA, dB);
  if (is_constant(D)) return {};
  const QPoly dD = QPoly::derivative(D);
  if (!is_constant(QPoly::gcd(D, dD))) return {};
  const QPoly a = QPoly::mul(A.num, QPoly::quo(D, dA)), b = QPoly::mul(B.num, QPoly::quo(D, dB));
  std::vector<AlgebraicResidue> out;
  for (const auto& [q, deg] : rational_factors(D)) {
    if (!is_constant(QPoly::gcd(q, p))) continue;  // a pole at a branch point has residue 0
    // Poles with rational x and rational y are already listed by finite_place_residues; keeping
    // them here would count them twice.
    if (deg == 1 && rational_sqrt(horner(p, q.empty() ? BigRat() : -q[0]))) continue;
    // D' is inverted modulo q, in the field generated by one root. For D = x² − 2 it is 2α with
    // inverse α/4, so a = 1 gives the residue α/4.
    const QPoly d_mod = QPoly::div_rem(dD, q).second;
    auto inv = NumberField::inv(d_mod, q);
    if (!inv) continue;
    const NumberField K(q);
    out.push_back({q, K.mul(K.reduce(a), K.reduce(*inv)), K.mul(K.reduce(b), K.reduce(*inv)), deg});
  }
  return out;
}

std::optional<ResidueDivisor> residue_divisor(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs) {
  if (n != 2) return std::nullopt;
  const QPoly p = QPoly::trim(P);
  if (is_constant(p)) return std::nullopt;
  if (!is_constant(QPoly::gcd(p, QPoly::derivative(p)))) return std::nullopt;
  if (infinity_residues_sqrt(p, coeffs).kind == 2) return std::nullopt;
  const RatFn A = entry(coeffs, 0), B = entry(coeffs, 1);
  const QPoly dA = pole_denominator(A), dB = pole_denominator(B);
  if (!is_constant(QPoly::gcd(dA, p))) return std::nullopt;
  const QPoly D = qpoly_lcm(dA, dB);
  QPoly Dt = D;
  // One division may leave a factor shared with P, so the gcd is taken again until it is constant:
  // D = x²·(x − 1) with P = x goes to x·(x − 1), then x − 1.
  for (QPoly g = QPoly::gcd(Dt, p); !is_constant(g); g = QPoly::gcd(Dt, p)) Dt = QPoly::quo(Dt, g);
  if (!is_constant(Dt) && has_nonrational_pole(rational_factors(Dt), p) &&
      QPoly::degree(QPoly::gcd(D, QPoly::derivative(D))) != 0)
    return std::nullopt;
  const InfinityResidues inf = infinity_residues_sqrt(p, coeffs);
  BigRat s;
  // The root of the leading coefficient is needed when the radical part is present; if it is
  // irrational, the two residues at infinity are too and the divisor is refused.
  if (inf.radical_part.sign() != 0) {
    auto root = rational_sqrt(inf.leading);
    if (!root) return std::nullopt;
    s = *root;
  }
  ResidueDivisor div;
  div.places = finite_place_residues(2, p, coeffs);
  if (inf.kind == 1) {
    // Even degree has two unramified places at infinity, told apart by the sign of y. Parts −1 and
    // −1 with leading coefficient 4 give −3 and 1.
    for (int eps : {1, -1}) {
      const BigRat res = inf.rational_part + rat(eps) * s * inf.radical_part;
      if (res.sign() != 0) div.places.push_back({BigRat(), BigRat(), res, eps > 0 ? 0u : 1u, 1, true});
    }
  } else if (inf.rational_part.sign() != 0) {
    div.places.push_back({BigRat(), BigRat(), inf.rational_part, 0, 2, true});
  }
  div.algebraic = algebraic_residues(2, p, coeffs);
  // A stopped root search leaves places out; the stop stays in the budget,
  // so a failing checkpoint here means the list may be partial.
  if (!qpoly::budget_checkpoint()) return std::nullopt;
  BigRat total;
  for (const PlaceResidue& pl : div.places) total = total + pl.residue;
  // Over each root of the class lie two places ±√P(α). Their radical parts cancel, leaving twice
  // the trace of the rational part.
  for (const AlgebraicResidue& c : div.algebraic)
    total = total + rat(2) * NumberField(QPoly::trim(c.minpoly)).trace(c.rational_part);
  // Residues on a complete curve sum to zero, so any other total means the list cannot be
  // complete.
  if (total.sign() != 0) return std::nullopt;
  return div;
}

}  // namespace vantorel::residues
