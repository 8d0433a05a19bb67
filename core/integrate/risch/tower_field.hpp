#pragma once
// One transcendental tower level K = Q(x)(θ), θ = exp(η) or log(v): its
// exact elements (TExpr), the derivation of the level, and the ansatz
// solvers of the Risch differential equation on it and in a radical
// extension K(y), y^m = u, of it.
//
// A TExpr is num/den with num, den polynomials in θ over Q(x). TExpr::make
// keeps the normal form every value holds: no trailing zero coefficient, no
// common factor of positive θ-degree, den monic in θ, zero = ([], [1]); so
// equal elements have equal representations and == decides equality.
// Coefficients keep their own x-denominators (they are not cleared into the
// θ-polynomials).
//
// The level is described by its kind and one RatFn d, its derivative datum:
// D(θ) = d·θ on an exponential level (d = η′), D(θ) = d on a logarithmic
// level (d = v′/v). Every routine that differentiates takes the Level and is
// written once for both kinds.
//
// The ansatz solvers write the unknown as Σ c·x^i·θ^k/m over a few candidate
// denominators m and small degrees, turn the equation into a linear system
// over Q by comparing the coefficients of every x^i·θ^k, solve it exactly
// and accept a solution only after exact substitution; a failed search is
// none, never a proof. None of them charges the budget: the degree clamp
// (5…48), the θ-degree 3 and the seven candidates bound the work.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/risch/ratfn_poly.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

struct Level {
  enum Kind : std::uint8_t { Exp, Log };
  Kind kind = Exp;
  RatFn d;  // D(θ) = d·θ (Exp) or d (Log)
};

struct TExpr {
  RatFnPoly num;
  RatFnPoly den;

  // The normalising constructor; a zero den stops the call with
  // "TExpr: zero denominator".
  static TExpr make(RatFnPoly num, RatFnPoly den);
  static TExpr zero();
  static TExpr one();
  static TExpr from_ratfn(RatFn c);
  static TExpr from_rational(const BigRat& c);
  // m/n; n = 0 stops the call with "n ≥ 1 ⇒ nonzero base integer is invertible".
  static TExpr from_ratio(std::int64_t m, std::int64_t n);
  // θ itself.
  static TExpr generator();
  // c·x^k·θ^p.
  static TExpr monomial(std::size_t p, std::size_t k, const BigRat& c);

  static TExpr add(const TExpr& a, const TExpr& b);
  static TExpr sub(const TExpr& a, const TExpr& b);
  static TExpr mul(const TExpr& a, const TExpr& b);
  static TExpr neg(const TExpr& a);
  // None for zero.
  static std::optional<TExpr> inv(const TExpr& a);
  // a^k; none for a negative k and a zero a.
  static std::optional<TExpr> pow(const TExpr& a, std::int64_t k);

  // D(a) on the level, by the quotient rule over the coefficient derivation.
  static TExpr derivative(const Level& level, const TExpr& a);
  // The denominator of a as one polynomial of Q[x][θ]: den times the lcm of
  // every coefficient's x-denominator, over 1.
  static TExpr poly_denominator(const TExpr& a);
  // The largest x-degree among the numerators and denominators of all
  // coefficients of num and den; -1 when there is none.
  static std::int64_t x_degree(const TExpr& a);

  bool is_zero() const { return num.empty(); }
  bool operator==(const TExpr&) const = default;
};

// The level's elements as a field object of field_poly.hpp.
struct TExprField {
  using Elem = TExpr;
  Elem zero() const { return TExpr::zero(); }
  Elem one() const { return TExpr::one(); }
  Elem from_i64(std::int64_t k) const { return TExpr::from_ratio(k, 1); }
  bool is_zero(const Elem& a) const { return a.is_zero(); }
  Elem add(const Elem& a, const Elem& b) const { return TExpr::add(a, b); }
  Elem sub(const Elem& a, const Elem& b) const { return TExpr::sub(a, b); }
  Elem mul(const Elem& a, const Elem& b) const { return TExpr::mul(a, b); }
  std::optional<Elem> inv(const Elem& a) const { return TExpr::inv(a); }
};

