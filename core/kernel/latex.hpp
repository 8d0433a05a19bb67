#pragma once
// LaTeX display: math-mode source for one expression (no surrounding dollar
// signs), and the pieces the Unicode printer shares with it.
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

// The terms of a sum, each rendered by `term`, joined by " + " or " - " as
// their signs say (a leading "-" for a negative first term).
std::string join_signed_terms(const ExprPool& pool, const IdList& terms,
                              SignedTerm (*term)(const ExprPool&, ExprId));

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

// ---- LaTeX -------------------------------------------------------------------
std::string to_latex(const ExprPool& pool, ExprId id);
DisplayFragment latex(const ExprPool& pool, ExprId id);

// A symbol name as LaTeX: Greek commands, "x_1" → "{x}_{1}", "alpha12" → "{\alpha}_{12}".
std::string latex_symbol(std::string_view name);
// A float's decimal text, with an exponent written as "\times 10^{…}".
DisplayFragment latex_float(std::string_view text);

}  // namespace vantorel::display
