#pragma once
// The algebra of the curves y^n = P(x) behind the logarithmic part of
// ∫ (A + B·y) dx: local series at places, residues and the certified residue
// divisor, elliptic curves over Q with their Weierstrass models, the torsion
// decision FIND-ORDER, functions with a given divisor on an elliptic curve,
// the integral basis, Hermite reduction on the curve and the genus-one
// logarithmic route.
//
// Everything here is exact over Q; floating point appears only in the
// probe check of the genus-one candidate. Refusals are values (none, an
// Undecided verdict), never errors: the callers turn them into honest
// refusals and never into a claim of non-elementarity.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/integrate/risch/alg_field.hpp"
#include "core/poly/number_field.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/puiseux.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

// Rational-function shorthands of the integral-basis and Hermite steps.
namespace curve_ratfn {
inline bool is_constant(const QPoly& p) { return QPoly::degree(p) <= 0; }
inline RatFn rq(QPoly num, QPoly den = QPoly::one()) { return RatFn::make(std::move(num), std::move(den)); }
// v[i], or 0 past the end.
inline RatFn at(std::span<const RatFn> v, std::size_t i) { return i < v.size() ? v[i] : RatFn::from_i64(0); }
}  // namespace curve_ratfn

// ---- truncated Laurent series in a local parameter t -----------------------------------
namespace vanhoeij {
// Σ c_k·t^k, exponent to nonzero coefficient; the empty map is 0. Every
// operation with a bound N keeps only the exponents k < N.
using LocalSeries = std::map<std::int64_t, BigRat>;

LocalSeries series_add(const LocalSeries& a, const LocalSeries& b);
LocalSeries series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t N);
// 1/s; none for the zero series.
std::optional<LocalSeries> series_inverse(const LocalSeries& s, std::int64_t N);
// p(x0 + t^e).
LocalSeries poly_at_place(const QPoly& p, const BigRat& x0, std::int64_t e, std::int64_t N);
// p(t^(−e)).
LocalSeries poly_at_infinity(const QPoly& p, std::int64_t e, std::int64_t N);
// r(t^(−e)); 0 when the denominator is zero.
LocalSeries ratfn_at_infinity(const RatFn& r, std::int64_t e, std::int64_t N);
// Σ c_i(x0 + t^e)·Y^i, Y the series of y at the place.
LocalSeries form_at_place(std::span<const RatFn> coeffs, const BigRat& x0, std::int64_t e, std::int64_t N,
                          const LocalSeries& Y);
// The branch in t, where x − x0 = t^e.
LocalSeries expansion_to_series(const PuiseuxBranch& branch);
// The branches of w = 1/y in u = 1/x at u = 0, for y^n = P(x).
std::vector<PuiseuxBranch> expansions_at_infinity(std::uint32_t n, const QPoly& P, std::uint32_t order);
}  // namespace vanhoeij

// ---- residues and the residue divisor ----------------------------------------------------
namespace residues {
// A place with a rational x (or over x = ∞), its y-value, and the nonzero
// rational residue of the differential there.
struct PlaceResidue {
  BigRat y;  // 0 over ∞ and at a branch point
  BigRat x;  // 0 over ∞
  BigRat residue;
  std::uint64_t branch = 0;        // position of the expansion (over ∞: 0 for +, 1 for −)
  std::uint64_t ramification = 1;  // x − x0 = t^e, or x = t^(−e) over ∞
  bool at_infinity = false;
  bool operator==(const PlaceResidue&) const = default;
};
// The simple poles over the roots α of an irreducible q (P(α) ≠ 0): at the
// place (α, β), β² = P(α), the residue is rational_part + radical_part·β.
struct AlgebraicResidue {
  QPoly minpoly;
  NfElem rational_part;
  NfElem radical_part;
  std::uint64_t degree = 0;
};
// Certified complete: the residues of every place sum to zero.
struct ResidueDivisor {
  std::vector<PlaceResidue> places;  // finite places by ascending x, then those over ∞
  std::vector<AlgebraicResidue> algebraic;
};
// Over x = ∞ of y² = P: kind 0 (odd degree, one place, residue
// rational_part), kind 1 (two places; at y ~ ε·√lc·x^(d/2) the residue is
// rational_part + ε·√lc·radical_part), kind 2 (refused).
struct InfinityResidues {
  BigRat rational_part, radical_part, leading;
  std::uint8_t kind = 2;
};

// The residue divisor of (coeffs[0] + coeffs[1]·y) dx on y^n = P; none
// (refused) unless n = 2, P is squarefree of degree ≥ 1, the poles are of
// the handled shapes and the residues sum to zero.
std::optional<ResidueDivisor> residue_divisor(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs);
InfinityResidues infinity_residues_sqrt(const QPoly& P, std::span<const RatFn> coeffs);
std::vector<AlgebraicResidue> algebraic_residues(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs);
// Places with rational x and a nonzero residue, ascending x.
std::vector<PlaceResidue> finite_place_residues(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs);
// The places over ∞ with a nonzero residue (only those with rational
// expansions of 1/y in 1/x).
std::vector<PlaceResidue> infinity_place_residues(std::uint64_t n, const QPoly& P, std::span<const RatFn> coeffs);
// The distinct monic irreducible factors of q with their degrees (x last).
std::vector<std::pair<QPoly, std::uint64_t>> rational_factors(const QPoly& q);
// Some factor is not linear, or is x − r with P(r) not a rational square.
bool has_nonrational_pole(std::span<const std::pair<QPoly, std::uint64_t>> factors, const QPoly& P);
QPoly qpoly_lcm(const QPoly& a, const QPoly& b);
}  // namespace residues

