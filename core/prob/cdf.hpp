#pragma once
// Distribution functions and quantiles. The closed forms come from tables
// (Erlang sums for an integer Gamma shape, Bernstein sums for integer Beta
// parameters); a law whose distribution function needs a special function
// this system lacks, or a step function, is refused (E-PROB-004). An argument
// that can be placed outside the support is answered 0 or 1 exactly; one that
// cannot be placed gets the in-support formula with the hypotheses it assumed
// published. Every formula is checked against quadrature of the density:
// its level and increments for F, the round trip F(Q(p)) = p for Q.
#include <cstdint>
#include <optional>

#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"

namespace vantorel::moments {

// The most terms an Erlang or Bernstein sum is expanded into; past it the sum
// is no closed form a user could read, and the law is refused as for a
// non-integer parameter.
inline constexpr std::uint32_t MAX_CDF_TERMS = 256;

// The closed-form F(x), unsimplified, or NoClosedForm.
std::expected<ExprId, ProbError> cdf_table(const Distribution& d, ExprId x, ExprPool& pool);
// The closed-form Q(p), unsimplified, or NoClosedForm.
std::expected<ExprId, ProbError> quantile_table(const Distribution& d, ExprId p, ExprPool& pool);
// (1/2)·(1 + erf(t / sqrt(2))).
ExprId std_normal_cdf(ExprId t, ExprPool& pool);
// The value of an Integer node in 1 ..= 2^32 − 1.
std::optional<std::uint32_t> positive_int_literal(ExprId id, const ExprPool& pool);

}  // namespace vantorel::moments

namespace vantorel::verify {

ProbResult<Derivation> cdf(const Distribution& d, ExprId x, ExprPool& pool);
ProbResult<Derivation> quantile(const Distribution& d, ExprId p, ExprPool& pool);

// The checks the two entry points run on a simplified closed form: F(z)
// against the level and the increments of ∫ density at five samples per
// point; Q(u) pushed back through the density at two levels per point.
ProbResult<void> check_cdf(const Distribution& d, ExprId fz, ExprId z, ExprPool& pool);
ProbResult<void> check_quantile(const Distribution& d, ExprId qu, ExprId u, ExprPool& pool);

}  // namespace vantorel::verify
