#pragma once
// The host mathematics functions that compiled code calls, and the rules
// they share with the interpreter.
//
// Native code reaches the host library only through this table: each entry
// is registered in a compiled module as an absolute symbol under its name
// and declared there as an imported function, in table order. Keeping the
// rules for sign, round and atanh here means the interpreter and native code
// compute bit-for-bit the same values.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/common/function.hpp"

namespace vantorel::runtime {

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

// 1.0 for x > 0, -1.0 for x < 0, else +0.0 (so ±0 and NaN give +0.0).
double sign_f64(double x);
// Nearest integer, halves away from zero.
double round_f64(double x);
// 0.5·log1p(2x/(1 − x)), in that order of operations.
double atanh_f64(double x);

}  // namespace vantorel::runtime
