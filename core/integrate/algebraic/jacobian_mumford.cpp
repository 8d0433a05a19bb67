// The group law of hyperelliptic Jacobians in Mumford form: Cantor's
// composition and reduction, written once over a coefficient ring and used
// over F_p (one machine word per coefficient, 128-bit products) and over Q.
#include "core/integrate/algebraic/jacobian.hpp"
#include "core/modular/modular.hpp"

namespace vantorel::jacobian_torsion {
namespace {

// Provides word-sized modular arithmetic and polynomial arithmetic over F_p, and builds addition,
// negation and scalar multiplication of divisor classes on top. FpRing and QRing offer the same
// method names, so the one cantor template serves both MumfordFp::add and MumfordQ::add, and the
// two mul methods repeat those additions. A class is a pair (u, v) with u monic, deg v < deg u and
// u dividing f − v²; the identity is (1, 0). The F_p helpers expect coefficients already in [0,
// p), lowest degree first, with zero as the empty vector.
std::uint64_t addm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  const std::uint64_t s = a + b;
  return s >= p || s < a ? s - p : s;
}
// Both operands must be in [0, p). Taking p − b first keeps the wrapped case below p, so nothing
// leaves 64 bits.
std::uint64_t subm(std::uint64_t a, std::uint64_t b, std::uint64_t p) { return a >= b ? a - b : a + (p - b); }
std::uint64_t mulm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}
// Inverts through Fermat's little theorem, so p must be prime and a nonzero: for p = 7, 3^5 = 243
// ≡ 5 and 3·5 ≡ 1. For p = 2 the only unit is 1.
std::uint64_t invm(std::uint64_t a, std::uint64_t p) { return p == 2 ? 1 : modular::pow_mod(a, p - 2, p); }

// The polynomial ring operations Cantor's algorithm needs, over F_p.
struct FpRing {
  std::uint64_t p;
  using Poly = FpPoly;
  // The cast precedes the subtraction so that the empty zero polynomial gives −1 instead of
  // wrapping. The input has to be trimmed for this to be the true degree.
  static std::int64_t deg(const Poly& a) { return static_cast<std::int64_t>(a.size()) - 1; }
  Poly one() const { return {1}; }
  Poly add(const Poly& a, const Poly& b) const { return fp_add(a, b, p); }
  Poly sub(const Poly& a, const Poly& b) const { return fp_sub(a, b, p); }
  Poly mul(const Poly& a, const Poly& b) const { return fp_mul(a, b, p); }
  Poly quo(const Poly& a, const Poly& b) const { return fp_divrem(a, b, p).first; }
  Poly rem(const Poly& a, const Poly& b) const { return fp_divrem(a, b, p).second; }
  Poly monic(const Poly& a) const { return fp_monic(a, p).first; }
  Poly neg(const Poly& a) const { return fp_sub({}, a, p); }
  std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) const { return fp_xgcd(a, b, p); }
};

struct QRing {
  using Poly = QPoly;
  static std::int64_t deg(const Poly& a) { return QPoly::degree(a); }
  Poly one() const { return QPoly::one(); }
  Poly add(const Poly& a, const Poly& b) const { return QPoly::add(a, b); }
  Poly sub(const Poly& a, const Poly& b) const { return QPoly::sub(a, b); }
  Poly mul(const Poly& a, const Poly& b) const { return QPoly::mul(a, b); }
  Poly quo(const Poly& a, const Poly& b) const { return QPoly::div_rem(a, b).first; }
  Poly rem(const Poly& a, const Poly& b) const { return QPoly::div_rem(a, b).second; }
  Poly monic(const Poly& a) const { return QPoly::monic(QPoly::trim(a)); }
  Poly neg(const Poly& a) const { return QPoly::sub({}, a); }
  std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) const { return qpoly_xgcd(a, b); }
};

