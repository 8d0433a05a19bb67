#pragma once
// Word-size arithmetic over a prime field F_p for sparse interpolation and
// the sparse gcd: residues in 64-bit words with 128-bit products, dense
// polynomials (coefficient of x^k at index k; the division, product and gcd
// are field_poly's over PrimeField), Gauss–Jordan elimination,
// primitive roots, baby-step giant-step logarithms, the xorshift generator
// and root finding by random splitting.
//
// Callers validate p as a prime of at least 3 first; nothing here touches
// the pool, big integers or FLINT, and nothing charges the budget.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/modular/modular.hpp"

namespace vantorel::interp {

using Residues = std::vector<std::uint64_t>;
// Lowest degree first; trimmed results keep at least one entry, so zero is (0).
using Dense = std::vector<std::uint64_t>;

using modular::mul_mod;
using modular::pow_mod;
std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p);
std::uint64_t sub_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p);
// The inverse of a modulo p by the extended Euclidean algorithm; 0 for a = 0.
std::uint64_t inv_mod(std::uint64_t a, std::uint64_t p);

// One xorshift step (13, 7, 17) of the caller's state, which is returned.
std::uint64_t xorshift64(std::uint64_t& state);
Residues random_residues(std::uint64_t& state, std::uint64_t p, std::size_t k);
Residues random_nonzero_residues(std::uint64_t& state, std::uint64_t p, std::size_t k);

// Degree of a dense polynomial; -1 for zero.
long degree(const Dense& f);
Dense trimmed(Dense f);
std::optional<std::pair<Dense, Dense>> poly_divrem(const Dense& a, const Dense& b, std::uint64_t p);
// a·b and base^e modulo f; absent when f vanishes modulo p (every
// coefficient a multiple of p), for no remainder exists then.
std::optional<Dense> poly_mulmod(const Dense& a, const Dense& b, const Dense& f, std::uint64_t p);
std::optional<Dense> poly_powmod(const Dense& base, std::uint64_t e, const Dense& f, std::uint64_t p);
Dense poly_make_monic(Dense f, std::uint64_t p);
Dense poly_gcd(const Dense& a, const Dense& b, std::uint64_t p);

// Gauss–Jordan elimination of an n x n system; absent when a pivot is missing
// or the budget stops it (the stop is parked in the budget's trip slot).
std::optional<Residues> solve_mod_p(std::vector<Residues> matrix, Residues rhs, std::uint64_t p);

// The smallest generator of F_p^*; 1 for p = 2. A non-prime p panics.
std::uint64_t primitive_root(std::uint64_t p);
// The baby-step table of discrete_log holds about sqrt(p) entries; primes
// whose table would exceed this many (p − 1 above 2^44) get no logarithm.
inline constexpr std::uint64_t kMaxLogTable = std::uint64_t{1} << 22;
// The largest p − 1 with a logarithm: ceil(sqrt(p − 1)) ≤ kMaxLogTable.
inline constexpr std::uint64_t kMaxLogOrder = kMaxLogTable * kMaxLogTable;
// Some e with g^e = h (mod p) by baby-step giant-step; absent for h = 0,
// when h is not a power of g, or when p is too large for the table.
std::optional<std::uint64_t> discrete_log(std::uint64_t g, std::uint64_t h, std::uint64_t p);

// Appends the roots of f in F_p (in the order found, possibly repeated);
// false when 256 random splittings fail and exhaustive search is too large.
bool roots_mod_p(const Dense& f, std::uint64_t p, std::uint64_t& state, Residues& out);

}  // namespace vantorel::interp
