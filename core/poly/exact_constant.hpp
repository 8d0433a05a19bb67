#pragma once
// The exact value of a constant expression over the rationals.
#include <optional>
#include <string_view>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// The value of a one-argument function at a rational point, or none.
using RationalFunctionValue = std::optional<BigRat> (*)(std::string_view name, const BigRat& arg);

// The exact value of a constant built from integers, rationals, sums,
// products and integer powers (exponents in 32 signed bits), and of the
// one-argument functions `function_value` knows at the rational values of
// their arguments (none without it); nothing else. 0 to a negative power has
// no value.
std::optional<BigRat> exact_constant(ExprId id, const ExprPool& pool,
                                      RationalFunctionValue function_value = nullptr);

}  // namespace vantorel