// Cantor: composition of (u1, v1) and (u2, v2), then reduction to deg u ≤ g.
template <class R>
std::pair<typename R::Poly, typename R::Poly> cantor(const R& ring, const typename R::Poly& f, std::uint64_t g,
                                                     const typename R::Poly& u1, const typename R::Poly& v1,
                                                     const typename R::Poly& u2, const typename R::Poly& v2) {
  using Poly = typename R::Poly;
  auto [d1, e1, e2] = ring.xgcd(u1, u2);
  // A nonconstant d means the two divisors share points with opposite y, which must cancel.
  // Doubling (x − a, 0) gives d = x − a, so u becomes (x − a)²/d² = 1, the identity.
  auto [d, c1, c2] = ring.xgcd(d1, ring.add(v1, v2));
  // Substituting d1 gives d = s1·u1 + s2·u2 + c2·(v1 + v2), and the formula for v uses these same
  // multipliers.
  const Poly s1 = ring.mul(c1, e1), s2 = ring.mul(c1, e2);
  Poly u = ring.monic(ring.quo(ring.mul(u1, u2), ring.mul(d, d)));
  Poly v = ring.quo(ring.add(ring.add(ring.mul(ring.mul(s1, u1), v2), ring.mul(ring.mul(s2, u2), v1)),
                             ring.mul(c2, ring.add(ring.mul(v1, v2), f))),
                    d);
  v = R::deg(u) >= 1 ? ring.rem(v, u) : Poly{};
  // With deg f = 2g + 1 and deg v < deg u, every pass lowers deg u, so the loop ends. For g = 2
  // and deg u = 4, f − v² has degree at most 6 and the next u at most 2.
  while (R::deg(u) > static_cast<std::int64_t>(g)) {
    // The division is exact because u divides f − v². The new u must be computed before v is
    // replaced, and the sign change below moves to the opposite points, which keeps the class.
    const Poly u2n = ring.monic(ring.quo(ring.sub(f, ring.mul(v, v)), u));
    v = R::deg(u2n) >= 1 ? ring.rem(ring.neg(v), u2n) : Poly{};
    u = u2n;
  }
  u = ring.monic(u);
  if (R::deg(u) < 1) return {ring.one(), Poly{}};
  return {u, ring.rem(v, u)};
}

}  // namespace

// ---- F_p polynomials ---------------------------------------------------------------------

FpPoly fp_trim(FpPoly a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
  return a;
}

// Missing high coefficients count as zero. Leading terms may cancel, so the result is trimmed:
// modulo 5, {1, 1} + {0, 4} is {1, 0} and becomes {1}.
FpPoly fp_add(const FpPoly& a, const FpPoly& b, std::uint64_t p) {
  FpPoly r(std::max(a.size(), b.size()), 0);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = addm(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0, p);
  return fp_trim(std::move(r));
}

FpPoly fp_sub(const FpPoly& a, const FpPoly& b, std::uint64_t p) {
  FpPoly r(std::max(a.size(), b.size()), 0);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = subm(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0, p);
  return fp_trim(std::move(r));
}

FpPoly fp_mul(const FpPoly& a, const FpPoly& b, std::uint64_t p) {
  // Without this guard the size computation below would wrap for two zero polynomials.
  if (a.empty() || b.empty()) return {};
  FpPoly r(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = addm(r[i + j], mulm(a[i], b[j], p), p);
  return fp_trim(std::move(r));
}

// Long division from the top coefficient down; b must not be the zero polynomial, since its
// leading coefficient is inverted. Modulo 5, x² + 1 by x + 2 takes c = 1, then c = 3, giving
// quotient x + 3 and remainder 0.
std::pair<FpPoly, FpPoly> fp_divrem(const FpPoly& a0, const FpPoly& b0, std::uint64_t p) {
  FpPoly r = fp_trim(a0);
  const FpPoly b = fp_trim(b0);
  if (r.size() < b.size()) return {{}, r};
  const std::uint64_t il = invm(b.back(), p);
  FpPoly q(r.size() - b.size() + 1, 0);
  for (std::size_t k = q.size(); k-- > 0;) {
    const std::uint64_t c = mulm(r[k + b.size() - 1], il, p);
    q[k] = c;
    if (c == 0) continue;
    for (std::size_t j = 0; j < b.size(); ++j) r[k + j] = subm(r[k + j], mulm(c, b[j], p), p);
  }
  // The loop has cancelled every coefficient from this position upward, so the cut removes only
  // zeros.
  r.resize(b.size() - 1);
  return {fp_trim(std::move(q)), fp_trim(std::move(r))};
}

std::pair<FpPoly, std::uint64_t> fp_monic(const FpPoly& a0, std::uint64_t p) {
  FpPoly a = fp_trim(a0);
  if (a.empty()) return {{}, 0};
  const std::uint64_t lc = a.back(), il = invm(lc, p);
  for (auto& c : a) c = mulm(c, il, p);
  return {std::move(a), lc};
}

// Extended Euclid, keeping r0 = s0·a + t0·b and r1 = s1·a + t1·b through each step. The gcd comes
// back monic; two zero inputs give three zero polynomials.
std::tuple<FpPoly, FpPoly, FpPoly> fp_xgcd(const FpPoly& a, const FpPoly& b, std::uint64_t p) {
  FpPoly r0 = fp_trim(a), r1 = fp_trim(b), s0{1}, s1, t0, t1{1};
  while (!r1.empty()) {
    auto [q, r] = fp_divrem(r0, r1, p);
    FpPoly s = fp_sub(s0, fp_mul(q, s1, p), p), t = fp_sub(t0, fp_mul(q, t1, p), p);
    r0 = std::move(r1), r1 = std::move(r), s0 = std::move(s1), s1 = std::move(s), t0 = std::move(t1), t1 = std::move(t);
  }
  if (r0.empty()) return {{}, {}, {}};
  const std::uint64_t il = invm(r0.back(), p);
  // All three are scaled by the same inverse, otherwise the identity r0 = s0·a + t0·b would break.
  for (FpPoly* x : {&r0, &s0, &t0})
    for (auto& c : *x) c = mulm(c, il, p);
  return {fp_trim(std::move(r0)), fp_trim(std::move(s0)), fp_trim(std::move(t0))};
}

std::uint64_t fp_eval(const FpPoly& a, std::uint64_t x, std::uint64_t p) {
  std::uint64_t v = 0;
  for (std::size_t i = a.size(); i-- > 0;) v = addm(mulm(v, x, p), a[i], p);
  return v;
}

std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a, const QPoly& b) {
  QPoly r0 = QPoly::trim(a), r1 = QPoly::trim(b), s0 = QPoly::one(), s1, t0, t1 = QPoly::one();
  while (QPoly::degree(r1) >= 0) {
    auto [q, r] = QPoly::div_rem(r0, r1);
    QPoly s = QPoly::sub(s0, QPoly::mul(q, s1)), t = QPoly::sub(t0, QPoly::mul(q, t1));
    r0 = std::move(r1), r1 = std::move(r), s0 = std::move(s1), s1 = std::move(s), t0 = std::move(t1), t1 = std::move(t);
  }
  if (QPoly::degree(r0) < 0) return {{}, {}, {}};
  // The loop above is the F_p one over exact rationals, and the gcd is again made monic together
  // with both cofactors.
  const BigRat il = BigRat(BigInt(1), BigInt(1)) / r0.back();
  return {QPoly::scale(r0, il), QPoly::scale(s0, il), QPoly::scale(t0, il)};
}

