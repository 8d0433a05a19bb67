#include "core/poly/wide_exponents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "core/poly/terms.hpp"

namespace vantorel::poly {

namespace {

// The most terms a quotient built here may have: the inflated terms are
// written one by one, with no budget checkpoint on the way.
constexpr std::uint64_t kMaxQuotientTerms = std::uint64_t{1} << 18;

using Slots = std::vector<std::uint32_t>;

std::size_t slot_count(const MultiPoly& a, const MultiPoly& b) {
  std::size_t n = 0;
  for (const MultiPoly* p : {&a, &b})
    for (const auto& [key, c] : p->terms) n = std::max(n, key.size());
  return n;
}

// The largest monomial dividing p: the least exponent of each slot.
Slots monomial_content(const MultiPoly& p, std::size_t n) {
  Slots out(n, UINT32_MAX);
  for (const auto& [key, c] : p.terms)
    for (std::size_t i = 0; i < n; ++i) out[i] = std::min(out[i], i < key.size() ? key[i] : 0u);
  return out;
}

// Keys carry no trailing zero entry.
Exponents trimmed(Exponents k) {
  while (!k.empty() && k.back() == 0) k.pop_back();
  return k;
}

// p with every key mapped by f (which keeps the order of keys and never
// sends two keys to one).
template <class F>
MultiPoly rekeyed(const MultiPoly& p, std::size_t n, F&& f) {
  TermMap out;
  for (const auto& [key, c] : p.terms) {
    Exponents k(n, 0);
    for (std::size_t i = 0; i < n; ++i) k[i] = f(i, i < key.size() ? key[i] : 0u);
    out.emplace_hint(out.end(), trimmed(std::move(k)), c);
  }
  return MultiPoly{p.vars, TermStore(std::move(out))};
}

MultiPoly shifted_down(const MultiPoly& p, const Slots& by) {
  return rekeyed(p, by.size(), [&](std::size_t i, std::uint32_t e) { return e - by[i]; });
}

// The lattice step of each slot: the gcd of its exponents in a and b (1 for
// a slot that is 0 throughout).
Slots lattice_steps(const MultiPoly& a, const MultiPoly& b, std::size_t n) {
  Slots step(n, 0);
  for (const MultiPoly* p : {&a, &b})
    for (const auto& [key, c] : p->terms)
      for (std::size_t i = 0; i < key.size(); ++i) step[i] = std::gcd(step[i], key[i]);
  for (auto& s : step) s = std::max(s, 1u);
  return step;
}

MultiPoly deflated(const MultiPoly& p, const Slots& step) {
  return rekeyed(p, step.size(), [&](std::size_t i, std::uint32_t e) { return e / step[i]; });
}

// Exponents fit 32 bits: an inflated key is at most the key it came from.
MultiPoly inflated(const MultiPoly& p, const Slots& step, const Slots& shift) {
  return rekeyed(p, step.size(), [&](std::size_t i, std::uint32_t e) { return e * step[i] + shift[i]; });
}

bool is_constant(const MultiPoly& p) { return p.terms.size() == 1 && p.terms.begin()->first.empty(); }

std::uint64_t largest_exponent(const MultiPoly& a, const MultiPoly& b) {
  std::uint64_t m = 0;
  for (const MultiPoly* p : {&a, &b})
    for (std::uint64_t e : p->terms.slot_maxima()) m = std::max(m, e);
  return m;
}

// A bound on the terms of p / h: the product over the slots of
// deg(p) − deg(h) + 1, saturating.
std::uint64_t quotient_terms_bound(const MultiPoly& p, const MultiPoly& h) {
  const auto dp = p.terms.slot_maxima(), dh = h.terms.slot_maxima();
  std::uint64_t bound = 1;
  for (std::size_t i = 0; i < dp.size(); ++i) {
    const std::uint64_t d = dp[i] - (i < dh.size() ? dh[i] : 0) + 1;
    if (__builtin_mul_overflow(bound, d, &bound)) return UINT64_MAX;
  }
  return bound;
}

}  // namespace

std::expected<std::optional<MultiPoly>, PolyConversionError> wide_gcd(const MultiPoly& a, const MultiPoly& b,
                                                                       GcdOf dense_gcd) {
  const std::size_t n = slot_count(a, b);
  const Slots ca = monomial_content(a, n), cb = monomial_content(b, n);
  Slots common(n);
  for (std::size_t i = 0; i < n; ++i) common[i] = std::min(ca[i], cb[i]);
  const MultiPoly ra = shifted_down(a, ca), rb = shifted_down(b, cb);
  const Slots none(n, 1);
  if (is_constant(ra) || is_constant(rb)) {
    // ra and rb have no monomial factor: with a constant among them their
    // gcd is the gcd of the contents.
    BigInt g;
    mpz_gcd(g.get(), a.integer_content().get(), b.integer_content().get());
    return inflated(MultiPoly::constant_from_bigint(a.vars, g), none, common);
  }
  const Slots step = lattice_steps(ra, rb, n);
  const MultiPoly da = deflated(ra, step), db = deflated(rb, step);
  if (!da.fits_dense_limits() || !db.fits_dense_limits())
    return std::unexpected(PolyConversionError::too_large_to_reduce(fmt::format(
        "with their monomial factors and common exponent steps taken out, the exponent {} is still above the "
        "dense-degree cap {}, so their gcd is not computed and no reduced form can be given",
        largest_exponent(da, db), kMaxDenseDegree)));
  auto h = dense_gcd(da, db);
  if (!h || !*h) return h;
  // The quotients by the gcd are the reduced form: refused before they are
  // built when they could be too long to write out ((x^(2^25) − 1)/(x² − 1)
  // is a sum of 2^24 terms).
  const std::uint64_t terms =
      is_constant(**h) ? 0 : std::max(quotient_terms_bound(da, **h), quotient_terms_bound(db, **h));
  if (terms > kMaxQuotientTerms)
    return std::unexpected(PolyConversionError::too_large_to_reduce(fmt::format(
        "the reduced form could have up to {} terms, more than the {} this reduction writes out", terms,
        kMaxQuotientTerms)));
  return inflated(**h, step, common);
}

std::optional<MultiPoly> wide_exact_div(const MultiPoly& a, const MultiPoly& b) {
  if (b.is_zero() || a.vars != b.vars) return std::nullopt;
  if (a.is_zero()) return a;
  const std::size_t n = slot_count(a, b);
  const Slots ca = monomial_content(a, n), cb = monomial_content(b, n);
  Slots rest(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (cb[i] > ca[i]) return std::nullopt;
    rest[i] = ca[i] - cb[i];
  }
  // b = m_b·b' and a = m_a·a' with no monomial factor in a' or b': b | a
  // exactly when m_b | m_a and b' | a'.
  const MultiPoly ra = shifted_down(a, ca), rb = shifted_down(b, cb);
  const Slots step = lattice_steps(ra, rb, n);
  const MultiPoly da = deflated(ra, step), db = deflated(rb, step);
  if (!da.fits_dense_limits() || !db.fits_dense_limits()) return std::nullopt;
  auto q = MultiPoly::exact_div(da, db);
  if (!q) return std::nullopt;
  return inflated(*q, step, rest);
}

}  // namespace vantorel::poly