// ---- elliptic curves over Q -------------------------------------------------------------
// Y² = X³ + a·X + b.
struct EllipticCurve {
  BigRat a, b;
};
// The point at infinity O, or an affine point.
struct EcPoint {
  std::optional<std::pair<BigRat, BigRat>> xy;
  static EcPoint infinity() { return {}; }
  static EcPoint affine(BigRat x, BigRat y) { return {std::pair{std::move(x), std::move(y)}}; }
  bool is_infinity() const { return !xy.has_value(); }
  const BigRat& x() const { return xy->first; }
  const BigRat& y() const { return xy->second; }
  bool operator==(const EcPoint&) const = default;
};
// Y − slope·X − intercept, or the vertical X − slope when intercept is none.
struct LineFactor {
  BigRat first;
  std::optional<BigRat> second;
  bool operator==(const LineFactor&) const = default;
};

namespace find_order {
EcPoint ec_add(const EllipticCurve& E, const EcPoint& P, const EcPoint& Q);
EcPoint ec_neg(const EcPoint& P);
EcPoint ec_mul(const EllipticCurve& E, std::uint64_t n, EcPoint P);
bool is_on_curve(const EllipticCurve& E, const EcPoint& P);
// The order k ≤ 12 (Mazur's bound for rational torsion), or none.
std::optional<std::uint64_t> point_order(const EllipticCurve& E, const EcPoint& P);
// The positive divisors of |n| (trial division); none above the size bound
// or on a stop.
std::optional<std::vector<BigInt>> divisors(const BigInt& n);
// The first rational root of P in the ±u/v search order; none on a stop.
std::optional<BigRat> rational_root(const QPoly& P);
// The first point (x, y), y ≠ 0, among x = i/t (t = 1…4 outer, i = −8…8
// inner) with x not in avoid.
std::optional<std::pair<BigRat, BigRat>> rational_point_on_quartic(const QPoly& P, std::span<const BigRat> avoid = {});

// The genus of y^n = P for squarefree P; none otherwise.
std::optional<std::uint64_t> squarefree_check(std::uint64_t n, const QPoly& P);
// "on y² = P, deg P = d squarefree ⇒ genus g" (or the undetermined form).
std::string genus_note(const QPoly& P);

struct Torsion {
  std::uint64_t order;
};
struct NonTorsion {};
struct Undecided {};
using TorsionVerdict = std::variant<Torsion, NonTorsion, Undecided>;
// Whether the degree-zero divisor Σ residue·place on y^n = P has finite
// order (the primitive integral multiple's order when it has).
TorsionVerdict torsion_order(std::uint64_t n, const QPoly& P, std::span<const residues::PlaceResidue> places);
}  // namespace find_order

