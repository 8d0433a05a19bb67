#pragma once
// Generating functions, cumulants and factorial moments.
//
// M(t), K(t) = log M(t) and G(z) come from tables by family, are simplified,
// placed against the convergence strip where the law has one (outside it the
// finite closed form is the value of no integral, so it is refused as
// non-existent), and checked against E[e^{tX}] or E[z^X] at sample
// arguments. Cumulants come from the moment–cumulant recursion over the
// raw-moment table and are checked against their polynomial in central
// moments, each moment integrated on its own; factorial moments of the
// integer laws are checked against the defining sum.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::genfun {

inline constexpr std::uint32_t MAX_CUMULANT_ORDER = 6;

ProbResult<Derivation> moment_generating_function(const Distribution& d, ExprId t, ExprPool& pool);
ProbResult<Derivation> cumulant_generating_function(const Distribution& d, ExprId t, ExprPool& pool);
ProbResult<Derivation> probability_generating_function(const Distribution& d, ExprId z, ExprPool& pool);
ProbResult<Derivation> cumulant(const Distribution& d, std::uint32_t n, ExprPool& pool);
ProbResult<Derivation> factorial_moment(const Distribution& d, std::uint32_t n, ExprPool& pool);

// Appends the strip step to `steps` (with s > 0 as its condition when the
// sign of s is undecided), or refuses an argument decided outside the strip.
std::expected<void, ProbError> mgf_strip(std::vector<RewriteStep>& steps, ExprId value, const Distribution& d,
                                         ExprId t, std::string_view quantity, ExprPool& pool);
IdList mgf_sample_arguments(const Distribution& d, ExprPool& pool);
// Refuses a law not supported on the non-negative integers.
std::expected<void, ProbError> require_integer_support(const Distribution& d, ExprPool& pool);
// κ_n as a polynomial in central moments, n = 2 … 6.
const std::vector<verify::CumulantTerm>& cumulant_central_form(std::uint32_t n);

}  // namespace vantorel::genfun
