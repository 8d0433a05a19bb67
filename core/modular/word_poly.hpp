#pragma once
// Integer polynomials evaluated at consecutive arguments modulo a word
// modulus m ≤ 2^62, by forward differences: after a Horner start each step
// costs deg additions and no multiplication.
#include <cstdint>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::modular {

class WordPolyStepper {
 public:
  // The polynomial (lowest degree first) at n0, n0 + 1, … modulo m.
  WordPolyStepper(const std::vector<BigInt>& poly, __int128 n0, std::uint64_t m);
  std::uint64_t value() const { return diffs_.empty() ? 0 : diffs_.front(); }
  void advance();

 private:
  std::vector<std::uint64_t> diffs_;  // Δ^j f(n) for j = 0 … deg
  std::uint64_t m_;
};

}  // namespace vantorel::modular
