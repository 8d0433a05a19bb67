#pragma once
// Even zeta values: the p-series Σ_{k=1}^{∞} c/k^s for even s with
// 2 ≤ s ≤ 60 and c free of k, recognised on the summand as given (nothing is
// simplified first; k^(−s), (k^a)^(−b) with a·b = s and (d·k^a)^(−b) with d
// free of k all count) and valued exactly as c·q·π^s with q rational, from
// the Bernoulli number B_s.
#include <cstdint>
#include <optional>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::special {

inline constexpr std::uint64_t kMaxZetaExponent = 60;

// The value, unsimplified (the product of c, q and π^s), or nothing when the
// sum is not of this family: hi must be the pool's +∞, lo the Integer 1.
std::optional<ExprId> basel_zeta_even(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi);

// q with ζ(s) = q·π^s for even s ≥ 2: |B_s|·2^(s−1)/s!.
BigRat zeta_even_coefficient(std::uint32_t s);

// e is k, or an Add/Mul operand, a Func argument, a Pow base or exponent
// contains k; every other node kind gives false.
bool contains_symbol(const ExprPool& pool, ExprId e, ExprId k);

// −n for an Integer node n < 0 that fits 64 bits; nothing otherwise.
std::optional<std::uint64_t> negative_integer_exponent(const ExprPool& pool, ExprId x);

}  // namespace vantorel::special
