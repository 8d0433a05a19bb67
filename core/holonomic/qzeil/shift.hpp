#pragma once
// Shift quotients of a q-hypergeometric term: F(n, k+1)/F(n, k) and
// F(n+b, k)/F(n, k) as elements of Q(q)(q^n)(q^k), built factor by factor.
// One q-Pochhammer factor expands into at most 64 linear factors 1 − q^L in
// each of numerator and denominator, and every exponent formed here stays
// within 2^20; a quotient outside the field (a first argument that the step
// does not divide, a non-integral quadratic exponent) is refused as
// Unsupported.
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/holonomic/qzeil/term.hpp"

namespace vantorel::qzeil {

inline constexpr std::int64_t kMaxShiftFactors = 64;

std::expected<TriRatFn, QHolonomicError> k_shift_quotient(const QHyperTerm& term);
// b = 0 gives 1 whatever the term is.
std::expected<TriRatFn, QHolonomicError> n_shift_quotient(const QHyperTerm& term, std::int64_t b);
// (q^(u + s_u); q^d)_(v + s_v) / (q^u; q^d)_v.
std::expected<TriRatFn, QHolonomicError> qpochhammer_shift_ratio(const QPochFactor& f, std::int64_t s_u,
                                                                 std::int64_t s_v);
// The exponent κ·k + ν·n + γ of the quotient of the pure q-power, as a form.
std::expected<LinearForm, QHolonomicError> quad_shift_monomial(const BigRat& kappa, const BigRat& nu,
                                                               const BigRat& gamma, std::string_view shift);
// 1 − q^L.
std::expected<TriRatFn, QHolonomicError> one_minus_q_power(const LinearForm& L);

}  // namespace vantorel::qzeil