namespace elliptic {
BigRat discriminant(const EllipticCurve& E);
std::vector<BigRat> poly_mul(const std::vector<BigRat>& u, const std::vector<BigRat>& v);
struct CubicModel {
  EllipticCurve curve;
  BigRat lead, c2;
};
// y² = K(x), K cubic, to Y² = X³ + A·X + B by X = k3·x + k2/3, Y = k3·y.
std::optional<CubicModel> weierstrass_from_cubic(const std::vector<BigRat>& K);
// X³·P(r + 1/X) for a root r of the quartic P.
std::optional<std::vector<BigRat>> quartic_to_cubic_at_root(const QPoly& P, const BigRat& r);
// y = q + s·t + β·t², t = x − x0: W² = D(β).
struct PointData {
  std::vector<BigRat> D;
  BigRat x0, q, s, b4, a4;
};
std::optional<PointData> quartic_to_cubic_at_point(const QPoly& P, const BigRat& x0, const BigRat& q);
std::optional<std::pair<BigRat, BigRat>> transform_point(const PointData& d, const BigRat& x, const BigRat& y);

// The model of y² = P (deg 3 or 4) with its place map and inverse
// substitution.
struct Model {
  enum class Kind : std::uint8_t { Cubic, Root, Point } kind;
  EllipticCurve curve;
  BigRat lead, c2;
  BigRat r;                        // root model
  std::optional<PointData> point;  // point model
  // The image of a place; none for a place mapped to O.
  std::optional<EcPoint> place(const residues::PlaceResidue& p) const;
  // The line as an expression in x and y = √P(x).
  ExprId line_expr(const LineFactor& f, ExprId x, ExprId y, ExprPool& pool) const;
};
// The model selection: the cubic model, the root model, the point model;
// none when there is no model. The point model's base point is taken away
// from the x of every finite place (the place map is undefined over it).
std::optional<Model> model_of(const QPoly& P, std::span<const residues::PlaceResidue> places);

// A function with divisor Σ m·(point): numerator and denominator lines;
// none when the points do not sum to O or Σ|m| exceeds the cap.
struct Principal {
  std::vector<LineFactor> num, den;
};
inline constexpr std::uint64_t kMaxMillerSteps = 4096;
std::optional<Principal> principal_function(const EllipticCurve& E,
                                            std::span<const std::pair<EcPoint, std::int64_t>> items);
void cancel_common_lines(std::vector<LineFactor>& num, std::vector<LineFactor>& den);
}  // namespace elliptic

// ---- integral basis and Hermite reduction on y^n = P -----------------------------------
namespace integral_basis {
// [a_1, …, a_k]: p = c·a_1·a_2²·…·a_k^k (Musser), constant entries kept.
std::vector<QPoly> squarefree_parts(const QPoly& p);
// w_i = y^i/δ_i as i + 1 coefficients (only the last nonzero).
std::optional<std::vector<std::vector<RatFn>>> simple_radical_basis(std::uint64_t n, const QPoly& P);
// w integral over Q[x] in Q(x)[Y]/(F), F monic in Y (coefficients lowest first).
bool is_integral(const std::vector<QPoly>& F, const std::vector<RatFn>& w);
RatFn trace(const AlgField& K, const RatFnPoly& w);
}  // namespace integral_basis

namespace hermite_curve {
// ω = D(G) + H with H's coordinates of squarefree denominators (as far as
// the reduction gets), checked exactly; none on failure.
std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> reduce(std::uint64_t n, const QPoly& P,
                                                                       std::span<const RatFn> omega);
QPoly rem(const QPoly& p, const QPoly& q);
}  // namespace hermite_curve

// ---- the genus-one logarithmic route ------------------------------------------------------
namespace genus1_log {
// ∫ (c0 + c1·√P) dx as the algebraic part plus one logarithm on a
// Weierstrass model, checked at probe points; none (a decline) otherwise.
std::optional<ExprId> integrate(const QPoly& P, std::span<const RatFn> integrand, ExprId x, ExprPool& pool);
ExprId alg_elem_to_expr(std::span<const RatFn> coeffs, ExprId y, ExprId x, ExprPool& pool);
bool verify_candidate(ExprId F, std::span<const RatFn> integrand, const QPoly& P, ExprId x, ExprPool& pool);
// The same check at the given probe points.
bool verify_candidate(ExprId F, std::span<const RatFn> integrand, const QPoly& P, ExprId x, ExprPool& pool,
                      std::span<const double> probes);
// gate::eval_f64 with its literals rounded to nearest; none where the gate
// cannot evaluate.
std::optional<double> eval_f64(ExprId e, ExprId x, double value, const ExprPool& pool);
}  // namespace genus1_log

}  // namespace vantorel
