#pragma once
// Vector mathematics for long batches: glibc's vector functions (libmvec),
// SLEEF's logarithm, and our own sine and exponential at eight lanes
// (vector_math_list.hpp), chosen once per process by the processor's
// features (AVX-512F: eight lanes; AVX2: four; otherwise SSE2: two). The environment variable
// VANTOREL_VECTOR_ISA ("avx512", "avx2", "sse2" or "none", read once) may
// ask for a narrower set than the processor has; with "none" batches use
// the scalar functions and give exactly the one-point values.
//
// They are accurate to a few units in the last place (glibc promises at most
// 4, SLEEF's logarithm 3.5, our sine and exponential 2) but not
// bit-identical to the scalar functions; callers that must repeat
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

inline constexpr const char* kVectorIsaEnv = "VANTOREL_VECTOR_ISA";
inline constexpr const char* kVectorIsaNames[] = {"none", "sse2", "avx2", "avx512"};

// Lanes of the vector functions in use; 0 where there are none (then every
// lookup below answers null).
unsigned vector_lanes();
// The instruction set in use, one of kVectorIsaNames.
std::string_view vector_isa_name();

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
