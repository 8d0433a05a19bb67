// The AVX2 entry points of the vector functions (glibc's _ZGVdN4v_*). This
// file is built with -mavx2 and includes no header with inline code that
// other files also compile: an AVX2 copy of such code could otherwise be the
// one the linker keeps, and run on a processor without AVX2.
#if defined(__x86_64__)
#include <immintrin.h>

#include "core/runtime/vector_math_list.hpp"

namespace vantorel::runtime::vector_isa {

#define VEC __m256d
#define LANES 4
#define LOAD _mm256_loadu_pd
#define STORE _mm256_storeu_pd
#define SQRT _mm256_sqrt_pd
#define MVEC(f) _ZGVdN4v_##f
#define OWN(f) MVEC(f)  // no own form at this width
#define SLEEF(f) Sleef_##f##d4_u35avx2
#define NAME2(f) _ZGVdN4vv_##f
#define FILL fill_avx2
#include "core/runtime/vector_math_isa.inc"

}  // namespace vantorel::runtime::vector_isa
#endif
