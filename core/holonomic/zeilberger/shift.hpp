#pragma once
// Shift quotients of proper hypergeometric terms: F(n, k+1)/F(n, k) and
// F(n+m, k)/F(n, k) as exact elements of Q(n)(k).
//
// A gamma argument is shifted by at most 512 in absolute value (one
// polynomial product per unit of shift); larger shifts and a shift a·m that
// leaves 64 bits are refused as a search exhausted.
#include <cstdint>
#include <expected>

#include "core/holonomic/qfield/qfield.hpp"
#include "core/holonomic/zeilberger/errors.hpp"
#include "core/holonomic/zeilberger/hyper_term.hpp"

namespace vantorel::zeilberger {

inline constexpr std::int64_t kMaxGammaShift = 512;

// The argument a·n + c + b·k of a factor as a polynomial in k over Q(n).
UniRatFnPoly gamma_arg_poly(const GammaFactor& g);
// Γ(x + s)/Γ(x): the rising product for s > 0, the reciprocal of the falling
// one for s < 0.
std::expected<BiRatFn, HolonomicError> gamma_shift_ratio(const UniRatFnPoly& x, std::int64_t s);
// F(n, k+1)/F(n, k).
std::expected<BiRatFn, HolonomicError> k_ratio(const HyperTerm& f);
// F(n+m, k)/F(n, k); 1 for m = 0 whatever F is.
std::expected<BiRatFn, HolonomicError> n_ratio(const HyperTerm& f, std::int64_t m);

}  // namespace vantorel::zeilberger
