#pragma once
// Rational equations put over a common denominator: the numerator and
// denominator of an expression as GbPoly values, with the product of every
// polynomial divided by on the way. N/D = 0 means N = 0 and D ≠ 0, so the
// solver keeps that product to throw out roots that make it vanish.
#include <cstdint>
#include <expected>

#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

struct RationalParts {
  GbPoly numerator;
  GbPoly denominator;  // the value is numerator / denominator; nothing is cancelled
  GbPoly cleared;      // product of the bases of negative powers (their numerators)
};

namespace rational {

// The equation over `vars` (n_vars slots; the node vars[i] is slot i).
// Failures are NotPolynomial with the texts of the polynomial conversion,
// "integer exponent too large to expand" for an exponent of 2^32 or more or
// a product whose exponents would leave 32 bits, and the undefined-equation
// text (with the per-thread note set) for a negative power of a base whose
// numerator is the zero polynomial.
std::expected<RationalParts, SolverError> equation_to_numerator(ExprId equation, const IdList& vars,
                                                                 std::size_t n_vars, const ExprPool& pool);

// The constant 1: one term, all-zero exponents, coefficient 1.
bool is_one(const GbPoly& p);
// a·b, skipping a factor that is one.
GbPoly mul_unless_one(GbPoly a, GbPoly b);

}  // namespace rational
}  // namespace vantorel::solver
