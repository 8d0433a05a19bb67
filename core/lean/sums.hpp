#pragma once
// The shape tests and printers of the sum certificate, over pool ids with k
// the summation index.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <variant>

#include "core/kernel/pool.hpp"

namespace vantorel::lean::sums {

// Built from k, integers and rationals by sums, products and powers.
bool exact_in_index(const ExprPool& pool, ExprId e, ExprId k);
// A power with a negative integer exponent whose base holds k.
bool index_in_denominator(const ExprPool& pool, ExprId e, ExprId k);
// A power whose exponent holds k.
bool has_index_exponential(const ExprPool& pool, ExprId e, ExprId k);
// Every power whose exponent holds k has an integer base of magnitude at
// least 2 (fitting 64 bits), so that pow_succ and ring close its steps.
bool integer_base_exponentials(const ExprPool& pool, ExprId e, ExprId k);
// The value of a definite sum holds no k, no call, and no symbol but the
// upper bound when that is a symbol.
bool closed_in_upper(const ExprPool& pool, ExprId v, ExprId k, bool upper_is_symbol, ExprId upper);
// The integers at which a base of a negative power holding k vanishes, where
// Lean's x / 0 = 0 would give the term a value it does not have; nothing
// when a base is not a polynomial in k of degree at most 64 (an inverse
// inside an inverse, say) or the budget stopped the root search.
std::optional<std::vector<BigInt>> integer_poles(const ExprPool& pool, ExprId e, ExprId k);

// A bound: a natural number below 2^63, the name of a symbol the file may
// bind beside `proof_names` (π and ∞ are no names), or neither; k itself is
// neither.
struct Rejected {
  bool operator==(const Rejected&) const = default;
};
using BoundKind = std::variant<std::uint64_t, std::string, Rejected>;
BoundKind bound_kind(ExprPool& pool, ExprId bound, ExprId k, std::span<const std::string_view> proof_names);

}  // namespace vantorel::lean::sums
