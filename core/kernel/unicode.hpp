#pragma once
// Unicode display: a one-line human-readable text (piecewise expressions
// aside) with Greek letters, superscript digits, root signs, vulgar fractions,
// "·" for products and ¬ ∧ ∨ for logic. Reads the pool only; callers that
// print arbitrary input run the pool's depth guard first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/latex.hpp"

namespace vantorel::display {

std::string to_unicode(const ExprPool& pool, ExprId id);
DisplayFragment unicode(const ExprPool& pool, ExprId id);

// Character-by-character superscript of "+", "-" and digits; nullopt when
// any other character occurs.
std::optional<std::string> superscript(std::string_view text);
// "½" for the pairs that have a vulgar-fraction character, else "n/d".
std::string unicode_fraction(const BigInt& n, const BigInt& d);
// Greek letters and infinity by name; every other name unchanged.
std::string_view unicode_symbol_name(std::string_view name);

}  // namespace vantorel::display
