// Number-field arithmetic: elements reduced modulo the defining polynomial,
// and polynomials over the field with budgeted division and Euclid.
#include "core/poly/number_field.hpp"

#include "core/common/panic.hpp"


namespace vantorel {

namespace {

constexpr const char* kDegreeZeroField = "number field: the defining polynomial must have degree at least 1";
constexpr const char* kIntegerInvertible = "nonzero integer is invertible in a field";


}  // namespace

// Trimming comes before the degree test, so zero leading coefficients cannot make a constant pass
// for a polynomial of degree 1. The later code counts on this degree: reduce divides by minpoly_,
// and mul_matrix uses it as its dimension.
NumberField::NumberField(QPoly minpoly) : minpoly_(QPoly::trim(std::move(minpoly))) {
  if (QPoly::degree(minpoly_) < 1) panic(kDegreeZeroField);
}

// The arithmetic below ends here, so operands need not be reduced beforehand. With m = z^2 − 2,
// the product of z and z^2 is z^3, whose remainder is 2z.
NfElem NumberField::reduce(const QPoly& p) const { return field_poly::div_rem<QPoly>(p, minpoly_).second; }
NfElem NumberField::add(const Elem& a, const Elem& b) const { return reduce(QPoly::add(a, b)); }
NfElem NumberField::sub(const Elem& a, const Elem& b) const { return reduce(QPoly::sub(a, b)); }
NfElem NumberField::mul(const Elem& a, const Elem& b) const { return reduce(QPoly::mul(a, b)); }
NfElem NumberField::neg(const QPoly& p) const { return reduce(QPoly::scale(p, BigRat(BigInt(-1), BigInt(1)))); }
NfElem NumberField::from_i64(std::int64_t k) const { return reduce(QPoly{BigRat(BigInt::from_i64(k), BigInt(1))}); }
NfElem NumberField::from_rational(const BigRat& c) const { return reduce(QPoly{c}); }

// From s·a + t·q = g with g constant, s inverts a modulo q. s is not divided by g, so the result
// depends on xgcd normalising a constant g to 1. For a = z, q = z^2 − 2: s = z/2, as z·z/2 − (z^2
// − 2)/2 = 1.
std::optional<QPoly> NumberField::inv(const QPoly& a, const QPoly& q) {
  auto [g, s, t] = field_poly::xgcd<QPoly>(a, q);
  if (QPoly::degree(g) != 0) return std::nullopt;
  return field_poly::div_rem<QPoly>(s, q).second;
}

// Column i holds the coordinates of a·α^i in the basis 1, α, …, α^(n-1). For m = z^2 − 2 and a = 3
// + z the columns are (3, 1) and (2, 3), so trace returns 6.
std::vector<std::vector<BigRat>> NumberField::mul_matrix(const Elem& a) const {
  const auto n = static_cast<std::size_t>(degree());
  const NfElem r = reduce(a);
  std::vector<std::vector<BigRat>> M(n, std::vector<BigRat>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // Parentheses, not braces: this makes i + 1 zero coefficients, and setting the last to one
    // gives α^i.
    QPoly alpha_i(i + 1);
    alpha_i[i] = QField{}.one();
    const NfElem v = mul(r, NfElem(std::move(alpha_i)));
    // v may have fewer than n coefficients; the entries it does not reach keep their initial zero.
    for (std::size_t k = 0; k < n && k < v.size(); ++k) M[k][i] = v[k];
  }
  return M;
}

BigRat NumberField::trace(const Elem& a) const {
  const auto M = mul_matrix(a);
  BigRat t;
  for (std::size_t i = 0; i < M.size(); ++i) mpq_add(t.get(), t.get(), M[i][i].get());
  return t;
}

// ---- NfPoly ------------------------------------------------------------------------------

NfPoly NfPoly::trim(NfPoly p) {
  while (!p.empty() && NfElem::is_zero(p.back())) p.pop_back();
  return p;
}

std::optional<std::size_t> NfPoly::degree(const NfPoly& p) {
  // The test decrements after comparing, so the unsigned index stops at 0 without wrapping, and an
  // empty p falls through to none.
  for (std::size_t i = p.size(); i-- > 0;)
    if (!NfElem::is_zero(p[i])) return i;
  return std::nullopt;
}

NfPoly NfPoly::add(const NumberField& K, const NfPoly& a, const NfPoly& b) { return field_poly::add(a, b, K); }
NfPoly NfPoly::sub(const NumberField& K, const NfPoly& a, const NfPoly& b) { return field_poly::sub(a, b, K); }
NfPoly NfPoly::mul(const NumberField& K, const NfPoly& a, const NfPoly& b) { return field_poly::mul(a, b, K); }
NfPoly NfPoly::scale(const NumberField& K, const NfPoly& p, const NfElem& c) {
  return field_poly::scale(p, c, K);
}

NfPoly NfPoly::pow(const NumberField& K, const NfPoly& p, std::uint32_t k) { return field_poly::pow(p, k, K); }

NfPoly NfPoly::derivative(const NumberField& K, const NfPoly& p) { return field_poly::derivative(p, K); }

// The coefficient of x^(i-1) moves to x^i and is divided by i: [0, 2], that is 2x, becomes [0, 0,
// 1], that is x^2.
NfPoly NfPoly::integrate(const NumberField& K, const NfPoly& p) {
  const NfPoly t = trim(p);
  if (t.empty()) return {};
  NfPoly r{K.zero()};
  for (std::size_t i = 1; i <= t.size(); ++i) {
    const auto inv = K.inv(K.from_i64(static_cast<std::int64_t>(i)));
    // i is at least 1, and a nonzero constant is coprime to any m, even a reducible one.
    if (!inv) panic(kIntegerInvertible);
    r.push_back(K.mul(t[i - 1], *inv));
  }
  return trim(std::move(r));
}

std::optional<NfPoly> NfPoly::monic(const NumberField& K, const NfPoly& p) { return field_poly::try_monic(p, K); }

std::optional<std::pair<NfPoly, NfPoly>> NfPoly::div_rem(const NumberField& K, const NfPoly& a, const NfPoly& b) {
  return field_poly::try_div_rem(a, b, K, qpoly::budget_checkpoint);
}

std::optional<NfPoly> NfPoly::rem_step(const NumberField& K, const NfPoly& a, const NfPoly& b) {
  auto qr = div_rem(K, a, b);
  if (!qr) return std::nullopt;
  return std::move(qr->second);
}

std::optional<NfPoly> NfPoly::exact_div(const NumberField& K, const NfPoly& a, const NfPoly& b) {
  auto qr = div_rem(K, a, b);
  // None covers a failed division as well as a nonzero remainder, so a caller must check the
  // budget before reading it as "does not divide".
  if (!qr || !qr->second.empty()) return std::nullopt;
  return std::move(qr->first);
}

std::optional<NfPoly> NfPoly::gcd(const NumberField& K, const NfPoly& a, const NfPoly& b) {
  auto g = field_poly::try_gcd(a, b, K, qpoly::budget_checkpoint);
  // An empty gcd means both inputs were zero.
  if (!g || g->empty()) return std::nullopt;
  return g;
}

std::optional<std::tuple<NfPoly, NfPoly, NfPoly>> NfPoly::xgcd(const NumberField& K, const NfPoly& a,
                                                                const NfPoly& b) {
  return field_poly::try_xgcd(a, b, K, qpoly::budget_checkpoint);
}

std::optional<NfPoly> NfPoly::inv_mod(const NumberField& K, const NfPoly& a, const NfPoly& m) {
  auto e = xgcd(K, a, m);
  if (!e) return std::nullopt;
  auto& [g, s, t] = *e;
  // Comparing with an engaged 0 also rejects the none that degree gives for a zero g, so g[0]
  // exists below.
  if (degree(g) != std::optional<std::size_t>{0}) return std::nullopt;
  const auto w = K.inv(g[0]);
  if (!w) return std::nullopt;
  // Scaling by w turns s·a + t·m = g into one equal to 1; the remainder then brings the inverse
  // below the degree of m. This last division can also return none.
  return rem_step(K, scale(K, s, *w), m);
}

// Coefficients are compared as polynomials in α without reduction, since no field is passed: for m
// = z^2 − 2, an unreduced α^2 differs from 2. Pass reduced elements.
bool NfPoly::eq(const NfPoly& a, const NfPoly& b) {
  const NfPoly ta = trim(a), tb = trim(b);
  if (ta.size() != tb.size()) return false;
  for (std::size_t i = 0; i < ta.size(); ++i)
    if (!QPoly::eq(ta[i], tb[i])) return false;
  return true;
}

NfPoly NfPoly::from_qpoly(const NumberField& K, const QPoly& p) {
  NfPoly out;
  for (const BigRat& c : p) out.push_back(K.from_rational(c));
  return out;
}

// Coefficient i of the inputs lands at index i − start, and the result is not trimmed; an empty
// range gives the zero polynomial.
NfPoly NfPoly::a_minus_alpha_b(const NumberField& K, const QPoly& A, const QPoly& B, std::size_t start,
                               std::size_t end) {
  NfPoly out;
  for (std::size_t i = start; i < end; ++i) {
    BigRat minus_b;
    mpq_neg(minus_b.get(), QPoly::coeff(B, static_cast<std::int64_t>(i)).get());
    // The reduction matters when m has degree 1: with m = z − 3, A_i = 5 and B_i = 1, 5 − α
    // becomes the constant 2.
    out.push_back(K.reduce(QPoly{QPoly::coeff(A, static_cast<std::int64_t>(i)), minus_b}));
  }
  return out;
}

std::vector<NfPoly> NfPoly::factor_powers(const NumberField& K,
                                          const std::vector<std::pair<NfPoly, std::uint32_t>>& pairs,
                                          const NfPoly& S) {
  std::vector<NfPoly> out;
  for (const auto& [f, e] : pairs) {
    // Starting from S rather than 1 makes e = 0 yield S itself.
    NfPoly r = S;
    for (std::uint32_t i = 0; i < e; ++i) r = mul(K, r, f);
    out.push_back(std::move(r));
  }
  return out;
}

// No common factor is cancelled, so denominators grow with each sum: 1/x + 1/x gives 2x/x^2.
NfRatFn NfRatFn::add(const NumberField& K, const NfRatFn& a, const NfRatFn& b) {
  return NfRatFn{NfPoly::add(K, NfPoly::mul(K, a.num, b.den), NfPoly::mul(K, b.num, a.den)),
                 NfPoly::mul(K, a.den, b.den)};
}

}  // namespace vantorel
