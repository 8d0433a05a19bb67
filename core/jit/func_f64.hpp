#pragma once
// Double-precision values of named functions, as the interpreter sees them.
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {
class Primitive;
}

namespace vantorel::jit {

// The value of the function `name` at `values`: what its primitive's
// double-precision slot returns (infinities and NaN included); nothing for
// a name without a double value or for the wrong number of values.
std::optional<double> func_f64(std::string_view name, std::span<const double> values);

// The primitive that func_f64 dispatches `name` to, looked up once by
// callers that evaluate the same function many times; null for a name that
// is not registered (func_f64 gives nothing for it).
const Primitive* func_f64_kernel(std::string_view name);

}  // namespace vantorel::jit
