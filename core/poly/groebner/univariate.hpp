#pragma once
// Polynomials of a basis that involve one variable only: their integer
// model and their factors over Z, as monic GbPoly values in that slot.
// The triangular decomposition and the ideal code split on them alike.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/poly/errors.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::groebner {

// Whether every term of p has exponent 0 outside `slot` (constants count).
bool only_in_slot(const GbPoly& p, std::size_t slot);

// The polynomial in slot `slot` whose dense coefficients (lowest degree
// first) are `coeffs` times the lcm of their denominators, divided by the
// content of the result (the sign kept); trailing zeros are dropped.
// Absent when every coefficient is zero.
std::optional<UniPoly> integer_model(const std::vector<BigRat>& coeffs);
// The integer model of p read in `slot` (p must be univariate there).
std::optional<UniPoly> integer_model(const GbPoly& p, std::size_t slot);

// f as a GbPoly over n_vars slots with its variable in `slot`, made monic
// under `order`.
GbPoly univariate_to_gbpoly(const UniPoly& f, std::size_t slot, std::uint64_t n_vars, MonomialOrder order);

// The irreducible factors over Z of p, univariate in `slot`, as monic
// polynomials with their multiplicities in the factoriser's order (content
// and constant factors dropped). ZeroPolynomial for p = 0; Stopped when the
// budget stopped the factorisation (the stop is parked in the trip slot).
using UnivariateFactors = std::vector<std::pair<GbPoly, std::uint32_t>>;
std::expected<UnivariateFactors, FactorError> split_univariate(const GbPoly& p, std::size_t slot,
                                                               std::uint64_t n_vars);

}  // namespace vantorel::groebner
