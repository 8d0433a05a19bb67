// The AVX-512 entry points of the vector functions (glibc's _ZGVeN8v_*),
// eight doubles per call. Built with -mavx512f and, like the AVX2 file,
// including nothing with shared inline code; called only after the
// processor was found to have AVX-512F.
#if defined(__x86_64__)
#include <immintrin.h>

#include "core/runtime/vector_math_list.hpp"

namespace vantorel::runtime::vector_isa {

// exp over eight lanes, within 2 ulp, and faster than the libraries'
// AVX-512 forms. x = (16k + j)·ln2/16 + r with |r| <= ln2/32, so
// e^x = 2^k · 2^(j/16) · e^r: the sixteen powers 2^(j/16) come from one
// two-register permute, e^r - 1 from its Taylor polynomial to r^7 (the next
// term is below 2^-60 of the value), and 2^k from the scale instruction,
// which rounds an overflowing or subnormal result once. Arguments are
// clamped to [-746, 710] first (beyond, the result is 0 or +inf all the
// same), with NaN passed through the clamps and every step after them.
extern "C" __m512d vantorel_exp_avx512(__m512d x) {
  const __m512d lo_t = _mm512_setr_pd(1.0, 1.0442737824274138, 1.0905077326652577, 1.1387886347566916,
                                      1.189207115002721, 1.241857812073484, 1.2968395546510096,
                                      1.3542555469368927);
  const __m512d hi_t = _mm512_setr_pd(1.4142135623730951, 1.4768261459394993, 1.5422108254079407,
                                      1.6104903319492543, 1.681792830507429, 1.7562521603732995,
                                      1.8340080864093424, 1.9152065613971474);
  const __m512d shifter = _mm512_set1_pd(6755399441055744.0);  // 1.5·2^52: rounds to an integer
  // max and min return their second operand when one is NaN.
  const __m512d xc = _mm512_min_pd(_mm512_set1_pd(710.0), _mm512_max_pd(_mm512_set1_pd(-746.0), x));
  // n = round(16x/ln2), also in the low bits of t.
  const __m512d t = _mm512_fmadd_pd(xc, _mm512_set1_pd(23.083120654223414), shifter);
  const __m512d n = _mm512_sub_pd(t, shifter);
  __m512d r = _mm512_fnmadd_pd(n, _mm512_set1_pd(0.04332169878499658), xc);
  r = _mm512_fnmadd_pd(n, _mm512_set1_pd(1.4494042586539372e-18), r);
  __m512d q = _mm512_set1_pd(0.0001984126984126984);
  q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(0.001388888888888889));
  q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(0.008333333333333333));
  q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(0.041666666666666664));
  q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(0.16666666666666666));
  q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(0.5));
  q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(1.0));
  const __m512d p = _mm512_mul_pd(q, r);  // e^r - 1
  // The permute reads the low four bits of each index: j.
  const __m512d tj = _mm512_permutex2var_pd(lo_t, _mm512_castpd_si512(t), hi_t);
  const __m512d y = _mm512_fmadd_pd(tj, p, tj);
  // y · 2^floor(n/16).
  return _mm512_scalef_pd(y, _mm512_mul_pd(n, _mm512_set1_pd(0.0625)));
}

#define VEC __m512d
#define LANES 8
#define LOAD _mm512_loadu_pd
#define STORE _mm512_storeu_pd
#define SQRT _mm512_sqrt_pd
#define MVEC(f) _ZGVeN8v_##f
#define SLEEF(f) Sleef_##f##d8_u35avx512f
#define OWN(f) vantorel_##f##_avx512
#define NAME2(f) _ZGVeN8vv_##f
#define FILL fill_avx512
#include "core/runtime/vector_math_isa.inc"

}  // namespace vantorel::runtime::vector_isa
#endif