// A polynomial (or a radical-extension element) with TExpr coefficients,
// constant term first.
using TExprPoly = DensePoly<TExprField>;

namespace tower_field {

inline constexpr const char* kZeroDenominator = "TExpr: zero denominator";
inline constexpr const char* kZeroRatioBase = "n ≥ 1 ⇒ nonzero base integer is invertible";

// The coefficient derivation of the level on a polynomial in θ.
RatFnPoly derivative_poly(const Level& level, const RatFnPoly& p);
// Least common multiples in Q[x] and Q(x)[θ] (lcm(0, b) = b).
QPoly lcm_q(const QPoly& a, const QPoly& b);
RatFnPoly lcm(const RatFnPoly& a, const RatFnPoly& b);
// D(f)/f; none for a zero f.
std::optional<TExpr> log_derivative(const Level& level, const TExpr& f);

// ---- radical extension K[y]/(y^m − u): exactly m coefficients ---------------------
TExprPoly radical_resize(const TExprPoly& c, std::size_t m);
// The product reduced by y^m = u, working downward so that powers y^k with
// k ≥ 2m fold twice.
TExprPoly radical_mul(const TExpr& u, std::size_t m, const TExprPoly& a, const TExprPoly& b);
// D(Σ c_i·y^i) = Σ (D(c_i) + (i/m)·(D(u)/u)·c_i)·y^i; none for a zero u.
std::optional<TExprPoly> radical_derivative(const Level& level, const TExpr& u, std::size_t m, const TExprPoly& c);

// ---- linear systems over Q -------------------------------------------------------
struct LinearSystem {
  std::vector<std::vector<BigRat>> rows;
  std::vector<BigRat> rhs;
};
// Σ c_k·b_k = v: both sides over the lcm of the θ-denominators, then per
// power of θ over the lcm of that power's x-denominators, one row per
// x^j·θ^i (ascending θ-power, then x-power), one column per b_k.
LinearSystem linear_system(const std::vector<TExpr>& basis, const TExpr& v);
// Σ_k c_k·images[k][i] = G[i] for every i < m (missing entries are zero).
LinearSystem coupled_linear_system(const std::vector<TExprPoly>& images, const TExprPoly& G, std::size_t m);
// Gauss–Jordan over Q (the shared elimination): one value per column, free
// columns 0; none when inconsistent.
std::optional<std::vector<BigRat>> solve_linear_q(LinearSystem system, std::size_t ncols);

// max(0, largest x-degree in a or b) + max(δ, 0) + 2.
std::int64_t degree_bound(const TExpr& a, const TExpr& b, std::int64_t delta);
// 1, A, Q, A·Q, A², A²·Q, A·Q² (A, Q the polynomial denominators of g and
// f), consecutive equal entries removed.
std::vector<TExpr> rde_denominator_candidates(const TExpr& f, const TExpr& g);
// The x-degree bound of the ansatz: a hint clamped to 5…48, 5 without one.
std::size_t ansatz_degree(std::optional<std::int64_t> hint);
// y with D(y) + f·y = g, verified exactly; none when the search fails.
std::optional<TExpr> solve_rde_by_ansatz(const Level& level, const TExpr& f, const TExpr& g,
                                         std::optional<std::int64_t> hint);
// y in K(y), y^m = u, with D(y) + f·y = g (f = Σ F_i·y^i, g = Σ G_i·y^i),
// solved as one coupled system; none when m ≤ 1, u = 0 or the search fails.
std::optional<TExprPoly> solve_radical_rde(const Level& level, std::size_t m, const TExpr& u, const TExprPoly& F,
                                           const TExprPoly& G);

// ---- expressions ------------------------------------------------------------------
// e as an element of the level over the node θ: x, θ, Integer, Rational, sums,
// products and integer powers of these; none otherwise.
std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool);
// Σ c_k·θ^k with θ^k a Pow node; the Integer 0 for zero.
ExprId poly_to_expr(const RatFnPoly& p, ExprId x, ExprId theta, ExprPool& pool);
// num, or num·den^(−1) when den is not 1.
ExprId to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool);

}  // namespace tower_field
}  // namespace vantorel
