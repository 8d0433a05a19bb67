// Whether a divisor on y² = P (genus g ≥ 2) is torsion in the Jacobian.
//
// At a good odd prime p, reduction is injective on the rational torsion of
// the Jacobian, so a torsion divisor of order N has order exactly N in every
// J(F_p) where it reduces well. The local orders at up to four such primes
// therefore either disagree in the exponent of some prime ℓ (the divisor has
// infinite order) or give one candidate N, which the exact check N·D = 0
// over Q confirms or refutes. The local orders are found by repeated
// addition, which the size of J(F_p) bounds.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/integrate/algebraic/jacobian.hpp"
#include "core/modular/modular.hpp"

namespace vantorel::jacobian_torsion {
namespace {

// Decides whether a weighted sum of points on y² = P(x) has finite order by comparing its orders
// modulo small primes and then testing the common value over Q. torsion_order turns residues into
// coprime integer weights and brings an even-degree P to odd degree. hyperelliptic_torsion_order
// then runs local_curve, reduce_divisor and local_order for each prime and merges the orders with
// candidate_order. Unsuitable primes are skipped. In odd degree a point stands for its difference
// with the single point at infinity, so the weights need not sum to zero.
BigRat one() { return BigRat(BigInt(1), BigInt(1)); }

bool odd_prime_candidate(std::uint64_t n) {
  if (n == 3 || n == 5 || n == 7) return true;
  if (n % 3 == 0 || n % 5 == 0) return false;
  return modular::is_prime_u64(n);
}

BigRat horner(const QPoly& p, const BigRat& x) {
  BigRat v;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

// Gives |m|, or nothing when it needs more than 64 bits. The sign is lost here, so callers that
// multiply by the result negate the class afterwards.
std::optional<std::uint64_t> magnitude_u64(const BigInt& m) {
  BigInt a;
  mpz_abs(a.get(), m.get());
  if (mpz_sizeinbase(a.get(), 2) > 64) return std::nullopt;
  return mpz_get_ui(a.get());
}

// The curve Y² = Q̄(X) at p with the multiplier lc̄ and lc̄^g of the points.
struct LocalCurve {
  HyperellipticFp C;
  std::uint64_t lc = 0, lc_g = 0;
};

std::optional<LocalCurve> local_curve(const QPoly& P, std::uint64_t g, std::uint64_t p) {
  auto Pb = qpoly_mod_p(P, p);
  const std::size_t d = P.size() - 1;
  // A prime in a denominator yields no polynomial, and one dividing the leading coefficient yields
  // a shorter one. Either way this model has no usable reduction at p.
  if (!Pb || Pb->size() != d + 1) return std::nullopt;
  const std::uint64_t lc = Pb->back();
  FpPoly Q(d + 1, 0);
  // Multiplying y² = P(x) by lc^(d−1), with d − 1 = 2g, and setting X = lc·x, Y = lc^g·y gives a
  // monic model with coefficient P_i·lc^(d−1−i) at X^i. For i = d the exponent would be −1, so the
  // leading 1 is set directly.
  for (std::size_t i = 0; i < d; ++i)
    Q[i] = static_cast<std::uint64_t>(static_cast<unsigned __int128>((*Pb)[i]) * modular::pow_mod(lc, d - 1 - i, p) % p);
  Q[d] = 1;
  FpPoly dQ;
  for (std::size_t i = 1; i <= d; ++i) dQ.push_back(static_cast<std::uint64_t>(static_cast<unsigned __int128>(Q[i]) * (i % p) % p));
  dQ = fp_trim(std::move(dQ));
  // A gcd of size 1 is a nonzero constant, which means Q has no repeated root modulo p.
  if (std::get<0>(fp_xgcd(Q, dQ, p)).size() != 1) return std::nullopt;  // bad reduction
  return LocalCurve{HyperellipticFp{std::move(Q), p, g}, lc, modular::pow_mod(lc, g, p)};
}

// Adds m·[(X, Y)] for the reduced point; false when it is off the curve.
bool add_point(const LocalCurve& L, std::uint64_t x, std::uint64_t y, const BigInt& m, MumfordFp& D) {
  const std::uint64_t p = L.C.p;
  const std::uint64_t X = modular::mul_mod(x, L.lc, p), Y = modular::mul_mod(y, L.lc_g, p);
  // Cantor's exact divisions depend on u dividing f − v², so a pair off the curve must not reach
  // the group law.
  if (fp_eval(L.C.f, X, p) != modular::mul_mod(Y, Y, p)) return false;
  const auto k = magnitude_u64(m);
  if (!k) return false;
  if (*k == 0) return true;
  MumfordFp E = MumfordFp::mul(L.C, MumfordFp::from_point(X, Y, p), *k);
  if (m.sign() < 0) E = MumfordFp::neg(L.C, E);
  D = MumfordFp::add(L.C, D, E);
  return true;
}

// The reduced divisor at p; none when p is to be dropped.
std::optional<MumfordFp> reduce_divisor(const LocalCurve& L, std::span<const WeightedPoint> points,
                                        std::span<const AlgebraicPlace> algebraic) {
  const std::uint64_t p = L.C.p;
  MumfordFp D;
  for (const WeightedPoint& w : points) {
    auto x = rational_mod_p(w.x, p), y = rational_mod_p(w.y, p);
    if (!x || !y || !add_point(L, *x, *y, w.multiplicity, D)) return std::nullopt;
  }
  for (const AlgebraicPlace& a : algebraic) {
    const QPoly m = QPoly::trim(a.minpoly);
    if (QPoly::degree(m) < 1) return std::nullopt;
    auto mb = qpoly_mod_p(m, p);
    if (!mb || mb->size() != m.size()) return std::nullopt;
    std::vector<std::uint64_t> roots;
    // Trying every residue is affordable because the caller stops at p = 199.
    for (std::uint64_t r = 0; r < p; ++r)
      if (fp_eval(*mb, r, p) == 0) roots.push_back(r);
    // The prime is kept only if the minimal polynomial has as many distinct roots as its degree,
    // so that every conjugate lies in F_p. For x² + 1, p = 5 passes with roots 2 and 3, while p =
    // 7 has none and is dropped.
    if (roots.size() != mb->size() - 1) return std::nullopt;
    if (!magnitude_u64(a.multiplicity)) return std::nullopt;
    if (a.multiplicity.sign() == 0) continue;
    auto xb = qpoly_mod_p(a.x, p), yb = qpoly_mod_p(a.y, p);
    if (!xb || !yb) return std::nullopt;
    for (std::size_t i = 0; i < (a.all_conjugates ? roots.size() : 1); ++i)
      if (!add_point(L, fp_eval(*xb, roots[i], p), fp_eval(*yb, roots[i], p), a.multiplicity, D)) return std::nullopt;
  }
  return D;
}

std::map<std::uint64_t, std::uint64_t> factor_u64(std::uint64_t n) {
  std::map<std::uint64_t, std::uint64_t> f;
  // Comparing with n / q avoids overflow in q·q, and n shrinks as factors leave. For 60, q = 2
  // leaves 15, q = 3 leaves 5, the loop stops at q = 4, and the remaining 5 is recorded as a
  // prime.
  for (std::uint64_t q = 2; q <= n / q; ++q)
    while (n % q == 0) ++f[q], n /= q;
  if (n > 1) ++f[n];
  return f;
}

// Requires n ≥ 1 and l ≥ 2, or the division loop would not end. Local orders start at 1, so the
// callers meet this.
std::uint64_t valuation(std::uint64_t n, std::uint64_t l) {
  std::uint64_t e = 0;
  while (n % l == 0) ++e, n /= l;
  return e;
}

// The candidate order from the local orders: NonTorsion on a disagreement,
// Undecided outside 1 ≤ N < 2^32.
std::variant<std::uint64_t, TorsionVerdict> candidate_order(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& local) {
  std::map<std::uint64_t, std::uint64_t> primes;
  // Only the set of primes is used from this map; a later order overwrites the stored exponent,
  // and the loop below recomputes each one.
  for (const auto& [p, o] : local)
    for (const auto& [l, e] : factor_u64(o)) primes[l] = e;
  unsigned __int128 N = 1;
  bool wide = false;
  for (const auto& [l, unused] : primes) {
    std::optional<std::uint64_t> common;
    for (const auto& [p, o] : local) {
      // The order found at p = l does not help fix the exponent of l; it can only contradict it
      // below by being larger. Orders 4 at p = 3 and 12 at p = 5 give N = 12, while 12 at p = 5
      // and 20 at p = 7 disagree on l = 3.
      if (p == l) continue;
      const std::uint64_t e = valuation(o, l);
      if (common && *common != e) return find_order::NonTorsion{};
      common = e;
    }
    if (!common) continue;
    for (const auto& [p, o] : local)
      if (p == l && valuation(o, l) > *common) return find_order::NonTorsion{};
    // N is below 2^64 before each multiplication, so the product fits in 128 bits; stopping once
    // wide is set preserves that.
    for (std::uint64_t i = 0; i < *common && !wide; ++i) {
      N *= l;
      wide = N >> 64 != 0;
    }
  }
  // A rational torsion point injects into J(F_p) at every good odd prime,
  // so its order equals every local order and never needs more than 64 bits.
  if (wide) return find_order::NonTorsion{};
  if (N == 0 || N >= (unsigned __int128){1} << 32) return find_order::Undecided{};
  return static_cast<std::uint64_t>(N);
}

}  // namespace

// Multiplies the numerator by the denominator's inverse d^(p−2), so p must be prime. For 3/4
// modulo 5, 4^3 ≡ 4 and 3·4 ≡ 2. There is no value when p divides the denominator.
std::optional<std::uint64_t> rational_mod_p(const BigRat& r, std::uint64_t p) {
  const BigInt den = r.den();
  const std::uint64_t d = modular::to_u64(den, p);
  if (d == 0) return std::nullopt;
  return modular::mul_mod(modular::to_u64(r.num(), p), modular::pow_mod(d, p - 2, p), p);
}

std::optional<FpPoly> qpoly_mod_p(const QPoly& q, std::uint64_t p) {
  FpPoly r;
  for (const BigRat& c : q) {
    auto v = rational_mod_p(c, p);
    if (!v) return std::nullopt;
    r.push_back(*v);
  }
  // Trimming makes a vanishing leading coefficient visible as a shorter vector, which callers
  // detect by comparing sizes.
  return fp_trim(std::move(r));
}

BigRat rat_pow(const BigRat& r, std::int64_t e) {
  BigRat acc = one(), b = r;
  const bool inv = e < 0;
  // Adding 1 before negating keeps the smallest int64 value from overflowing: e = −3 gives −(−2) +
  // 1 = 3. For negative e, r must be nonzero.
  std::uint64_t k = inv ? static_cast<std::uint64_t>(-(e + 1)) + 1 : static_cast<std::uint64_t>(e);
  while (k != 0) {
    if (k & 1) acc = acc * b;
    k >>= 1;
    if (k != 0) b = b * b;
  }
  return inv ? one() / acc : acc;
}

// The Hasse–Weil bound (√p + 1)^(2g) on the size of J(F_p), which also bounds the order of any
// element. For p = 3 and g = 2 it is about 55.7, rounded up to 56 and returned as 60; the extra 4
// is a margin for floating-point error.
std::uint64_t order_bound(std::uint64_t p, std::uint64_t genus) {
  const double b = std::ceil(std::pow(std::sqrt(static_cast<double>(p)) + 1.0, 2.0 * static_cast<double>(genus)));
  // Written as a negation so that NaN and infinity also take this exit, before the cast to an
  // integer.
  if (!(b < 1.8e19)) return UINT64_MAX;
  const auto B = static_cast<std::uint64_t>(b);
  return B > UINT64_MAX - 4 ? UINT64_MAX : B + 4;
}

std::optional<std::uint64_t> local_order(const HyperellipticFp& C, const MumfordFp& D, std::uint64_t bound) {
  if (D.is_identity()) return 1;
  MumfordFp E = D;
  // At the top of each pass E = k·D, so the first identity met gives the exact order and not just
  // a multiple. An empty result can mean either a spent budget or a search past the bound.
  for (std::uint64_t k = 1; k <= bound; ++k) {
    if (E.is_identity()) return k;
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    E = MumfordFp::add(C, E, D);
  }
  return std::nullopt;
}

std::optional<AlgebraicPlace> scale_algebraic_place(const BigInt& G, const AlgebraicPlace& place,
                                                    const BigInt& scaled) {
  BigInt m;
  // Exact division requires G to be nonzero and to divide scaled; the caller ensures both by
  // including this value in the gcd.
  mpz_divexact(m.get(), scaled.get(), G.get());
  if (m.is_zero()) return std::nullopt;
  return AlgebraicPlace{QPoly::trim(place.minpoly), QPoly::trim(place.x), QPoly::trim(place.y), std::move(m),
                        place.all_conjugates};
}

std::optional<std::pair<QPoly, std::vector<WeightedPoint>>> move_root_to_infinity(
    const QPoly& P0, const BigRat& r, std::span<const WeightedPoint> points) {
  const QPoly P = QPoly::trim(P0);
  const std::int64_t d = QPoly::degree(P);
  if (d < 2) return std::nullopt;
  // S(X) = P(X + r) by Horner with the linear polynomial X + r.
  QPoly S;
  const QPoly shift{r, one()};
  for (std::size_t i = P.size(); i-- > 0;) S = QPoly::add(QPoly::mul(S, shift), QPoly{P[i]});
  QPoly R(static_cast<std::size_t>(d) + 1);
  // R(X) = X^d·P(r + 1/X), which is S with its coefficients reversed. For P = x^6 − 1 and r = 1, S
  // begins 0 + 6X, so R has degree 5 and leading coefficient 6.
  for (std::int64_t j = 0; j <= d; ++j) R[static_cast<std::size_t>(j)] = QPoly::coeff(S, d - j);
  R = QPoly::trim(std::move(R));
  // The constant term P(r) lands at X^d and the next one at X^(d−1), so this holds exactly when r
  // is a simple root.
  if (QPoly::degree(R) != d - 1) return std::nullopt;
  // For the even d passed by the caller this is d/2: dividing the curve equation by (x − r)^d
  // makes the new ordinate y/(x − r)^(d/2), a cube for d = 6.
  const std::int64_t g1 = (d - 2) / 2 + 1;
  std::vector<WeightedPoint> out;
  for (const WeightedPoint& w : points) {
    const BigRat t = w.x - r;
    // A point above r itself would go to infinity and has no finite image.
    if (t.sign() == 0) return std::nullopt;
    const BigRat it = one() / t;
    out.push_back(WeightedPoint{it, w.y * rat_pow(it, g1), w.multiplicity});
  }
  return std::pair{std::move(R), std::move(out)};
}

TorsionVerdict hyperelliptic_torsion_order(const QPoly& P0, std::span<const WeightedPoint> points,
                                           std::span<const AlgebraicPlace> algebraic) {
  const QPoly P = QPoly::trim(P0);
  const std::int64_t d = QPoly::degree(P);
  if (d < 5 || d % 2 == 0) return find_order::Undecided{};
  const auto g = static_cast<std::uint64_t>(d - 1) / 2;
  if (g > kMaxGenus) return find_order::Undecided{};

  std::vector<std::pair<std::uint64_t, std::uint64_t>> local;
  for (std::uint64_t p = 3; p <= 199 && local.size() < 4; p += 2) {
    if (!odd_prime_candidate(p)) continue;
    auto L = local_curve(P, g, p);
    if (!L) continue;
    auto D = reduce_divisor(*L, points, algebraic);
    if (!D) continue;
    // The search cap may lie below the theoretical bound, so a large order can go unfound at a
    // prime of good reduction.
    const std::uint64_t bound = std::min(order_bound(p, g), kMaxOrderSearch);
    auto o = local_order(L->C, *D, bound);
    if (!o) {
      // A budget stop ends the decision; a search past its cap drops p.
      if (!qpoly::budget_checkpoint()) return find_order::Undecided{};
      continue;
    }
    local.emplace_back(p, *o);
  }
  // A single local order has nothing to be compared with.
  if (local.size() < 2) return find_order::Undecided{};
  const auto cand = candidate_order(local);
  if (const auto* v = std::get_if<TorsionVerdict>(&cand)) return *v;
  const std::uint64_t N = std::get<std::uint64_t>(cand);

  if (!algebraic.empty()) {
    // If every y is zero, each point equals its own opposite and twice the class vanishes. The
    // class is then known to be torsion without the exact check, and its local orders give N.
    bool all_weierstrass = true;
    for (const auto& w : points) all_weierstrass = all_weierstrass && w.y.sign() == 0;
    for (const auto& a : algebraic) all_weierstrass = all_weierstrass && QPoly::degree(a.y) < 0;
    if (all_weierstrass) return find_order::Torsion{N};
    if (N == 1) return find_order::Torsion{1};
    return find_order::Undecided{};
  }

  // The exact check on the monic model Y² = Q(X), X = lc·x, Y = lc^g·y.
  const BigRat lc = P.back();
  QPoly Q(P.size());
  // At i = d the exponent is −1, which turns the leading coefficient into 1.
  for (std::int64_t i = 0; i <= d; ++i) Q[static_cast<std::size_t>(i)] = P[static_cast<std::size_t>(i)] * rat_pow(lc, d - 1 - i);
  const HyperellipticQ C{QPoly::trim(std::move(Q)), g};
  const BigRat lcg = rat_pow(lc, static_cast<std::int64_t>(g));
  if (N > kMaxExactOrder) return find_order::Undecided{};
  MumfordQ D;
  for (const WeightedPoint& w : points) {
    const BigRat X = lc * w.x, Y = lcg * w.y;
    // Checked exactly, since a point could satisfy the equation modulo the chosen primes and still
    // be off the curve over Q.
    if (horner(C.f, X) != Y * Y) return find_order::Undecided{};
    const auto k = magnitude_u64(w.multiplicity);
    if (!k) return find_order::Undecided{};
    if (*k == 0) continue;
    auto E = MumfordQ::mul(C, MumfordQ::from_point(X, Y), *k);
    if (!E) return find_order::Undecided{};
    if (w.multiplicity.sign() < 0) *E = MumfordQ::neg(*E);
    D = MumfordQ::add(C, D, *E);
  }
  // If N·D vanishes, the order divides N, and the injective reduction makes it equal to N. If not,
  // the class is not torsion, because N was the only order the local data allowed.
  auto ND = MumfordQ::mul(C, D, N);
  if (!ND) return find_order::Undecided{};
  if (QPoly::degree(ND->u) == 0) return find_order::Torsion{N};
  return find_order::NonTorsion{};
}

TorsionVerdict torsion_order(std::uint64_t n, const QPoly& P0, std::span<const residues::PlaceResidue> places,
                             std::span<const AlgebraicPlace> algebraic) {
  const QPoly P = QPoly::trim(P0);
  const std::int64_t d = QPoly::degree(P);
  if (n != 2 || d < 5) return find_order::Undecided{};
  BigInt L(1), G(0);
  std::vector<const residues::PlaceResidue*> kept;
  for (const auto& pl : places)
    if (!pl.at_infinity) kept.push_back(&pl);
  // Clearing denominators with L and then dividing by the gcd G gives coprime integer weights.
  // Residues 2/3 and −4/3 have L = 3, scaled values 2 and −4, G = 2 and weights 1 and −2. Skipping
  // the division by G could change the order found.
  for (const auto* pl : kept) mpz_lcm(L.get(), L.get(), mpq_denref(pl->residue.get()));
  std::vector<BigInt> ns, as;
  for (const auto* pl : kept) {
    ns.push_back((pl->residue * BigRat(L, BigInt(1))).num());
    mpz_gcd(G.get(), G.get(), ns.back().get());
  }
  for (const auto& a : algebraic) {
    BigInt v;
    // Algebraic multiplicities are scaled by the same L and enter the same gcd, so the proportions
    // between both kinds of places are kept.
    mpz_mul(v.get(), a.multiplicity.get(), L.get());
    as.push_back(v);
    mpz_gcd(G.get(), G.get(), v.get());
  }
  // The gcd is zero only when every weight is zero, and the divisions below need a nonzero G.
  if (G.is_zero()) return find_order::Undecided{};
  std::vector<WeightedPoint> points;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    BigInt m;
    mpz_divexact(m.get(), ns[i].get(), G.get());
    if (!m.is_zero()) points.push_back(WeightedPoint{kept[i]->x, kept[i]->y, std::move(m)});
  }
  std::vector<AlgebraicPlace> alg;
  for (std::size_t i = 0; i < algebraic.size(); ++i)
    if (auto a = scale_algebraic_place(G, algebraic[i], as[i])) alg.push_back(std::move(*a));
  if (points.empty() && alg.empty()) return find_order::Undecided{};
  if (d % 2 == 1) return hyperelliptic_torsion_order(P, points, alg);

  if (!alg.empty()) return find_order::Undecided{};
  // Points at infinity were left out of the weights. An even-degree curve does not have the single
  // point at infinity that could absorb them, so a nonzero residue there cannot be ignored.
  for (const auto& pl : places)
    if (pl.at_infinity && pl.residue.sign() != 0) return find_order::Undecided{};
  QPoly R = P;
  for (;;) {
    auto r = find_order::rational_root(R);
    if (!r) return find_order::Undecided{};
    // A root that is also the abscissa of a weighted point cannot be moved to infinity, so another
    // root is sought.
    const bool taken = std::any_of(points.begin(), points.end(), [&](const WeightedPoint& w) { return w.x == *r; });
    if (!taken) {
      auto moved = move_root_to_infinity(P, *r, points);
      if (!moved) return find_order::Undecided{};
      return hyperelliptic_torsion_order(moved->first, moved->second, {});
    }
    // Dividing out the rejected root lowers the degree by one, which ends the loop. Only the root
    // search uses R; the transformation itself works on the full P.
    R = QPoly::div_rem(R, QPoly{-*r, one()}).first;
    if (QPoly::degree(R) < 1) return find_order::Undecided{};
  }
}

}  // namespace vantorel::jacobian_torsion
