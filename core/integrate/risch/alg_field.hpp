#pragma once
// AlgField: a simple algebraic extension L = Q(x)(α) of the rational
// functions, with the derivation d/dx extended to it, and the converters of
// expressions into such fields.
//
// α is a root of q(x, y), squarefree in y; an element is a RatFnPoly in α of
// degree below deg_y q, always reduced modulo q and trimmed, so equal elements
// have equal representations. The field stores α′ = −q_x/q_y, so every
// element can be differentiated. Whoever needs field properties (an inverse
// for every nonzero element) builds it from an irreducible q; the
// constructor itself asks only that q_y be invertible modulo q.
//
// The converters read an expression as an element of a radical field
// (α^d = p) or of the compositum of two square roots √p, √q presented by a
// primitive element; a shape outside the supported ones (another symbol, a
// function, a radical of another radicand) answers none and the caller
// declines. exp_case::collect_radicals finds the single radical of an
// expression, the data a radical field is built from.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/risch/ratfn_poly.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

class AlgField {
 public:
  using Elem = RatFnPoly;

  // The field of q = Σ q_j·y^j (coefficient of y^j at index j). A q whose
  // y-derivative is not invertible modulo q stops the call with the panic
  // "q is separable (squarefree, char 0): q_y is invertible mod q".
  static AlgField from_minpoly(const std::vector<QPoly>& q);
  // The radical field α^n = a, n ≥ 1: q = y^n − a.
  static AlgField make(std::uint64_t n, const QPoly& a);

  const RatFnPoly& minpoly() const { return minpoly_; }
  const Elem& alpha_prime() const { return alpha_prime_; }
  std::size_t degree() const { return minpoly_.size() - 1; }

  // a modulo q, trimmed.
  Elem reduce(Elem a) const;
  Elem from_ratfn(RatFn c) const;
  Elem from_i64(std::int64_t k) const;
  // α = [0, 1] (not reduced: correct for degree ≥ 2).
  static Elem generator();
  Elem add(const Elem& a, const Elem& b) const;
  Elem sub(const Elem& a, const Elem& b) const;
  Elem mul(const Elem& a, const Elem& b) const;
  Elem neg(const Elem& a) const;
  // None for zero and for a zero divisor (q reducible).
  std::optional<Elem> inv(const Elem& a) const;
  // a^k; a^0 = 1 for every a; a negative k goes through the inverse.
  std::optional<Elem> pow(const Elem& a, std::int64_t k) const;
  // D(a) = Σ a_j′·α^j + (∂a/∂α)·α′.
  Elem derivative(const Elem& a) const;

  // The field-object interface of field_poly.hpp and field_linear.
  Elem zero() const { return {}; }
  Elem one() const { return from_i64(1); }
  bool is_zero(const Elem& a) const { return a.empty(); }

 private:
  AlgField(RatFnPoly q, Elem alpha_prime) : minpoly_(std::move(q)), alpha_prime_(std::move(alpha_prime)) {}
  RatFnPoly minpoly_;
  Elem alpha_prime_;
};

// e as a polynomial in x over Q, products and powers of sums expanded; none
// when e is not one.
std::optional<QPoly> expanded_polynomial(ExprId e, ExprId x, const ExprPool& pool);

namespace exp_algebraic {
// Largest |exponent| of a power the converters build: the element of
// α^k carries a coefficient of degree about k·deg p / d, so a huge exponent
// is refused (none) rather than computed.
inline constexpr std::int64_t kMaxConvertedPower = 1024;
// e as an element of K = Q(x)(α), α^d = p; none outside the supported shapes.
std::optional<RatFnPoly> alg_elem_from_expr(ExprId e, std::uint64_t d, const QPoly& p, const AlgField& K,
                                            ExprId x, const ExprPool& pool);
// base^(b/c) as a power of α: c must divide d and base must be p exactly.
std::optional<RatFnPoly> radical_power(std::uint64_t d, const QPoly& p, const AlgField& K, ExprId x,
                                       const ExprPool& pool, ExprId base, std::int64_t b, std::int64_t c);
}  // namespace exp_algebraic

namespace alg_field {
// e as an element of the compositum K ∋ √p, √q (given as sqrt_p, sqrt_q).
std::optional<RatFnPoly> alg_elem_from_expr_compositum(ExprId e, const QPoly& p, const QPoly& q,
                                                       const RatFnPoly& sqrt_p, const RatFnPoly& sqrt_q,
                                                       const AlgField& K, ExprId x, const ExprPool& pool);
// base^(b/2) for base p or q.
std::optional<RatFnPoly> compositum_sqrt_power(const QPoly& p, const QPoly& q, const RatFnPoly& sqrt_p,
                                               const RatFnPoly& sqrt_q, const AlgField& K, ExprId x,
                                               const ExprPool& pool, ExprId base, std::int64_t b);
}  // namespace alg_field

// One radical of an expression: Pow(base, p/q) with a Rational exponent
// whose denominator q ≥ 2 fits 64 bits (index q, `exponent` the Rational
// node), or sqrt(base) / cbrt(base) (index 2 / 3, `exponent` none).
struct RadicalSite {
  ExprId node;
  ExprId base;
  std::int64_t index;
  std::optional<ExprId> exponent;
};
// The walk every radical collector shares: through Add and Mul, and through
// the base of a power (never its exponent, never a function argument).
// take(site) → true records the radical and ends the walk below it; false
// makes a power descend into its base (a radical call ends there anyway).
template <class Take>
void visit_radicals(ExprId e, const ExprPool& pool, Take&& take) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e)) visit_radicals(c, pool, take);
    return;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (const auto* r = pool.node(pw.exp).get_if<node::Rational>()) {
      const BigInt q = r->value.den();
      if (q.fits_i64() && q.to_i64() >= 2 && take(RadicalSite{e, pw.base, q.to_i64(), pw.exp})) return;
    }
    visit_radicals(pw.base, pool, take);
    return;
  }
  if (const auto* call = n.get_if<node::Func>(); call && call->args.size() == 1) {
    const std::int64_t index = call->name == fn::sqrt ? 2 : call->name == fn::cbrt ? 3 : 0;
    if (index) take(RadicalSite{e, call->args[0], index, std::nullopt});
  }
}

namespace exp_case {
// One radical P^(1/n): index n ≥ 2, radicand of degree ≥ 1.
struct RadicalRecord {
  std::int64_t index;
  QPoly radicand;
  bool operator==(const RadicalRecord&) const = default;
};
// The single radical of e in x: Pow(b, r) with r a Rational of denominator
// q ≥ 2 (index q, whatever the numerator) and b a polynomial in x of degree
// ≥ 1, or sqrt / cbrt of such a polynomial. The walk descends through Add,
// Mul and the base of other powers, never into function arguments. None
// when there is no radical or more than one distinct (index, radicand).
std::optional<RadicalRecord> collect_radicals(ExprId e, ExprId x, const ExprPool& pool);
}  // namespace exp_case

}  // namespace vantorel
