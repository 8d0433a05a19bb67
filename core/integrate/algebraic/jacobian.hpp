#pragma once
// Curves of genus two and more, and residues in number fields: divisor
// classes of hyperelliptic Jacobians in Mumford form (Cantor's algorithm
// over F_p and over Q), the torsion decision for divisors on them, the
// Coates construction of a function with a given principal divisor, the
// quadratic towers of number fields that hold algebraic residues, and the
// Trager logarithmic part over a Q-basis of the residues.
//
// Like the rest of the curve code, refusals here are values (Undecided, a
// status, none); nothing raises. The long loops charge one budget step per
// group operation, per trial divisor and per inserted point, and a stop ends
// the decision without a verdict: the exhausted budget stays for the
// driver's next gate.
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/curve.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/derivation.hpp"

namespace vantorel {

namespace jacobian_torsion {

// ---- F_p polynomials: residues in [0, p), constant term first, trimmed ----------------
using FpPoly = std::vector<std::uint64_t>;
FpPoly fp_trim(FpPoly a);
FpPoly fp_add(const FpPoly& a, const FpPoly& b, std::uint64_t p);
FpPoly fp_sub(const FpPoly& a, const FpPoly& b, std::uint64_t p);
FpPoly fp_mul(const FpPoly& a, const FpPoly& b, std::uint64_t p);
// (quotient, remainder); b must be nonzero.
std::pair<FpPoly, FpPoly> fp_divrem(const FpPoly& a, const FpPoly& b, std::uint64_t p);
// The monic associate and the former leading coefficient (0 for zero).
std::pair<FpPoly, std::uint64_t> fp_monic(const FpPoly& a, std::uint64_t p);
// (d, s, t): s·a + t·b = d, d monic (all zero for two zeros).
std::tuple<FpPoly, FpPoly, FpPoly> fp_xgcd(const FpPoly& a, const FpPoly& b, std::uint64_t p);
std::uint64_t fp_eval(const FpPoly& a, std::uint64_t x, std::uint64_t p);
// The same extended Euclid over Q.
std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a, const QPoly& b);

// ---- divisor classes in Mumford form on Y² = f(X), f monic of degree 2g + 1 ----------
struct HyperellipticFp {
  FpPoly f;
  std::uint64_t p = 0;
  std::uint64_t genus = 0;
};
// u monic, deg v < deg u, u | f − v²; the identity is (1, 0).
struct MumfordFp {
  FpPoly u{1};
  FpPoly v;
  bool is_identity() const { return u.size() <= 1; }
  bool operator==(const MumfordFp&) const = default;
  // [(a, b)] − [∞].
  static MumfordFp from_point(std::uint64_t a, std::uint64_t b, std::uint64_t p);
  static MumfordFp add(const HyperellipticFp& C, const MumfordFp& a, const MumfordFp& b);
  static MumfordFp neg(const HyperellipticFp& C, const MumfordFp& a);
  static MumfordFp mul(const HyperellipticFp& C, const MumfordFp& a, std::uint64_t k);
};
struct HyperellipticQ {
  QPoly f;
  std::uint64_t genus = 0;
};
struct MumfordQ {
  QPoly u = QPoly::one();
  QPoly v;
  bool is_identity() const { return QPoly::degree(u) <= 0; }
  bool operator==(const MumfordQ&) const = default;
  static MumfordQ from_point(const BigRat& a, const BigRat& b);
  static MumfordQ add(const HyperellipticQ& C, const MumfordQ& a, const MumfordQ& b);
  static MumfordQ neg(const MumfordQ& a);
  // none on a budget stop (one step per group operation).
  static std::optional<MumfordQ> mul(const HyperellipticQ& C, const MumfordQ& a, std::uint64_t k);
};

// ---- the torsion decision ----------------------------------------------------------------
struct WeightedPoint {
  BigRat x, y;
  BigInt multiplicity;
};
// A place of y² = P over Q(γ), γ a root of the monic minpoly; x and y are
// polynomials in γ. With all_conjugates the record stands for the places at
// every root of minpoly, otherwise for the one place (x(γ), y(γ)).
struct AlgebraicPlace {
  QPoly minpoly, x, y;
  BigInt multiplicity;
  bool all_conjugates = false;
};
using find_order::TorsionVerdict;

// The genus-two-and-more torsion decision: local orders at good odd primes
// up to 199, their ℓ-exponents combined into a candidate order N, and with
// rational points only the exact check N·D = 0 over Q.
TorsionVerdict torsion_order(std::uint64_t n, const QPoly& P, std::span<const residues::PlaceResidue> places,
                             std::span<const AlgebraicPlace> algebraic);
TorsionVerdict hyperelliptic_torsion_order(const QPoly& P, std::span<const WeightedPoint> points,
                                           std::span<const AlgebraicPlace> algebraic);
// The odd-degree model of an even-degree P with the simple rational root r
// sent to infinity, and the points carried over; none when r is not a
// simple root or a point lies over r.
std::optional<std::pair<QPoly, std::vector<WeightedPoint>>> move_root_to_infinity(
    const QPoly& P, const BigRat& r, std::span<const WeightedPoint> points);
// The place with multiplicity scaled/G (exact); none when that is zero.
std::optional<AlgebraicPlace> scale_algebraic_place(const BigInt& G, const AlgebraicPlace& place,
                                                    const BigInt& scaled);
std::optional<std::uint64_t> rational_mod_p(const BigRat& r, std::uint64_t p);
std::optional<FpPoly> qpoly_mod_p(const QPoly& q, std::uint64_t p);
// r^e for a signed exponent (r nonzero when e < 0).
BigRat rat_pow(const BigRat& r, std::int64_t e);
// The order of D in J(F_p), searched by repeated addition up to `bound`
// additions; none beyond it or on a budget stop.
std::optional<std::uint64_t> local_order(const HyperellipticFp& C, const MumfordFp& D, std::uint64_t bound);
// ⌈(√p + 1)^(2g)⌉ + 4, saturated: no order in J(F_p) exceeds it.
std::uint64_t order_bound(std::uint64_t p, std::uint64_t genus);
// The largest genus decided, and the largest number of additions one
// prime's order search may take: beyond them the prime is dropped, which
// only loses information and never changes a verdict into a wrong one.
inline constexpr std::uint64_t kMaxGenus = 6;
inline constexpr std::uint64_t kMaxOrderSearch = std::uint64_t{1} << 20;
// The largest candidate order checked exactly over Q (heights grow with
// the square of the multiple): above it the verdict is Undecided.
inline constexpr std::uint64_t kMaxExactOrder = 4096;
}  // namespace jacobian_torsion

}  // namespace vantorel
