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

// ---- the Coates construction of a function with a principal divisor ---------------------
namespace coates {
struct CoatesPoint {
  BigRat x, y;
  BigInt multiplicity;  // nonzero
};
// The running reduced divisor (u, v) on the monic model Y² = model(X) and
// the factors of the function built so far: the product of `verticals` and
// of Y − v_j over `lines`, divided by `denominator`.
struct CoatesState {
  QPoly u = QPoly::one(), v;
  QPoly verticals = QPoly::one(), denominator = QPoly::one();
  std::vector<QPoly> lines;
  QPoly model;
  std::uint64_t genus = 0;
};
bool add_point(CoatesState& s, const BigRat& X, const BigRat& Y);
bool interpolate_point(CoatesState& s, const BigRat& X, const BigRat& Y);
void remove_point(CoatesState& s, const BigRat& X);
bool reduce(CoatesState& s);
// A function F on y² = P (odd degree ≥ 3) with divisor Σ e·(x, y) minus
// the matching multiple of ∞, as an expression in x and √P(x); none when
// the divisor is not principal, Σ|e| exceeds kMaxInsertions or the budget
// stops the construction.
std::optional<ExprId> construct_function(const QPoly& P, std::span<const CoatesPoint> points, ExprId x,
                                         ExprPool& pool);
inline constexpr std::uint64_t kMaxInsertions = 4096;
// The logarithmic part c·log F of ∫ (integrand[0] + integrand[1]·√P) dx for
// a residue divisor of order k, checked at the probe points; on success the
// step "genus2_coates_torsion_log" is appended to `steps`.
std::optional<ExprId> genus2_torsion_log(const QPoly& P, std::span<const residues::PlaceResidue> places,
                                         std::uint64_t k, std::span<const RatFn> integrand, ExprId x,
                                         ExprPool& pool, std::vector<RewriteStep>& steps);
// The derivative of the candidate against the integrand at 0.3, 1.4, 2.7,
// 3.6, 4.9 and 5.8 (those with P > 1e-6; at least two must be usable).
bool numeric_probe(ExprId candidate, std::span<const RatFn> integrand, const QPoly& P, ExprId x, ExprPool& pool);
// genus1_log::eval_f64.
std::optional<double> eval_f64(ExprId e, ExprId x, double value, const ExprPool& pool);
QPoly linear_factor(const BigRat& c);
QPoly poly_rem(const QPoly& a, const QPoly& b);
// p(ℓ·x).
QPoly scale_variable(const QPoly& p, const BigRat& l);
}  // namespace coates

// ---- number fields as quadratic towers ------------------------------------------------------
// Elements of Q(α) = Q[z]/(m) are QPoly in α reduced modulo m.
namespace alg_tower {
QPoly reduce(const QPoly& a, const QPoly& m);
QPoly sub(const QPoly& a, const QPoly& b);
// c(e) modulo m by Horner's rule.
QPoly eval_mod(const QPoly& c, const QPoly& e, const QPoly& m);
std::optional<BigRat> rational_sqrt(const BigRat& q);
// (u, v) with (u + v·√c)² = a + b·√c; c nonzero and not a square.
std::optional<std::pair<BigRat, BigRat>> sqrt_in_quadratic(const BigRat& a, const BigRat& b, const BigRat& c);
// p0 + p1·√β as the 2d rational coordinates on α^i, α^i·√β.
std::vector<BigRat> coordinates(const std::pair<QPoly, QPoly>& e, std::size_t d);
// The unique solution of the n × n system Σ x_j·columns[j] = rhs; none
// when it is singular.
std::optional<std::vector<BigRat>> solve_linear(const std::vector<std::vector<BigRat>>& columns,
                                                const std::vector<BigRat>& rhs, std::size_t n);
// γ = √β + k·α (k = 0 … 8) generating K(√β): its monic minimal polynomial
// over Q (degree 2·deg m; irreducible only when β is not a square in K),
// and α and √β as polynomials in γ.
struct PrimitiveElement {
  QPoly minpoly, alpha, root;
};
std::optional<PrimitiveElement> primitive_element(const QPoly& m, const QPoly& beta);
}  // namespace alg_tower

// ---- the Trager logarithmic part over a Q-basis of the residues ------------------------------
namespace trager_log {
// A residue in a number field of degree n: its rational coordinates.
using ResidueVector = std::vector<BigRat>;
// status: 0 every component torsion (order the lcm of theirs), 1 a
// component is not torsion, 2 undecided; −1 (from the callers below) not
// handled.
struct Verdict {
  int status = 2;
  std::uint32_t order = 0;
};
Verdict log_part(std::uint64_t k, const QPoly& P, std::span<const residues::PlaceResidue> rational,
                 std::span<const ResidueVector> rational_vectors,
                 std::span<const jacobian_torsion::AlgebraicPlace> algebraic,
                 std::span<const ResidueVector> algebraic_vectors, std::uint64_t n);
}  // namespace trager_log

// ---- algebraic residues of ∫ B·√P dx --------------------------------------------------------
namespace genus_zero {
// Every class of degree 1: the residues in the basis 1, √d_1, …, √d_m.
int trager_qbasis_criterion(const QPoly& P, std::span<const residues::PlaceResidue> places,
                            std::span<const residues::AlgebraicResidue> algebraic);
// One class over the two conjugate roots of a quadratic, in a field of
// degree 4 or 8; status −1 outside that shape or when no field is built.
trager_log::Verdict residue_log_part(const QPoly& P, std::span<const residues::PlaceResidue> places,
                                     std::span<const residues::AlgebraicResidue> algebraic);
// The squarefree integer d with q = s²·d, sign kept (0 for 0); none when
// trial division would pass kMaxTrialDivisor or the budget stops it.
std::optional<BigInt> squarefree_kernel(const BigRat& q);
inline constexpr unsigned long kMaxTrialDivisor = 1UL << 22;
std::vector<trager_log::ResidueVector> embed_rational_residues(std::span<const residues::PlaceResidue> places,
                                                               std::size_t n);
QPoly shift_linear(const BigRat& t, const QPoly& c);
QPoly eval_linear_at(const QPoly& mu, const QPoly& c, const QPoly& e);
QPoly mul_mod(const QPoly& mu, const QPoly& a, const QPoly& b);
QPoly add_constant(const BigRat& r, const QPoly& a);
QPoly signed_radicand(const BigRat& b0, const QPoly& s, const BigRat& b1, long eps);
}  // namespace genus_zero

}  // namespace vantorel
