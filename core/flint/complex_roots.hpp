#pragma once
// Rigorous enclosures of the complex roots of an integer polynomial, from
// Arb's isolation: each root in its own rectangle (midpoint and radius of its
// real and imaginary parts), the rectangles pairwise disjoint, every root
// counted once.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::flint {

struct RootEnclosure {
  BigFloat re_mid, re_rad, im_mid, im_rad;  // radii rounded upward
};

// The roots of Σ coeffs[i]·xⁱ (lowest degree first), which must be
// squarefree of degree at least 1, with radii below about 2^−prec relative;
// none when the polynomial is not squarefree or isolation fails at the
// precisions tried.
std::optional<std::vector<RootEnclosure>> complex_root_enclosures(const std::vector<BigInt>& coeffs,
                                                                  std::uint32_t prec);

}  // namespace vantorel::flint
