#pragma once
// Facts about sparse polynomials stored as maps from exponent vectors to
// coefficients, whatever the coefficient ring.
#include <algorithm>
#include <cstdint>

namespace vantorel {

// The largest total degree (the sum of a key's exponents) among the terms; 0
// for none.
template <class Terms>
std::uint64_t max_total_degree(const Terms& terms) {
  std::uint64_t best = 0;
  for (const auto& [exponents, coefficient] : terms) {
    std::uint64_t s = 0;
    for (auto e : exponents) s += e;
    best = std::max(best, s);
  }
  return best;
}

}  // namespace vantorel