// ---- divisor classes over F_p ------------------------------------------------------------

MumfordFp MumfordFp::from_point(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  // The class of one point is u = x − a, v = b. The outer remainder turns p into 0 when a ≡ 0, and
  // trimming makes b ≡ 0 the empty polynomial.
  return MumfordFp{FpPoly{(p - a % p) % p, 1}, fp_trim(FpPoly{b % p})};
}

MumfordFp MumfordFp::add(const HyperellipticFp& C, const MumfordFp& a, const MumfordFp& b) {
  auto [u, v] = cantor(FpRing{C.p}, C.f, C.genus, a.u, a.v, b.u, b.v);
  return MumfordFp{std::move(u), std::move(v)};
}

MumfordFp MumfordFp::neg(const HyperellipticFp& C, const MumfordFp& a) {
  FpPoly v = fp_sub({}, a.v, C.p);
  if (!v.empty()) v = fp_divrem(v, a.u, C.p).second;
  return MumfordFp{a.u, std::move(v)};
}

// Double-and-add over the bits of k. For k = 5, r takes a, b goes through 2a to 4a, and r becomes
// a + 4a; k = 0 returns the starting r.
MumfordFp MumfordFp::mul(const HyperellipticFp& C, const MumfordFp& a, std::uint64_t k) {
  MumfordFp r, b = a;
  while (k != 0) {
    if (k & 1) r = add(C, r, b);
    k >>= 1;
    // Skips the doubling after the last bit, whose result would be thrown away.
    if (k != 0) b = add(C, b, b);
  }
  return r;
}

// ---- divisor classes over Q --------------------------------------------------------------

MumfordQ MumfordQ::from_point(const BigRat& a, const BigRat& b) {
  return MumfordQ{QPoly::trim(QPoly{-a, BigRat(BigInt(1), BigInt(1))}), QPoly::trim(QPoly{b})};
}

MumfordQ MumfordQ::add(const HyperellipticQ& C, const MumfordQ& a, const MumfordQ& b) {
  auto [u, v] = cantor(QRing{}, C.f, C.genus, a.u, a.v, b.u, b.v);
  return MumfordQ{std::move(u), std::move(v)};
}

MumfordQ MumfordQ::neg(const MumfordQ& a) {
  QPoly v = QPoly::sub({}, a.v);
  if (QPoly::degree(v) >= 0) v = QPoly::div_rem(v, a.u).second;
  return MumfordQ{a.u, std::move(v)};
}

std::optional<MumfordQ> MumfordQ::mul(const HyperellipticQ& C, const MumfordQ& a, std::uint64_t k) {
  MumfordQ r, b = a;
  while (k != 0) {
    // Coefficients over Q can grow with every doubling, so the budget is checked once per bit. An
    // empty result means the work was stopped and says nothing about the class.
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    if (k & 1) r = add(C, r, b);
    k >>= 1;
    if (k != 0) b = add(C, b, b);
  }
  return r;
}

}  // namespace vantorel::jacobian_torsion
