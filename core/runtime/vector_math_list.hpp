#pragma once
// The one-argument functions with a vector form in double precision, as an
// X-macro over their C names and the library that provides them: glibc's
// vector mathematics library (MVEC), SLEEF where it is markedly faster
// within the same bound (its logarithm: 3.5 ulp, about twice as fast), or
// our own form where one is (OWN: sin and exp at eight lanes; MVEC at the others).
// This header defines macros only, so the files built for a wider
// instruction set can include it without compiling any shared inline code.
#define VANTOREL_VECTOR_UNARY(X) \
  X(sin, OWN) X(cos, MVEC) X(exp, OWN) X(log, SLEEF) X(tan, MVEC) X(sinh, MVEC) \
  X(cosh, MVEC) X(tanh, MVEC) X(asin, MVEC) X(acos, MVEC) X(atan, MVEC) X(asinh, MVEC) \
  X(acosh, MVEC) X(atanh, MVEC)

// Lanes and block entry points of one instruction set, filled by the file
// built for it. The arrays follow the order of VANTOREL_VECTOR_UNARY.
#define VANTOREL_VECTOR_COUNT_ONE(f, lib) +1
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
