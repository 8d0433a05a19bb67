// The SSE2 entry points of the vector functions (glibc's _ZGVbN2v_*), the
// fallback on x86-64 processors without AVX2. Like the AVX2 file it includes
// nothing with shared inline code.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "core/runtime/vector_math_list.hpp"

namespace vantorel::runtime::vector_isa {

#define VEC __m128d
#define LANES 2
#define LOAD _mm_loadu_pd
#define STORE _mm_storeu_pd
#define SQRT _mm_sqrt_pd
#define MVEC(f) _ZGVbN2v_##f
#define OWN(f) MVEC(f)  // no own form at this width
#define SLEEF(f) Sleef_##f##d2_u35sse2
#define NAME2(f) _ZGVbN2vv_##f
#define FILL fill_sse2
#include "core/runtime/vector_math_isa.inc"

}  // namespace vantorel::runtime::vector_isa
#endif
