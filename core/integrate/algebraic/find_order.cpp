// FIND-ORDER: whether the residue divisor of a differential on y² = P has
// finite order in the Jacobian. Genus two and more go to the torsion search
// on hyperelliptic Jacobians (jacobian.hpp). On genus one the divisor becomes a rational
// point of a Weierstrass model, whose order is searched up to Mazur's bound
// 12: a rational torsion point has order at most 12, so a point with no
// order up to 12 has infinite order. Everything is exact over Q.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "core/integrate/algebraic/curve.hpp"
#include "core/integrate/algebraic/jacobian.hpp"

namespace vantorel::find_order {
namespace {

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

}  // namespace

// Adds by chord and tangent on y² = x³ + a·x + b, with infinity as the neutral element. Both
// points must lie on E: equal x then means that Q is P or −P, which the branch below relies on.
EcPoint ec_add(const EllipticCurve& E, const EcPoint& P, const EcPoint& Q) {
  if (P.is_infinity()) return Q;
  if (Q.is_infinity()) return P;
  BigRat lambda;
  if (P.x() == Q.x()) {
    // Opposite points cancel. This also catches doubling a point with y = 0, so the tangent slope
    // below does not divide by zero.
    if ((P.y() + Q.y()).sign() == 0) return EcPoint::infinity();
    lambda = (rat(3) * P.x() * P.x() + E.a) / (rat(2) * P.y());
  } else {
    lambda = (Q.y() - P.y()) / (Q.x() - P.x());
  }
  BigRat x3 = lambda * lambda - P.x() - Q.x();
  BigRat y3 = lambda * (P.x() - x3) - P.y();
  return EcPoint::affine(std::move(x3), std::move(y3));
}

EcPoint ec_neg(const EcPoint& P) { return P.is_infinity() ? P : EcPoint::affine(P.x(), -P.y()); }

// Double-and-add over the bits of n, lowest first; n = 0 gives infinity. For n = 5 it adds P,
// passes over 2P and adds 4P.
EcPoint ec_mul(const EllipticCurve& E, std::uint64_t n, EcPoint P) {
  EcPoint R = EcPoint::infinity();
  while (n != 0) {
    if (n & 1) R = ec_add(E, R, P);
    n >>= 1;
    // No doubling after the last bit: the result would be thrown away, and exact coordinates grow
    // quickly.
    if (n != 0) P = ec_add(E, P, P);
  }
  return R;
}

bool is_on_curve(const EllipticCurve& E, const EcPoint& P) {
  if (P.is_infinity()) return true;
  return P.y() * P.y() == P.x() * P.x() * P.x() + E.a * P.x() + E.b;
}

// At the test in round k, Q holds k·P, so the first infinity gives the exact order. Infinity
// itself returns 1 and a point with y = 0 returns 2.
std::optional<std::uint64_t> point_order(const EllipticCurve& E, const EcPoint& P) {
  EcPoint Q = P;
  for (std::uint64_t k = 1; k <= 12; ++k) {
    if (Q.is_infinity()) return k;
    Q = ec_add(E, Q, P);
  }
  return std::nullopt;
}

std::optional<std::vector<BigInt>> divisors(const BigInt& n) { return residues::trial_factor(n); }

std::optional<BigRat> rational_root(const QPoly& P) {
  const QPoly p = QPoly::trim(P);
  if (QPoly::degree(p) < 1) return std::nullopt;
  auto roots = puiseux::rational_roots(std::vector<BigRat>(p.begin(), p.end()));
  // A stopped search may have missed the first root; none is a decline.
  if (roots.empty() || !qpoly::budget_checkpoint()) return std::nullopt;
  return roots.front();
}

// Tries the fractions i/t with |i| ≤ 8 and t ≤ 4 outside avoid, so nullopt means only that this
// grid holds no suitable point. The ordinate returned is nonzero, because v = 0 is skipped along
// with negative values.
std::optional<std::pair<BigRat, BigRat>> rational_point_on_quartic(const QPoly& P, std::span<const BigRat> avoid) {
  const QPoly p = QPoly::trim(P);
  if (QPoly::degree(p) != 4) return std::nullopt;
  for (long t = 1; t <= 4; ++t)
    for (long i = -8; i <= 8; ++i) {
      const BigRat x{BigInt(i), BigInt(t)};
      if (std::find(avoid.begin(), avoid.end(), x) != avoid.end()) continue;
      BigRat v;
      for (std::size_t k = p.size(); k-- > 0;) v = v * x + p[k];
      if (v.sign() <= 0) continue;
      if (auto r = rational_sqrt(v)) return std::pair{x, *r};
    }
  return std::nullopt;
}

// Genus of yⁿ = P by Riemann–Hurwitz: 2g = (n − 1)(d − 1) + 1 − gcd(n, d). For n = 2, d = 4 that
// is 3 + 1 − 2 = 2, so g = 1. The formula needs P squarefree, hence the gcd test with the
// derivative.
std::optional<std::uint64_t> squarefree_check(std::uint64_t n, const QPoly& P) {
  const QPoly p = QPoly::trim(P);
  const std::int64_t d = QPoly::degree(p);
  if (n < 2 || d <= 0) return std::nullopt;
  if (QPoly::degree(QPoly::gcd(p, QPoly::derivative(p))) >= 1) return std::nullopt;
  const auto nn = static_cast<std::int64_t>(n);
  const std::int64_t m = (nn - 1) * (d - 1) + 1 - std::gcd(nn, d);
  if (m < 0 || m % 2 != 0) return std::nullopt;
  return static_cast<std::uint64_t>(m / 2);
}

std::string genus_note(const QPoly& P) {
  const std::int64_t d = QPoly::degree(P);
  if (auto g = squarefree_check(2, P)) return fmt::format("on y² = P, deg P = {} squarefree ⇒ genus {}", d, *g);
  return fmt::format(
      "on y² = P, deg P = {}, genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not describe the "
      "normalised curve)",
      d);
}

TorsionVerdict torsion_order(std::uint64_t n, const QPoly& P, std::span<const residues::PlaceResidue> places) {
  BigRat sum;
  bool all_zero = true;
  for (const auto& pl : places) {
    sum = sum + pl.residue;
    all_zero = all_zero && pl.residue.sign() == 0;
  }
  // Only a divisor of degree zero gives a point of the Jacobian, so the residues must sum to zero
  // before an order makes sense.
  if (sum.sign() != 0) return Undecided{};
  if (all_zero) return Torsion{1};
  const auto genus = squarefree_check(n, P);
  if (!genus) return Undecided{};
  if (*genus == 0) return Torsion{1};
  if (*genus >= 2) return jacobian_torsion::torsion_order(n, P, places, {});
  if (n != 2) return Undecided{};
  const auto model = elliptic::model_of(P, places);
  if (!model) return Undecided{};

  // Residues become coprime integers: multiply by the lcm L of the denominators, then divide by
  // the gcd G. Residues 2/3 and −2/3 give L = 3, integers 2 and −2, G = 2 and multipliers 1 and
  // −1.
  BigInt L(1), G(0);
  for (const auto& pl : places) mpz_lcm(L.get(), L.get(), mpq_denref(pl.residue.get()));
  std::vector<BigInt> ns;
  for (const auto& pl : places) {
    BigRat v = pl.residue * BigRat(L, BigInt(1));
    ns.push_back(v.num());
    mpz_gcd(G.get(), G.get(), ns.back().get());
  }
  if (G.is_zero()) return Torsion{1};
  EcPoint S = EcPoint::infinity();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto point = model->place(places[i]);
    if (!point) continue;
    if (!is_on_curve(model->curve, *point)) return Undecided{};
    BigInt m;
    mpz_divexact(m.get(), ns[i].get(), G.get());
    if (!m.fits_i64()) return Undecided{};
    const std::int64_t mi = m.to_i64();
    // Negating INT64_MIN would overflow; −(mi + 1) stays in range and the 1 is added back
    // unsigned.
    const auto magnitude = mi < 0 ? static_cast<std::uint64_t>(-(mi + 1)) + 1 : static_cast<std::uint64_t>(mi);
    S = ec_add(model->curve, S, ec_mul(model->curve, magnitude, mi < 0 ? ec_neg(*point) : *point));
  }
  if (auto k = point_order(model->curve, S)) return Torsion{*k};
  return NonTorsion{};
}

}  // namespace vantorel::find_order
