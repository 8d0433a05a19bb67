// AlgField: arithmetic and the derivation in Q(x)(α).
#include "core/integrate/risch/alg_field.hpp"

#include "core/common/panic.hpp"

namespace vantorel {
namespace {

// Shared by each panic here, so it also appears for a q without y and for a radical degree out of
// range.
constexpr const char* kNotSeparable = "q is separable (squarefree, char 0): q_y is invertible mod q";

RatFn ratfn_of(const QPoly& p) { return RatFn::make(p, QPoly::one()); }

// ∂/∂y of a polynomial in y: coefficient j is (j + 1)·a_{j+1}.
RatFnPoly derivative_in_gen(const RatFnPoly& a) {
  RatFnPoly out;
  for (std::size_t j = 1; j < a.size(); ++j) out.push_back(RatFn::mul(RatFn::from_i64(std::int64_t(j)), a[j]));
  return field_poly::trim(std::move(out));
}

// Differentiates the coefficients in x and leaves α alone: q_x when applied to q, the first sum of
// the derivation when applied to an element.
RatFnPoly derivative_coeffs(const RatFnPoly& a) {
  return field_poly::trim(RatFnPoly(RatFnPoly::derivative_coefficients(a)));
}

}  // namespace

// Differentiating q(x, α) = 0 gives q_x + q_y·α′ = 0, which is solved for α′. For q = y² − x, q_x
// = −1 and q_y = 2α, whose inverse is α/(2x), so α′ = α/(2x).
AlgField AlgField::from_minpoly(const std::vector<QPoly>& q) {
  RatFnPoly Q;
  for (const QPoly& c : q) Q.push_back(ratfn_of(c));
  Q = field_poly::trim(std::move(Q));
  if (Q.size() < 2) panic(kNotSeparable);
  // Reduction needs only q; α′ is filled in once the field can reduce.
  AlgField F(Q, {});
  const Elem qx = F.reduce(derivative_coeffs(Q));
  const Elem qy = F.reduce(derivative_in_gen(Q));
  auto w = F.inv(qy);
  if (!w) panic(kNotSeparable);
  F.alpha_prime_ = F.mul(F.neg(qx), *w);
  return F;
}

// The bound on n comes before the allocation of n + 1 coefficients. a = 0 with n ≥ 2 panics in
// from_minpoly, since y^n and its y-derivative share the factor y.
AlgField AlgField::make(std::uint64_t n, const QPoly& a) {
  if (n == 0 || n > qpoly::kMaxDegree) panic(kNotSeparable);
  std::vector<QPoly> q(n + 1);
  q[0] = QPoly::scale(a, BigRat(BigInt(-1), BigInt(1)));
  q[n] = QPoly::one();
  return from_minpoly(q);
}

AlgField::Elem AlgField::reduce(Elem a) const {
  a = field_poly::trim(std::move(a));
  // Already below the degree of q, so the division is saved.
  if (a.size() < minpoly_.size()) return a;
  return field_poly::div_rem<RatFnPoly>(a, minpoly_).second;
}

AlgField::Elem AlgField::from_ratfn(RatFn c) const { return reduce(Elem{std::move(c)}); }
AlgField::Elem AlgField::from_i64(std::int64_t k) const { return reduce(Elem{RatFn::from_i64(k)}); }
AlgField::Elem AlgField::generator() { return Elem{RatFn::from_i64(0), RatFn::from_i64(1)}; }
AlgField::Elem AlgField::add(const Elem& a, const Elem& b) const { return reduce(field_poly::add(a, b)); }
AlgField::Elem AlgField::sub(const Elem& a, const Elem& b) const { return reduce(field_poly::sub(a, b)); }
AlgField::Elem AlgField::mul(const Elem& a, const Elem& b) const { return reduce(field_poly::mul(a, b)); }
AlgField::Elem AlgField::neg(const Elem& a) const { return reduce(RatFnPoly::scale(a, RatFn::from_i64(-1))); }

std::optional<AlgField::Elem> AlgField::inv(const Elem& a) const {
  // s·a + t·q = g, so modulo q the product s·a is g. Returning s as the inverse relies on xgcd
  // giving a constant gcd as 1.
  auto [g, s, t] = field_poly::xgcd<RatFnPoly>(reduce(a), minpoly_);
  if (g.size() != 1) return std::nullopt;  // zero, or a common factor with q
  return reduce(std::move(s));
}

std::optional<AlgField::Elem> AlgField::pow(const Elem& a, std::int64_t k) const {
  // Handled before any inversion, so 0^0 is 1 as well.
  if (k == 0) return from_i64(1);
  Elem base = reduce(a);
  if (k < 0) {
    auto b = inv(base);
    if (!b) return std::nullopt;
    base = std::move(*b);
  }
  // Square and multiply: the exponent's bits, lowest first.
  std::uint64_t e = k < 0 ? std::uint64_t(0) - std::uint64_t(k) : std::uint64_t(k);
  Elem result = from_i64(1);
  while (true) {
    if (e & 1) result = mul(result, base);
    e >>= 1;
    // Leaving before the squaring saves one product that nobody would use. For k = 5 (bits 101)
    // the result takes a, then skips a², then takes a^4.
    if (!e) break;
    base = mul(base, base);
  }
  return result;
}

// With α = √x, the element x·α gives α from its coefficient and x·α/(2x) = α/2 from the generator,
// together 3α/2.
AlgField::Elem AlgField::derivative(const Elem& a) const {
  return add(derivative_coeffs(a), mul(derivative_in_gen(a), alpha_prime_));
}

}  // namespace vantorel
