// The AVX-512 entry points of the vector functions (glibc's _ZGVeN8v_*),
// eight doubles per call. Built with -mavx512f and, like the AVX2 file,
// including nothing with shared inline code; called only after the
// processor was found to have AVX-512F.
#if defined(__x86_64__)
#include <immintrin.h>

#include "core/runtime/vector_math_list.hpp"

namespace vantorel::runtime::vector_isa {

#define VEC __m512d
#define LANES 8
#define LOAD _mm512_loadu_pd
#define STORE _mm512_storeu_pd
#define SQRT _mm512_sqrt_pd
#define MVEC(f) _ZGVeN8v_##f
#define SLEEF(f) Sleef_##f##d8_u35avx512f
#define NAME2(f) _ZGVeN8vv_##f
#define FILL fill_avx512
#include "core/runtime/vector_math_isa.inc"

}  // namespace vantorel::runtime::vector_isa
#endif
