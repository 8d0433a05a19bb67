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

// glibc's sine, for the lanes the fast form below does not cover.
extern "C" __m512d _ZGVeN8v_sin(__m512d);

namespace {

// Out of line, so the common path keeps no spills for the library call.
[[gnu::noinline, gnu::cold]] __m512d sin_far(__m512d x, __m512d fast, __mmask8 near) {
  return _mm512_mask_blend_pd(near, _ZGVeN8v_sin(x), fast);
}

}  // namespace

// sin over eight lanes, within 2 ulp, and faster than the libraries' AVX-512
// forms. With a = |x| < 2^20: n = round(a/π) and r = a - nπ, π in three
// parts (the first product is exact with the fused multiply-add, since r is
// a multiple of ulp(π) or a is below 2); then sin x = ±sin r with the sign of
// x and the parity of n, and sin r = r + r^3·P(r^2) on |r| <= π/2, P the
// Chebyshev fit of degree 7 (0.33 ulp), mostly in Estrin's form, whose
// chain of dependent operations is half of Horner's. Working on |x| keeps
// sin(-0) = -0. Lanes beyond 2^20, infinite or NaN take glibc's value.
// Inlined into the block loop (hidden, so nothing can interpose it), where
// the processor overlaps the groups.
extern "C" [[gnu::visibility("hidden"), gnu::always_inline]] __m512d vantorel_sin_avx512(__m512d x) {
  // Integer bit operations: the floating-point ones need AVX-512DQ.
  const __m512i sign = _mm512_set1_epi64(static_cast<long long>(1ULL << 63));
  const __m512i xi = _mm512_castpd_si512(x);
  const __m512d a = _mm512_castsi512_pd(_mm512_andnot_si512(sign, xi));
  const __m512d shifter = _mm512_set1_pd(6755399441055744.0);  // 1.5·2^52: rounds to an integer
  const __m512d t = _mm512_fmadd_pd(a, _mm512_set1_pd(0.3183098861837907), shifter);
  const __m512d n = _mm512_sub_pd(t, shifter);
  __m512d r = _mm512_fnmadd_pd(n, _mm512_set1_pd(3.141592653589793), a);
  r = _mm512_fnmadd_pd(n, _mm512_set1_pd(1.2246467991473532e-16), r);
  r = _mm512_fnmadd_pd(n, _mm512_set1_pd(-2.9947698097183397e-33), r);
  const __m512d u = _mm512_mul_pd(r, r);
  // P = c0 + u·Q: Q (c1 … c7) in Estrin's form, whose rounding reaches P
  // scaled down by u·Q/P <= 0.11, and c0 added last as in Horner's.
  const __m512d u2 = _mm512_mul_pd(u, u);
  const __m512d u4 = _mm512_mul_pd(u2, u2);
  const auto pair = [u](double hi, double lo) {
    return _mm512_fmadd_pd(_mm512_set1_pd(hi), u, _mm512_set1_pd(lo));
  };
  const __m512d q01 = pair(-0.00019841269841254966, 0.008333333333333316);
  const __m512d q23 = pair(-2.505210761669045e-08, 2.7557319219160833e-06);
  const __m512d q45 = pair(-7.643969663988074e-13, 1.6058977292642743e-10);
  const __m512d q03 = _mm512_fmadd_pd(q23, u2, q01);
  const __m512d q46 = _mm512_fmadd_pd(_mm512_set1_pd(2.7314368769379893e-15), u2, q45);
  const __m512d q = _mm512_fmadd_pd(q46, u4, q03);
  const __m512d p = _mm512_fmadd_pd(q, u, _mm512_set1_pd(-0.16666666666666666));
  const __m512d s = _mm512_fmadd_pd(_mm512_mul_pd(r, u), p, r);
  // The parity of n is the low bit of t; with the sign bit of x it flips s.
  const __m512i odd = _mm512_slli_epi64(_mm512_castpd_si512(t), 63);
  const __m512i flip = _mm512_xor_si512(odd, _mm512_and_si512(xi, sign));
  const __m512d fast = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(s), flip));
  // A NaN compares false (ordered, non-signalling). Each lane keeps its own
  // route, so a value never depends on the other points of its group.
  const __mmask8 near = _mm512_cmp_pd_mask(a, _mm512_set1_pd(1048576.0), _CMP_LT_OQ);
  if (near == 0xFF) [[likely]] return fast;
  return sin_far(x, fast, near);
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
