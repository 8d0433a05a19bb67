#pragma once
// Small helpers shared by the two halves of the module (not part of its
// interface).
#include "core/ode/series_solve/series_solve.hpp"

namespace vantorel::series_solve::kit {

// c_i, or 0 past the list.
inline const BigRat& at(const Coeffs& c, std::uint64_t i) {
  static const BigRat zero;
  return i < c.size() ? c[i] : zero;
}

inline BigRat from_u64(std::uint64_t v) { return BigRat(BigInt::from_u64(v), BigInt(1)); }

// The index of the first non-zero coefficient, none for a zero list.
inline std::optional<std::uint64_t> first_nonzero(const Coeffs& c) {
  for (std::uint64_t i = 0; i < c.size(); ++i)
    if (c[i].sign() != 0) return i;
  return std::nullopt;
}

// One unit of work charged to the thread's budget.
inline Result<void> charge() {
  if (auto ok = budget::check(); !ok) return std::unexpected(Failure(ok.error()));
  return {};
}

}  // namespace vantorel::series_solve::kit
