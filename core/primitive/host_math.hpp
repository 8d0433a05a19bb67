#pragma once
// The host mathematics functions that compiled code calls: the double
// kernels of the registry's rows.
//
// Native code reaches the host library only through this table: each entry
// is registered in a compiled module as an absolute symbol under its name
// and declared there as an imported function, in table order. The address
// of a function's symbol is its primitive's double kernel (the `total` of
// Primitive::unary_f64), so the interpreter, every sampler and native code
// compute bit-for-bit the same values from one table.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/common/function.hpp"

namespace vantorel {

struct HostMathSymbol {
  std::string_view symbol;  // "vantorel_sin": the jit column of the function's row
  FnId func;                // the function whose Func nodes call it; FnId::none: pow
  std::uint8_t arity;       // 1, or 2 for pow
  std::uintptr_t address;
};

// The symbols, in registration order: pow, then one per function whose row
// names a host symbol, in row order.
std::span<const HostMathSymbol> host_math_symbols();
// The one-argument symbol a Func of this function calls, or null.
const HostMathSymbol* host_math_for_func(FnId func);
const HostMathSymbol* host_math_for_func(std::string_view name);
// The host function that symbol calls, for evaluators that run it directly;
// null where there is no symbol.
double (*host_unary(FnId func))(double);

}  // namespace vantorel
