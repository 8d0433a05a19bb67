#pragma once
// The one-argument functions that glibc's vector mathematics library
// (libmvec) offers in double precision, as an X-macro over their C names.
// This header defines macros only, so the files built for a wider
// instruction set can include it without compiling any shared inline code.
#define VANTOREL_VECTOR_UNARY(X) \
  X(sin) X(cos) X(exp) X(log) X(tan) X(sinh) X(cosh) X(tanh) X(asin) X(acos) X(atan) \
  X(asinh) X(acosh) X(atanh)

// Lanes and block entry points of one instruction set, filled by the file
// built for it. The arrays follow the order of VANTOREL_VECTOR_UNARY.
#define VANTOREL_VECTOR_COUNT_ONE(f) +1
#define VANTOREL_VECTOR_UNARY_COUNT (0 VANTOREL_VECTOR_UNARY(VANTOREL_VECTOR_COUNT_ONE))

namespace vantorel::runtime::vector_isa {

using UnaryBlock = void (*)(const double*, double*, __SIZE_TYPE__);
using BinaryBlock = void (*)(const double*, const double*, double*, __SIZE_TYPE__);

struct Isa {
  unsigned lanes;
  UnaryBlock unary[VANTOREL_VECTOR_UNARY_COUNT];
  unsigned long unary_address[VANTOREL_VECTOR_UNARY_COUNT];  // the library's own entry points
  const char* unary_symbol[VANTOREL_VECTOR_UNARY_COUNT];
  BinaryBlock pow;
  unsigned long pow_address;
  const char* pow_symbol;
  UnaryBlock sqrt;  // correctly rounded, as the scalar sqrt
};

// AVX-512F (8 lanes), built with -mavx512f; only called after the CPU was checked.
void fill_avx512(Isa& isa);
// AVX2 (4 lanes), built with -mavx2; only called after the CPU was checked.
void fill_avx2(Isa& isa);
// SSE2 (2 lanes), the x86-64 baseline.
void fill_sse2(Isa& isa);

}  // namespace vantorel::runtime::vector_isa
