#pragma once
// Mean, raw moments up to MAX_MOMENT_ORDER, variance, skewness and excess
// kurtosis from closed-form tables. Each closed form is simplified and then
// confirmed by the quadrature gate against the integral or sum of the law's
// density before it is returned with a two-step derivation; skewness and
// kurtosis come from central moments, so a law without cumulants (the
// log-normal) still has them.
#include <cstdint>

#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"

namespace vantorel::moments {

inline constexpr std::uint32_t MAX_MOMENT_ORDER = 12;

ProbResult<Derivation> mean(const Distribution& d, ExprPool& pool);
ProbResult<Derivation> raw_moment(const Distribution& d, std::uint32_t n, ExprPool& pool);
ProbResult<Derivation> variance(const Distribution& d, ExprPool& pool);
// simplify(c_r / c_2^(r/2) + shift): skewness is (3, 0, "prob_skewness"),
// excess kurtosis (4, −3, "prob_excess_kurtosis").
ProbResult<Derivation> standardized_moment(const Distribution& d, std::uint32_t r, std::int32_t shift,
                                           const char* step_name, ExprPool& pool);

// Unsimplified tables.
ExprId mean_table(const Distribution& d, ExprPool& pool);
ExprId raw_moment_table(const Distribution& d, std::uint32_t n, ExprPool& pool);
ExprId variance_table(const Distribution& d, ExprPool& pool);
std::expected<ExprId, ProbError> central_moment_expansion(const Distribution& d, std::uint32_t r, ExprPool& pool);

ExprId fresh_var_for(const IdList& params, std::optional<ExprId> extra, ExprPool& pool);
BigInt falling_factorial(std::uint32_t a, std::uint32_t n);
BigInt stirling2(std::uint32_t m, std::uint32_t k);

}  // namespace vantorel::moments
