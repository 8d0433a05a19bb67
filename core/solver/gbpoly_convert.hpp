#pragma once
// Expressions and the polynomials of the Gröbner layer: conversion both
// ways over a list of variables, the split of a system's free symbols into
// unknowns and parameters, and the small exact queries the solvers share.
#include <expected>
#include <optional>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel::solver {

// The detail of a refused power whose expansion would leave the 32-bit
// exponent range (or whose exponent does not fit 64 bits).
inline constexpr const char* kExponentTooLarge = "integer exponent too large to expand";

// Whether a·b keeps every exponent and the total degree within 32 bits.
bool product_fits(const GbPoly& a, const GbPoly& b);
// Whether p^e does.
bool power_fits(const GbPoly& p, std::uint64_t e);

// The exact rational of a float's nearest double; nothing for NaN and the
// infinities, which are no coefficient (reading them as 0 would solve
// x² − NaN = 0 by x = 0).
std::optional<BigRat> float_exact(const BigFloat& f);
inline constexpr const char* kNonFiniteFloat = "a NaN or infinite float is not a coefficient";

// `expr` as a GbPoly over `vars` (n_vars slots): a sub-expression that is
// the very node vars[i] is slot i. Failures are texts: "free symbol '{}' not
// in variable list", "function '{}' is not a polynomial", "symbolic or
// non-integer exponent", "negative exponent {} in polynomial" (a negative
// power of a nonzero constant is a coefficient: x/2 reads as ½·x),
// "unsupported expression node", and kExponentTooLarge. A float is its nearest double,
// exactly (a non-finite one is 0). Shared sub-expressions are converted once.
std::expected<GbPoly, std::string> expr_to_gbpoly(const ExprPool& pool, ExprId expr, const IdList& vars,
                                                  std::size_t n_vars);
// The same with n_vars = vars.size(): the form the bindings call.
inline std::expected<GbPoly, std::string> expr_to_gbpoly_entry(ExprId expr, const IdList& vars,
                                                               const ExprPool& pool) {
  return expr_to_gbpoly(pool, expr, vars, vars.size());
}

// p with slot i replaced by values[i]: coefficient first (left out when it
// is 1 and a variable factor exists), then the variables in slot order, a
// power for exponents above 1; one term alone, several summed, zero as 0.
// Nothing when a term uses a slot beyond the list.
std::optional<ExprId> gbpoly_to_expr(const GbPoly& p, const IdList& values, ExprPool& pool);

// An Integer node when the denominator is 1, else a Rational in lowest terms.
ExprId rational_to_expr(const BigRat& q, ExprPool& pool);

// The free symbols of the equations that are not unknowns, ascending by id.
IdList split_parameters(const IdList& equations, const IdList& unknowns, const ExprPool& pool);

// The exact value of a constant built from integers, rationals, sums,
// products and integer powers (exponents in 32 signed bits); nothing else.
std::optional<BigRat> rational_value(ExprId expr, const ExprPool& pool);

// Zero by structure alone: 0, sums of zeros, positive integer powers of
// zero and sqrt(0). Float zero and products are not.
bool is_zero(ExprId expr, const ExprPool& pool);

// The Integer 1.
ExprId int_one(ExprPool& pool);

}  // namespace vantorel::solver
