#pragma once
// Vector mathematics for long batches: glibc's vector functions (libmvec),
// chosen once per process by the processor's features (AVX2: four lanes;
// otherwise SSE2: two).
//
// They are accurate to a few units in the last place (glibc promises at most
// 4) but not bit-identical to the scalar functions; callers that must repeat
// a scalar value exactly keep the scalar functions. Every element of a block
// goes through the same vector function (the last group is padded), and each
// lane depends only on its own input, so a batch gives the same values
// however it is split into blocks, and native code that calls the same
// entry points gives the same values too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/common/function.hpp"

namespace vantorel::runtime {

using UnaryBlock = void (*)(const double* in, double* out, std::size_t n);
using BinaryBlock = void (*)(const double* a, const double* b, double* out, std::size_t n);

// The library's entry point, for code generators: `lanes` doubles in one
// vector register in and out (two arguments for pow).
struct VectorMathSymbol {
  std::string_view symbol;  // "_ZGVdN4v_sin"
  FnId func;                // FnId::none: pow
  std::uint8_t arity;
  std::uintptr_t address;
};

// Lanes of the vector functions in use; 0 where there are none (then every
// lookup below answers null).
unsigned vector_lanes();

// out[j] = f(in[j]) for j < n, for a function with a vector form; null otherwise.
UnaryBlock vector_unary(FnId func);
// out[j] = pow(a[j], b[j]).
BinaryBlock vector_pow();
// out[j] = sqrt(in[j]), correctly rounded (the same bits as the scalar sqrt).
UnaryBlock vector_sqrt();

std::span<const VectorMathSymbol> vector_math_symbols();
const VectorMathSymbol* vector_math_for_func(FnId func);
const VectorMathSymbol* vector_math_pow();

}  // namespace vantorel::runtime
