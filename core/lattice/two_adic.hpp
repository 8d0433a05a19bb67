#pragma once
// Integers modulo 2^(64·w) in w little-endian 64-bit limbs, w at most
// kMaxLimbs: the ring arithmetic (the low half of a product, a difference),
// a shift, the inverse of an odd number, and the passage to and from GMP in
// two's complement. An exact integer quotient t / d is (t / 2^v)·o⁻¹ for
// d = 2^v·o with o odd, and it is right modulo 2^(64·w − v): an integer
// known to lie below 2^(p−1) in magnitude is recovered from its residue
// modulo 2^p by reading bit p − 1 as the sign. The integral LLL computes its
// Gram–Schmidt data this way, without GMP's size bookkeeping.
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vantorel::lll::two_adic {

using Limb = std::uint64_t;
inline constexpr int kMaxLimbs = 16;

// out = a·b mod 2^(64·W); out is neither a nor b.
template <int W>
inline void mul_low_fixed(const Limb* a, const Limb* b, Limb* out) {
  for (int i = 0; i < W; ++i) out[i] = 0;
  for (int i = 0; i < W; ++i) {
    unsigned __int128 carry = 0;
    for (int j = 0; i + j < W; ++j) {
      const unsigned __int128 t = static_cast<unsigned __int128>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<Limb>(t);
      carry = t >> 64;
    }
  }
}

// The same for a width known only at run time (1 ≤ w ≤ kMaxLimbs), each
// width with its loops unrolled.
inline void mul_low(const Limb* a, const Limb* b, Limb* out, int w) {
  using Fn = void (*)(const Limb*, const Limb*, Limb*);
  static constexpr Fn table[] = {mul_low_fixed<1>,  mul_low_fixed<2>,  mul_low_fixed<3>,  mul_low_fixed<4>,
                                 mul_low_fixed<5>,  mul_low_fixed<6>,  mul_low_fixed<7>,  mul_low_fixed<8>,
                                 mul_low_fixed<9>,  mul_low_fixed<10>, mul_low_fixed<11>, mul_low_fixed<12>,
                                 mul_low_fixed<13>, mul_low_fixed<14>, mul_low_fixed<15>, mul_low_fixed<16>};
  static_assert(std::size(table) == kMaxLimbs);
  table[w - 1](a, b, out);
}

// out = a − b mod 2^(64·w); out may be a or b.
inline void sub(const Limb* a, const Limb* b, Limb* out, int w) {
  unsigned borrow = 0;
  for (int i = 0; i < w; ++i) {
    const Limb x = a[i], y = b[i];
    const Limb r = x - y - borrow;
    borrow = (x < y) || (x - y < static_cast<Limb>(borrow)) ? 1U : 0U;
    out[i] = r;
  }
}

// a = a >> bits (bits < 64·w), zeros shifted in at the top.
inline void shift_right(Limb* a, int bits, int w) {
  const int limbs = bits / 64, rest = bits % 64;
  for (int i = 0; i < w; ++i) {
    const int from = i + limbs;
    Limb lo = from < w ? a[from] : 0;
    if (rest) {
      const Limb hi = from + 1 < w ? a[from + 1] : 0;
      lo = (lo >> rest) | (hi << (64 - rest));
    }
    a[i] = lo;
  }
}

// The residue of v, sign extended over w limbs.
inline void set_i128(Limb* out, __int128 v, int w) {
  out[0] = static_cast<Limb>(v);
  if (w > 1) out[1] = static_cast<Limb>(static_cast<unsigned __int128>(v) >> 64);
  const Limb fill = v < 0 ? ~Limb{0} : 0;
  for (int i = 2; i < w; ++i) out[i] = fill;
}

// The residue modulo 2^p (0 < p ≤ 64·w) read as the integer in
// [−2^(p−1), 2^(p−1)), written back over all w limbs in two's complement.
inline void sign_extend(Limb* a, int p, int w) {
  const int top = (p - 1) / 64, bit = (p - 1) % 64;
  const bool negative = (a[top] >> bit) & 1;
  if (bit < 63) {
    const Limb high_mask = ~Limb{0} << (bit + 1);
    a[top] = negative ? a[top] | high_mask : a[top] & ~high_mask;
  }
  const Limb fill = negative ? ~Limb{0} : 0;
  for (int i = top + 1; i < w; ++i) a[i] = fill;
}

inline bool is_negative(const Limb* a, int w) { return a[w - 1] >> 63; }

// mag = |a| over w limbs; true when a is negative.
inline bool magnitude(const Limb* a, Limb* mag, int w) {
  const bool negative = is_negative(a, w);
  unsigned __int128 carry = 1;
  for (int i = 0; i < w; ++i) {
    if (negative) {
      carry += ~a[i];
      mag[i] = static_cast<Limb>(carry);
      carry >>= 64;
    } else {
      mag[i] = a[i];
    }
  }
  return negative;
}

inline bool is_zero(const Limb* a, int w) {
  for (int i = 0; i < w; ++i)
    if (a[i]) return false;
  return true;
}

// 2|a| > b for a signed a and a nonnegative b, both exact over w limbs:
// |a| > ⌊b/2⌋.
inline bool twice_exceeds(const Limb* a, const Limb* b, int w) {
  Limb mag[kMaxLimbs], half[kMaxLimbs];
  magnitude(a, mag, w);
  for (int i = 0; i < w; ++i) half[i] = b[i];
  shift_right(half, 1, w);
  for (int i = w; i-- > 0;)
    if (mag[i] != half[i]) return mag[i] > half[i];
  return false;
}

// The number of trailing zero bits of a nonzero a.
inline int trailing_zeros(const Limb* a, int w) {
  for (int i = 0; i < w; ++i)
    if (a[i]) return 64 * i + __builtin_ctzll(a[i]);
  return 64 * w;
}

// out = o⁻¹ mod 2^(64·w) for an odd o: Newton's step x ← x·(2 − o·x)
// doubles the bits that are right, from o itself, right to 3 bits.
inline void odd_inverse(const Limb* o, Limb* out, int w) {
  Limb x = o[0];
  for (int step = 0; step < 5; ++step) x *= 2 - o[0] * x;
  for (int i = 0; i < w; ++i) out[i] = 0;
  out[0] = x;
  Limb e[kMaxLimbs], next[kMaxLimbs];
  for (int right = 1; right < w;) {
    right = right * 2 < w ? right * 2 : w;  // the limbs right after this step
    mul_low(o, out, e, right);
    // e = 2 − o·x
    for (int i = 0; i < right; ++i) e[i] = ~e[i];
    unsigned __int128 carry = 3;  // −y = ~y + 1, and + 2
    for (int i = 0; i < right; ++i) {
      carry += e[i];
      e[i] = static_cast<Limb>(carry);
      carry >>= 64;
    }
    mul_low(out, e, next, right);
    for (int i = 0; i < right; ++i) out[i] = next[i];
  }
}

// One step of a fraction-free elimination at width W: u ← (d·u − x·y) / e
// for e = 2^twos·o with o odd and inv = o⁻¹ (e = 1 without `divide`). The
// quotient is exact over the integers, so it is right modulo
// 2^(64·W − twos); the caller's bound on it below 2^(64·W − twos − 1)
// makes u that integer, in two's complement over W limbs.
template <int W>
inline void fraction_free_step_fixed(const Limb* d, Limb* u, const Limb* x, const Limb* y, bool divide, int twos,
                                     const Limb* inv) {
  Limb t[W], a[W];
  mul_low_fixed<W>(d, u, t);
  mul_low_fixed<W>(x, y, a);
  sub(t, a, t, W);
  if (!divide) {
    for (int c = 0; c < W; ++c) u[c] = t[c];
    return;
  }
  shift_right(t, twos, W);
  mul_low_fixed<W>(t, inv, u);
  sign_extend(u, 64 * W - twos, W);
}

inline void fraction_free_step(const Limb* d, Limb* u, const Limb* x, const Limb* y, bool divide, int twos,
                               const Limb* inv, int w) {
  using Fn = void (*)(const Limb*, Limb*, const Limb*, const Limb*, bool, int, const Limb*);
  static constexpr Fn table[] = {
      fraction_free_step_fixed<1>,  fraction_free_step_fixed<2>,  fraction_free_step_fixed<3>,
      fraction_free_step_fixed<4>,  fraction_free_step_fixed<5>,  fraction_free_step_fixed<6>,
      fraction_free_step_fixed<7>,  fraction_free_step_fixed<8>,  fraction_free_step_fixed<9>,
      fraction_free_step_fixed<10>, fraction_free_step_fixed<11>, fraction_free_step_fixed<12>,
      fraction_free_step_fixed<13>, fraction_free_step_fixed<14>, fraction_free_step_fixed<15>,
      fraction_free_step_fixed<16>};
  static_assert(std::size(table) == kMaxLimbs);
  table[w - 1](d, u, x, y, divide, twos, inv);
}

// The exact integer in two's complement over w limbs, into z.
inline void to_mpz(mpz_ptr z, const Limb* a, int w) {
  Limb mag[kMaxLimbs];
  const bool negative = magnitude(a, mag, w);
  int size = 0;
  for (int i = 0; i < w; ++i)
    if (mag[i]) size = i + 1;
  static_assert(sizeof(mp_limb_t) == sizeof(Limb));
  mp_limb_t* out = mpz_limbs_write(z, size > 0 ? size : 1);
  for (int i = 0; i < size; ++i) out[i] = mag[i];
  mpz_limbs_finish(z, negative ? -size : size);
}

// z in two's complement over w limbs; false when |z| ≥ 2^(64·w − 1).
inline bool from_mpz(mpz_srcptr z, Limb* a, int w) {
  const std::size_t size = mpz_size(z);
  if (size > static_cast<std::size_t>(w)) return false;
  for (int i = 0; i < w; ++i) a[i] = i < static_cast<int>(size) ? mpz_getlimbn(z, i) : 0;
  if (is_negative(a, w)) return false;  // the top bit is needed for the sign
  if (mpz_sgn(z) < 0) {
    unsigned __int128 carry = 1;
    for (int i = 0; i < w; ++i) {
      carry += ~a[i];
      a[i] = static_cast<Limb>(carry);
      carry >>= 64;
    }
  }
  return true;
}

}  // namespace vantorel::lll::two_adic
