#pragma once
// Singularity analysis of rational generating functions: the growth
// a_n ~ K·n^(m−1)·ρ^n of the coefficients of f(z) from its unique dominant
// real pole z0 = 1/ρ of multiplicity m. Poles are located numerically, then
// identified exactly: a rational root of the denominator gives the pole's
// whole contribution from its principal part; a simple root of an
// irreducible quadratic factor gives K and ρ exactly in ℚ(√d) from its
// residue. The law passes the o()-gate at k = 24, 32, 40, 48 against the
// exact coefficients. Equal-modulus poles, a complex dominant pole, any other
// irrational pole (whose constant could only be fitted in floating point)
// and non-rational input are refused, never guessed.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/calculus/asymptotic/asymptotic_common.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::singularity {

inline constexpr std::size_t kCoefficients = 49;

std::expected<AsymptoticReport, AsymptoticError> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n, ExprPool& pool);

// The Taylor coefficients a_0 … a_48 of numerator/denominator at 0; none when
// the denominator vanishes at 0.
std::optional<std::vector<BigRat>> series_coefficients(const QxPoly& numerator, const QxPoly& denominator);

// How many roots among `cluster` coincide with z0 (both parts within
// tol = 10^-6·max(ρ0, 1)).
std::size_t pole_multiplicity(const std::vector<asymptotic_common::Complex>& roots,
                              const std::vector<std::size_t>& cluster, asymptotic_common::Complex z0, double rho0);

// a_k / (k^(m−1)·ρ^k) in double precision; none when the shape is 0 or not
// finite, or the quotient is not finite.
std::optional<double> shape_ratio(std::uint32_t m, double rho, const std::vector<BigRat>& coefficients, std::uint32_t k);

}  // namespace vantorel::singularity
