#pragma once
// GbPoly: the sparse multivariate polynomial over Q of the Gröbner layer, and
// MonomialOrder, the term orders its engines take.
//
// Exponent slots are positions only; the caller records which variable a
// slot stands for. Terms are stored under the plain lexicographic order of
// their exponent vectors (a proper prefix first), whatever monomial order is
// in use: the order enters only through `leading_term`, `make_monic` and
// the engines. No stored coefficient is zero; the zero polynomial has no
// terms and keeps its slot count. All operations return new values.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel {

class MonomialOrder {
 public:
  enum Kind : std::uint8_t { Lex, GrLex, GrevLex };
  constexpr MonomialOrder(Kind kind) : kind_(kind) {}  // NOLINT(implicit): MonomialOrder::Lex etc.
  constexpr Kind kind() const { return kind_; }
  friend constexpr bool operator==(MonomialOrder, MonomialOrder) = default;

  // Lex: the first differing entry decides, a proper prefix is less.
  // GrLex: the larger total degree is greater, ties by Lex.
  // GrevLex: the larger total degree is greater; ties are decided from the
  // last entries backwards (vectors aligned at their ends), the vector with
  // the larger entry at the first difference being less; when either
  // vector runs out first the two are equal.
  static std::strong_ordering cmp(MonomialOrder order, const std::vector<std::uint32_t>& a,
                                  const std::vector<std::uint32_t>& b);
  // "lex", "grlex", "grevlex" or "degrevlex" in any capitalisation; nothing
  // for any other text (blanks and the empty name included).
  static std::optional<MonomialOrder> parse(std::string_view name);
  // "lex", "grlex" or "grevlex".
  std::string_view name() const;

 private:
  Kind kind_;
};

struct GbPoly {
  using Exponents = std::vector<std::uint32_t>;
  std::map<Exponents, BigRat> terms;
  std::uint64_t n_vars = 0;

  // c over n_vars slots (no terms for c = 0).
  static GbPoly constant(const BigRat& c, std::uint64_t n_vars);
  // c·x^e over e.size() slots (no terms for c = 0).
  static GbPoly monomial(Exponents e, const BigRat& c);
  // Results keep a's slot count.
  static GbPoly add(const GbPoly& a, const GbPoly& b);
  static GbPoly neg(const GbPoly& a);
  // Exponent vectors are summed entry by entry over the shorter length.
  static GbPoly mul(const GbPoly& a, const GbPoly& b);
  // The greatest term under `order` (of equal ones, the last in key order).
  static std::optional<std::pair<Exponents, BigRat>> leading_term(const GbPoly& a, MonomialOrder order);
  // The exponent vector of that term; nothing for the zero polynomial.
  static std::optional<Exponents> leading_monomial(const GbPoly& a, MonomialOrder order);
  // a over its leading coefficient under `order`; zero stays zero.
  static GbPoly make_monic(const GbPoly& a, MonomialOrder order);

  bool is_zero() const { return terms.empty(); }
  bool operator==(const GbPoly&) const = default;
};

}  // namespace vantorel
