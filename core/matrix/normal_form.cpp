// Dense rational polynomial arithmetic: schoolbook products, exact division
// with remainder and the Euclidean gcds (the remainders stay exact rationals,
// so no content removal or pseudo-division is needed at these small degrees).
#include "core/matrix/normal_form.hpp"

#include <algorithm>

#include "core/common/panic.hpp"
#include "core/flint/qpoly.hpp"

namespace vantorel {
namespace {

BigRat sum(const BigRat& a, const BigRat& b, bool negate_b) { return negate_b ? a - b : a + b; }
BigRat product(const BigRat& a, const BigRat& b) { return a * b; }
BigRat quotient(const BigRat& a, const BigRat& b) {
  if (b.sign() == 0) panic(panic_text::kDivisionByZero);
  return a / b;
}

RatUniPoly add_or_sub(const RatUniPoly& a, const RatUniPoly& b, bool subtract) {
  RatUniPoly r;
  r.coefficients.resize(std::max(a.coefficients.size(), b.coefficients.size()));
  for (std::size_t i = 0; i < r.coefficients.size(); ++i) {
    if (i < a.coefficients.size()) r.coefficients[i] = a.coefficients[i];
    if (i < b.coefficients.size()) r.coefficients[i] = sum(r.coefficients[i], b.coefficients[i], subtract);
  }
  return RatUniPoly::trim(std::move(r));
}

RatUniPoly scaled(RatUniPoly p, const BigRat& c) {
  for (auto& x : p.coefficients) x = product(x, c);
  return RatUniPoly::trim(std::move(p));
}

}  // namespace

RatUniPoly RatUniPoly::x() { return RatUniPoly{{BigRat(BigInt(0), BigInt(1)), BigRat(BigInt(1), BigInt(1))}}; }

RatUniPoly RatUniPoly::constant(const BigRat& c) {
  if (c.sign() == 0) return {};
  return RatUniPoly{{c}};
}

RatUniPoly RatUniPoly::trim(RatUniPoly p) {
  while (!p.coefficients.empty() && p.coefficients.back().sign() == 0) p.coefficients.pop_back();
  return p;
}

RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) { return add_or_sub(a, b, false); }
RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) { return add_or_sub(a, b, true); }

RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  // Past a few terms FLINT's product over one common denominator beats the
  // schoolbook sum of rational products by orders of magnitude.
  if (std::min(a.coefficients.size(), b.coefficients.size()) > 8)
    return RatUniPoly{FmpqPoly::mul(FmpqPoly(a.coefficients), FmpqPoly(b.coefficients)).coefficients()};
  RatUniPoly r;
  r.coefficients.resize(a.coefficients.size() + b.coefficients.size() - 1);
  for (std::size_t i = 0; i < a.coefficients.size(); ++i)
    for (std::size_t j = 0; j < b.coefficients.size(); ++j)
      r.coefficients[i + j] = sum(r.coefficients[i + j], product(a.coefficients[i], b.coefficients[j]), false);
  return trim(std::move(r));
}

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::divrem(const RatUniPoly& a, const RatUniPoly& b) {
  if (b.is_zero()) panic("assertion failed: !b.is_zero()");
  const RatUniPoly bt = trim(b);
  const std::size_t n = bt.coefficients.size();
  if (n == 0) panic(panic_text::kDivisionByZero);
  // Past a few terms in FLINT, as in mul: the schoolbook remainders of long
  // polynomials over Q took seconds (the q-Zeilberger field's denominators).
  if ((n > 8 || a.coefficients.size() > 16) && !a.coefficients.empty() && a.coefficients.back().sign() != 0) {
    FmpqPoly fq, fr;
    FmpqPoly::divrem(fq, fr, FmpqPoly(a.coefficients), FmpqPoly(bt.coefficients));
    return {RatUniPoly{fq.coefficients()}, RatUniPoly{fr.coefficients()}};
  }
  const BigRat& lc = bt.coefficients.back();
  RatUniPoly r = a;
  RatUniPoly q;
  q.coefficients.resize(a.coefficients.size() >= n ? a.coefficients.size() - n + 1 : 1);
  while (n - 1 < r.coefficients.size()) {
    const BigRat t = r.coefficients.back();
    if (t.sign() == 0) break;  // only an untrimmed dividend gets here
    const std::size_t k = r.coefficients.size() - n;
    if (k >= q.coefficients.size()) q.coefficients.resize(k + 1);
    const BigRat c = quotient(t, lc);
    q.coefficients[k] = sum(q.coefficients[k], c, false);
    for (std::size_t j = 0; j < n; ++j)
      r.coefficients[k + j] = sum(r.coefficients[k + j], product(c, bt.coefficients[j]), true);
    while (!r.coefficients.empty() && r.coefficients.back().sign() == 0) r.coefficients.pop_back();
  }
  return {trim(std::move(q)), trim(std::move(r))};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) panic("RatUniPoly::exquo: not divisible");
  return q;
}

RatUniPoly RatUniPoly::gcd(const RatUniPoly& a, const RatUniPoly& b) {
  // FLINT's modular gcd: Euclid's remainders over ℚ grow exponentially in
  // their coefficients (Gosper's degree-60 terms ran for seconds per gcd).
  return RatUniPoly{FmpqPoly::gcd(FmpqPoly(a.coefficients), FmpqPoly(b.coefficients)).coefficients()};
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a, const RatUniPoly& b) {
  if (!b.is_zero()) {
    auto [q, r] = divrem(a, b);
    auto [s1, t1, g] = xgcd(b, r);
    return {t1, sub(s1, mul(q, t1)), g};
  }
  if (!a.is_zero()) {
    RatUniPoly at = trim(a);
    const BigRat c = quotient(BigRat(BigInt(1), BigInt(1)), at.coefficients.back());
    return {constant(c), RatUniPoly{}, scaled(std::move(at), c)};
  }
  return {RatUniPoly{}, constant(BigRat(BigInt(1), BigInt(1))), RatUniPoly{}};
}

RatUniPoly RatUniPoly::compose_affine(const RatUniPoly& p, const BigRat& a, const BigRat& b) {
  // Horner from the top: one multiplication by the linear factor per coefficient.
  const RatUniPoly lin = trim(RatUniPoly{{b, a}});
  RatUniPoly acc;
  for (std::size_t i = p.coefficients.size(); i-- > 0;)
    acc = add(mul(acc, lin), constant(p.coefficients[i]));
  return acc;
}

RatUniPoly RatUniPoly::gcd_shifted(const RatUniPoly& p, const RatUniPoly& q, std::int64_t h) {
  return gcd(p, compose_affine(q, BigRat(BigInt(1), BigInt(1)), BigRat(BigInt::from_i64(h), BigInt(1))));
}

RatUniPoly RatUniPoly::scale(const RatUniPoly& p, const BigRat& c) {
  if (p.is_zero() || c == BigRat(BigInt(1), BigInt(1))) return p;
  if (c.sign() == 0) return {};
  return scaled(p, c);
}

std::optional<RatUniPoly> RatUniPoly::exact_div(const RatUniPoly& a, const RatUniPoly& b) {
  if (trim(b).is_zero()) return std::nullopt;
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) return std::nullopt;
  return q;
}

BigRat RatUniPoly::coeff_or_zero(const RatUniPoly& p, std::int32_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= p.coefficients.size()) return BigRat();
  return p.coefficients[static_cast<std::size_t>(i)];
}

}  // namespace vantorel
