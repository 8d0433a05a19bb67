/*
 * Multiplies, raises and adds sparse univariate polynomials held as ordered
 * exponent-to-coefficient maps, with one set of templates serving integers and fractions. The
 * small overloads at the top hide the GMP call for each coefficient type; the product and power
 * templates build on them, and the exported functions just fix the type. Exponents are added in 64
 * bits and checked before they are stored in 32, and an overflow travels up as an error value.
 * Input maps are expected to hold non-zero coefficients, and sums that cancel are erased to keep
 * it so.
 */
#include "core/poly/terms.hpp"

#include <limits>

namespace vantorel::poly {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

void mul_into(BigInt& out, const BigInt& a, const BigInt& b) { mpz_mul(out.get(), a.get(), b.get()); }
void mul_into(BigRat& out, const BigRat& a, const BigRat& b) { mpq_mul(out.get(), a.get(), b.get()); }
void add_to(BigInt& acc, const BigInt& v) { mpz_add(acc.get(), acc.get(), v.get()); }
void add_to(BigRat& acc, const BigRat& v) { mpq_add(acc.get(), acc.get(), v.get()); }
bool is_zero(const BigInt& v) { return v.sign() == 0; }
bool is_zero(const BigRat& v) { return v.sign() == 0; }
template <class C> C one();
template <> BigInt one<BigInt>() { return BigInt(1); }
template <> BigRat one<BigRat>() { return BigRat::raw(BigInt(1), BigInt(1)); }

template <class C>
void add_into(std::map<std::uint32_t, C>& a, std::uint32_t e, const C& c) {
  // One lookup serves both cases: a new exponent stores c as it is, so c must be non-zero; an
  // existing one is summed in place. Adding -3 to an entry of 3 erases it.
  auto [it, inserted] = a.try_emplace(e, c);
  if (inserted) return;
  add_to(it->second, c);
  if (is_zero(it->second)) a.erase(it);
}

void pow_into(BigInt& out, const BigInt& a, std::uint32_t e) { mpz_pow_ui(out.get(), a.get(), e); }
void pow_into(BigRat& out, const BigRat& a, std::uint32_t e) {
  // A power of a fraction in lowest terms is in lowest terms.
  mpz_pow_ui(mpq_numref(out.get()), mpq_numref(a.get()), e);
  // The sign sits in the numerator, so the denominator stays positive and no canonicalize call is
  // needed.
  mpz_pow_ui(mpq_denref(out.get()), mpq_denref(a.get()), e);
}

// c·x^k times a map: every exponent moves by k, so the order is kept and no
// two products meet.
template <class C>
std::expected<std::map<std::uint32_t, C>, PolyConversionError> mul_term(
    std::uint32_t k, const C& c, const std::map<std::uint32_t, C>& b) {
  std::map<std::uint32_t, C> out;
  for (const auto& [e2, c2] : b) {
    const std::uint64_t e = std::uint64_t{k} + e2;
    if (e > kU32Max) return std::unexpected(PolyConversionError(PolyConversionError::Kind::ExponentOverflow));
    C prod;
    mul_into(prod, c, c2);
    if (is_zero(prod)) continue;
    out.emplace_hint(out.end(), static_cast<std::uint32_t>(e), std::move(prod));
  }
  return out;
}

template <class C>
std::expected<std::map<std::uint32_t, C>, PolyConversionError> mul(
    const std::map<std::uint32_t, C>& a, const std::map<std::uint32_t, C>& b) {
  if (a.size() == 1) return mul_term(a.begin()->first, a.begin()->second, b);
  if (b.size() == 1) return mul_term(b.begin()->first, b.begin()->second, a);
  std::map<std::uint32_t, C> out;
  // One product object is reused for all pairs, so GMP can keep its limbs; add_into copies it when
  // the exponent is new.
  C prod;
  for (const auto& [e1, c1] : a) {
    for (const auto& [e2, c2] : b) {
      const std::uint64_t e = std::uint64_t{e1} + e2;
      if (e > kU32Max) return std::unexpected(PolyConversionError(PolyConversionError::Kind::ExponentOverflow));
      mul_into(prod, c1, c2);
      if (is_zero(prod)) continue;
      add_into(out, static_cast<std::uint32_t>(e), prod);
    }
  }
  return out;
}

template <class C>
std::expected<std::map<std::uint32_t, C>, PolyConversionError> power(
    const std::map<std::uint32_t, C>& m, std::uint32_t e) {
  if (e == 0) return std::map<std::uint32_t, C>{{0u, one<C>()}};
  if (e == 1) return m;
  if (m.size() == 1) {
    const auto& [k, c] = *m.begin();
    if (std::uint64_t{k} * e > kU32Max)
      return std::unexpected(PolyConversionError(PolyConversionError::Kind::ExponentOverflow));
    C out;
    pow_into(out, c, e);
    return std::map<std::uint32_t, C>{{k * e, std::move(out)}};
  }
  // Square and multiply: for e = 5 the recursion yields m^2, squaring gives m^4, and the odd
  // exponent adds one more factor m. An empty map stays empty here.
  auto half = power(m, e / 2);
  if (!half) return half;
  auto r = mul(*half, *half);
  if (!r || e % 2 == 0) return r;
  return mul(*r, m);
}

}  // namespace

std::expected<IntTerms, PolyConversionError> int_terms_mul(const IntTerms& a, const IntTerms& b) { return mul(a, b); }
std::expected<RatTerms, PolyConversionError> rat_terms_mul(const RatTerms& a, const RatTerms& b) { return mul(a, b); }
std::expected<IntTerms, PolyConversionError> int_terms_pow(const IntTerms& m, std::uint32_t e) { return power(m, e); }
std::expected<RatTerms, PolyConversionError> rat_terms_pow(const RatTerms& m, std::uint32_t e) { return power(m, e); }

void int_terms_add_into(IntTerms& a, const IntTerms& b) {
  for (const auto& [e, c] : b) add_into(a, e, c);
}
void rat_terms_add_into(RatTerms& a, const RatTerms& b) {
  for (const auto& [e, c] : b) add_into(a, e, c);
}

std::uint64_t dense_power_bits(std::uint64_t degree, std::uint64_t norm_bits, std::uint64_t e) {
  // With degree 2, norm_bits 2 and e = 3 this is (6 + 1)·(6 + 64) = 490. An overflow sticks at
  // 2^64 - 1, which still compares above a cap, where a wrapped value could pass as small.
  return sat_mul(sat_add(sat_mul(degree, e), 1), sat_add(sat_mul(e, norm_bits), 64));
}

}  // namespace vantorel::poly
