#pragma once
// The layout both math printers share (LaTeX and Unicode): precedences and
// wrapping rules, signed sums, products with coefficients, runs and
// denominators, and logic. What differs between them — delimiters, fractions,
// superscripts, operators — is a Notation; each printer has one and calls
// the shared layout with it.
//
// Both printers are recursive: every subexpression yields its text with a
// precedence, and the parent wraps a child whose precedence binds too loosely.
// They only read the pool; callers that print arbitrary input run the pool's
// depth guard first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::display {

// The printed form of one subexpression and how tightly its outermost
// construct binds (higher binds tighter).
struct DisplayFragment {
  std::string text;
  std::uint32_t prec = 0;
};

namespace prec {
inline constexpr std::uint32_t kAtom = 100;      // symbols, non-negative numbers, calls
inline constexpr std::uint32_t kPower = 30;      // powers, exp
inline constexpr std::uint32_t kNegative = 25;   // negative numbers
inline constexpr std::uint32_t kProduct = 20;    // products, fractions, scientific floats
inline constexpr std::uint32_t kSum = 10;        // sums, root sums
inline constexpr std::uint32_t kNot = 9;
inline constexpr std::uint32_t kCompare = 8;     // < ≤ > ≥ = ≠
inline constexpr std::uint32_t kAnd = 6;
inline constexpr std::uint32_t kOr = 4;
inline constexpr std::uint32_t kQuantifier = 2;  // ∀, ∃
}  // namespace prec

std::uint32_t predicate_prec(PredicateKind k);

// The wrapping rules of both printers: true when the child needs parentheses.
inline bool factor_wraps(const DisplayFragment& f) {
  return f.prec < prec::kProduct || f.text.starts_with('-');
}
inline bool base_wraps(const DisplayFragment& f) { return f.prec <= prec::kPower; }
inline bool not_wraps(const DisplayFragment& f) { return f.prec <= prec::kNot; }
inline bool body_wraps(const DisplayFragment& f) { return f.prec < prec::kProduct; }

// A sign and a magnitude text: one term of a sum, or a whole product.
struct SignedTerm {
  int sign = 1;  // +1 or -1
  std::string text;
};

// |v| in decimal.
std::string magnitude_text(const BigInt& v);

// The numeric factors of a product multiplied out (unreduced: 2/3 · 3/4 is
// 6/12) and the other factors in their stored order.
struct Coefficient {
  BigInt num{1};
  BigInt den{1};
  IdList others;
};
Coefficient gather_coefficient(const ExprPool& pool, const IdList& factors);

// A maximal stretch of equal consecutive ids.
struct FactorRun {
  ExprId id;
  std::uint64_t count = 1;
};
std::vector<FactorRun> group_factor_runs(const IdList& ids);

// A run b^e repeated c times with e a negative machine integer: it belongs in
// the denominator as base^power (power = |e|·c, saturating at 2^63 − 1).
struct DenominatorFactor {
  ExprId base;
  std::uint64_t power = 1;
  bool plain_reciprocal = false;  // e = −1 and c = 1
};
std::optional<DenominatorFactor> denominator_factor(const ExprPool& pool, const FactorRun& run);

// Greek letters and infinity by their spelled-out names; nullptr when the
// whole name is not one of them.
struct SymbolName {
  std::string_view name, latex, unicode;
};
const SymbolName* find_symbol_name(std::string_view name);

// Number of Unicode scalar values in UTF-8 text.
std::size_t scalar_count(std::string_view utf8);

// ---- the notation of one printer ---------------------------------------------
struct Notation {
  // The printer itself, for children.
  DisplayFragment (*render)(const ExprPool&, ExprId);
  // Parentheses around a wrapped child.
  std::string_view open, close;
  // n/d with d ≠ 1 (n ≥ 0), as a coefficient or a rational term.
  std::string (*fraction)(const BigInt& n, const BigInt& d);
  // base to a power given as text.
  std::string (*power)(std::string base, std::string_view exp);
  // A product's numerator and denominator pieces, not both empty.
  std::string (*quotient)(const std::vector<std::string>& num, const std::vector<std::string>& den);
  // A plain reciprocal 1/b wraps b as a factor (else as a power's base).
  bool reciprocal_wraps_as_factor;
  // Logic: ⊤, ⊥, the Not prefix, a Not without argument, and the operator
  // between the arguments of the other kinds.
  std::string_view top, bottom, not_prefix, empty_not;
  std::string_view (*op)(PredicateKind);
};

// The text of a fragment, in the notation's parentheses when `wrap`.
std::string wrapped(const Notation& nt, DisplayFragment f, bool wrap);
// The terms of a sum joined by " + " or " - " as their signs say (a leading
// "-" for a negative first term).
std::string sum_text(const Notation& nt, const ExprPool& pool, const IdList& terms);
// A product as a sign and a magnitude: the coefficient first, runs of equal
// factors as powers, negative integer powers in the denominator.
SignedTerm product_text(const Notation& nt, const ExprPool& pool, const IdList& factors);
// A predicate; relations, And and Or wrap arguments that bind more loosely.
std::string predicate_text(const Notation& nt, const ExprPool& pool, const node::Predicate& p);

// The fragments of the kinds both printers lay out alike: a sum, a product
// (its sign as a leading "-") and a predicate, each with its precedence.
DisplayFragment sum_fragment(const Notation& nt, const ExprPool& pool, const IdList& terms);
DisplayFragment product_fragment(const Notation& nt, const ExprPool& pool, const IdList& factors);
DisplayFragment predicate_fragment(const Notation& nt, const ExprPool& pool, const node::Predicate& p);

}  // namespace vantorel::display
