#pragma once
// Number sequences computed by FLINT's arithmetic module.
#include <cstdint>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::flint {

// The Bernoulli numbers B_0 … B_m, exact (B_1 = −1/2).
std::vector<BigRat> bernoulli_numbers(std::uint32_t m);

}  // namespace vantorel::flint
