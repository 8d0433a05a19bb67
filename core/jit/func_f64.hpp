#pragma once
// Double-precision values of named functions, as the interpreter sees them.
#include <optional>
#include <span>
#include <string_view>

namespace vantorel::jit {

// The value of the function `name` at `values`: what its primitive's
// double-precision slot returns (infinities and NaN included); nothing for
// a name without a double value or for the wrong number of values.
std::optional<double> func_f64(std::string_view name, std::span<const double> values);

}  // namespace vantorel::jit
