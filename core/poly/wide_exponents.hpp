#pragma once
// Gcd and exact division of polynomials whose exponents pass the dense
// limit (poly::kMaxDenseDegree), where FLINT is not asked directly: a
// monomial factor is read off the exponents, and what remains is rewritten
// on the coarsest exponent lattice both operands live on (x^k → x when every
// exponent of x is a multiple of k). The map x → x^k is an injective ring
// map that commutes with gcds and exact quotients, so the answer found on
// the coarse lattice is the answer. x^(2^30)·y / (x·y), (x^(2^30) − 1) /
// (x^(2^29) − 1) and 1/x^(2^25) + 1/x reduce this way.
#include <expected>
#include <optional>

#include "core/poly/errors.hpp"
#include "core/poly/multipoly.hpp"

namespace vantorel::poly {

// The gcd of a and b (same list, both nonzero) with positive leading
// coefficient, content included. Absent when FLINT has no answer on the
// coarse lattice; ExponentOverflow with a reason when even that lattice
// passes the dense limit (no gcd is known, so no reduced form either); the
// stop of a large gcd as reducing_gcd reports it.
using GcdOf = std::expected<std::optional<MultiPoly>, PolyConversionError> (*)(const MultiPoly&, const MultiPoly&);
std::expected<std::optional<MultiPoly>, PolyConversionError> wide_gcd(const MultiPoly& a, const MultiPoly& b,
                                                                       GcdOf dense_gcd);
// a / b when b divides a; absent when it does not, or when the coarse
// lattice still passes the dense limit.
std::optional<MultiPoly> wide_exact_div(const MultiPoly& a, const MultiPoly& b);

}  // namespace vantorel::poly
