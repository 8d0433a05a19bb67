// GbPoly arithmetic and the monomial orders.
#include "core/poly/gbpoly.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/common/panic.hpp"

namespace vantorel {

namespace {

// Implements the sparse polynomials and term orders of the Gröbner layer. Terms sit in a map
// sorted by plain lexicographic key, so changing the monomial order never re-sorts them; leading
// scans all terms with MonomialOrder::cmp instead, and leading_term, leading_monomial and
// make_monic build on it. Sums and products drop coefficients that cancel, because is_zero and
// equality look at the stored terms.
std::strong_ordering lex(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

// Summed in 64 bits, since a total of 32-bit exponents may not fit in 32.
std::uint64_t total(const std::vector<std::uint32_t>& v) {
  return std::accumulate(v.begin(), v.end(), std::uint64_t{0});
}

// Expects a non-zero c: a new key is stored without a zero test, and only a sum that cancels is
// erased.
void add_term(std::map<GbPoly::Exponents, BigRat>& m, const GbPoly::Exponents& e, const BigRat& c) {
  auto [it, inserted] = m.try_emplace(e, c);
  if (inserted) return;
  mpq_add(it->second.get(), it->second.get(), c.get());
  if (it->second.sign() == 0) m.erase(it);
}

// The greatest term of a non-zero polynomial under `order`: a later term in
// key order wins ties.
std::map<GbPoly::Exponents, BigRat>::const_iterator leading(const GbPoly& a, MonomialOrder order) {
  auto best = a.terms.begin();
  for (auto it = std::next(best); it != a.terms.end(); ++it)
    if (MonomialOrder::cmp(order, best->first, it->first) <= 0) best = it;
  return best;
}

}  // namespace

std::strong_ordering MonomialOrder::cmp(MonomialOrder order, const std::vector<std::uint32_t>& a,
                                        const std::vector<std::uint32_t>& b) {
  if (order.kind() == Lex) return lex(a, b);
  if (auto t = total(a) <=> total(b); t != 0) return t;
  if (order.kind() == GrLex) return lex(a, b);
  // With equal totals, [2, 0, 1] against [1, 2, 0] is decided by the last entries, 1 > 0, so the
  // first is less; GrLex would call it greater.
  for (auto ia = a.rbegin(), ib = b.rbegin(); ia != a.rend() && ib != b.rend(); ++ia, ++ib)
    if (*ia != *ib) return *ia > *ib ? std::strong_ordering::less : std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::optional<MonomialOrder> MonomialOrder::parse(std::string_view name) {
  // Full Unicode lower-casing maps no non-ASCII character onto an ASCII
  // letter of these names, so ASCII lower-casing decides the same.
  std::string lower(name);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (lower == "lex") return Lex;
  if (lower == "grlex") return GrLex;
  if (lower == "grevlex" || lower == "degrevlex") return GrevLex;
  return std::nullopt;
}

std::string_view MonomialOrder::name() const {
  switch (kind_) {
    case Lex: return "lex";
    case GrLex: return "grlex";
    case GrevLex: return "grevlex";
  }
  return "lex";
}

GbPoly GbPoly::constant(const BigRat& c, std::uint64_t n_vars) {
  GbPoly out{{}, n_vars};
  if (c.sign() != 0) out.terms.emplace(Exponents(n_vars, 0), c);
  return out;
}

GbPoly GbPoly::monomial(Exponents e, const BigRat& c) {
  // The slot count is read here, before e is moved into the map below.
  GbPoly out{{}, e.size()};
  if (c.sign() != 0) out.terms.emplace(std::move(e), c);
  return out;
}

// Keys match only when their lengths agree too: [1] and [1, 0] stay separate terms.
GbPoly GbPoly::add(const GbPoly& a, const GbPoly& b) {
  GbPoly out = a;
  for (const auto& [e, c] : b.terms) add_term(out.terms, e, c);
  return out;
}

GbPoly GbPoly::neg(const GbPoly& a) {
  GbPoly out = a;
  for (auto& [e, c] : out.terms) mpq_neg(c.get(), c.get());
  return out;
}

GbPoly GbPoly::mul(const GbPoly& a, const GbPoly& b) {
  GbPoly out{{}, a.n_vars};
  if (a.is_zero() || b.is_zero()) return out;
  Exponents e;
  BigRat c;
  for (const auto& [ea, ca] : a.terms) {
    for (const auto& [eb, cb] : b.terms) {
      // Both operands should have the same slot count, since exponents past the shorter vector are
      // dropped.
      e.resize(std::min(ea.size(), eb.size()));
      for (std::size_t i = 0; i < e.size(); ++i)
        if (__builtin_add_overflow(ea[i], eb[i], &e[i])) panic("GbPoly product has an exponent beyond u32::MAX");
      mpq_mul(c.get(), ca.get(), cb.get());
      auto [it, inserted] = out.terms.try_emplace(e, c);
      if (!inserted) mpq_add(it->second.get(), it->second.get(), c.get());
    }
  }
  // Cancelled terms go in one pass at the end, as a later product may still add to a zero sum. In
  // (x + 1)(x - 1) the key [1] collects 1 - 1 and is removed here.
  std::erase_if(out.terms, [](const auto& t) { return t.second.sign() == 0; });
  return out;
}

std::optional<std::pair<GbPoly::Exponents, BigRat>> GbPoly::leading_term(const GbPoly& a, MonomialOrder order) {
  if (a.is_zero()) return std::nullopt;
  auto best = leading(a, order);
  return std::make_pair(best->first, best->second);
}

std::optional<GbPoly::Exponents> GbPoly::leading_monomial(const GbPoly& a, MonomialOrder order) {
  if (a.is_zero()) return std::nullopt;
  return leading(a, order)->first;
}

GbPoly GbPoly::make_monic(const GbPoly& a, MonomialOrder order) {
  auto lt = leading_term(a, order);
  if (!lt) return a;
  // terms is public, so a caller can store a zero coefficient; mpq_inv must not be given one.
  if (lt->second.sign() == 0) panic(panic_text::kDivisionByZero);
  BigRat inv;
  mpq_inv(inv.get(), lt->second.get());
  GbPoly out = a;
  // Scaling by a non-zero inverse cannot create a zero, so no term needs erasing: 2x + 4 becomes x
  // + 2.
  for (auto& [e, c] : out.terms) mpq_mul(c.get(), c.get(), inv.get());
  return out;
}

}  // namespace vantorel
