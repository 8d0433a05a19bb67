#pragma once
// Internal helpers shared by the expression walks of this folder.
#include <cstdint>
#include <string>

#include "core/kernel/pool.hpp"

namespace vantorel::poly::detail {

// The walks recurse once per nesting level: an expression deeper than the
// pool's limit stops the call (panic) instead of overflowing the stack.
void guard_depth(const ExprPool& pool, ExprId expr);

// The name UnsupportedFunction reports for a node that cannot occur in a
// univariate polynomial: the function's name, or "Piecewise", "Predicate",
// "quantifier", "BigO", "RootSum".
std::string univariate_unsupported_name(const ExprData& node);

// Number of bits of |v| (0 for 0).
std::uint64_t bit_length(const BigInt& v);

}  // namespace vantorel::poly::detail

#include <expected>

#include "core/flint/mpoly.hpp"
#include "core/poly/errors.hpp"

namespace vantorel::poly::detail {

// Schoolbook product of sparse multivariate term maps; an exponent sum above
// 2^32 - 1 fails with ExponentOverflow.
std::expected<TermMap, PolyConversionError> mterms_mul(const TermMap& a, const TermMap& b);
// Adds c at key (inserting it; erasing the key when the sum is 0).
void mterms_add(TermMap& m, const Exponents& key, const BigInt& c);

}  // namespace vantorel::poly::detail
