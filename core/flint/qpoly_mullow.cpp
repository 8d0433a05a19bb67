// Truncated products by halves. With a = a0 + x^h·a1, b = b0 + x^h·b1,
//   a·b mod x^n = a0·b0 + x^h·(a0·b1 + a1·b0) + x^(2h)·a1·b1 mod x^n,
// products of half the size; for a series product (both operands as long
// as the order) 2h ≥ n and the last one lies past the order. A square
// needs a0², 2·a0·a1 and a1² only. Each piece is split again until it is
// below the size of one quick call. Known zeros at either end of an operand
// are stripped first, so a Newton correction that starts at x^m costs a
// product of the remaining length only. The numerators are multiplied over
// the product of the denominators and reduced once at the end, as FLINT's
// own product does.
#include "core/flint/qpoly_mullow.hpp"

#include <algorithm>

#include "core/flint/integer.hpp"

#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>

namespace vantorel::flint {
namespace {

// Coefficients between two checks while a vector is reduced.
constexpr slong kSlice = 32;
// Numerators narrower than this are split by length only: each half by
// bits is a product of its own.
constexpr std::uint64_t kBitSplitFrom = 4096;

bool go_on(bool (*keep_going)()) { return keep_going == nullptr || keep_going(); }

std::uint64_t bits_of(const fmpz* v, slong len) {
  const slong b = _fmpz_vec_max_bits(v, len);
  return static_cast<std::uint64_t>(b < 0 ? -b : b);
}

// A zeroed vector, freed on every exit (a refused allocation included).
struct Scratch {
  explicit Scratch(slong n) : v(_fmpz_vec_init(n)), len(n) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { _fmpz_vec_clear(v, len); }
  fmpz* v;
  slong len;
};

// Drops zeros at the top of v[0 … len) and, counting them in `shift`, at
// the bottom.
void trim(const fmpz*& v, slong& len, slong& shift) {
  while (len > 0 && fmpz_is_zero(v + len - 1)) --len;
  while (len > 0 && fmpz_is_zero(v)) ++v, --len, ++shift;
}

class Splitter {
 public:
  Splitter(bool (*keep_going)(), std::uint64_t split_bits) : keep_going_(keep_going), split_bits_(split_bits) {}

  // res[0 … n) += (a·b) mod x^n, for res of length at least n.
  bool add_product(fmpz* res, const fmpz* a, slong la, const fmpz* b, slong lb, slong n) {
    la = std::min(la, n);
    lb = std::min(lb, n);
    slong shift = 0;
    trim(a, la, shift);
    trim(b, lb, shift);
    if (la == 0 || lb == 0 || shift >= n) return true;
    res += shift;
    n = std::min(n - shift, la + lb - 1);
    if (!go_on(keep_going_)) return false;
    const std::uint64_t wa = bits_of(a, la), wb = bits_of(b, lb);
    if (la * wa + lb * wb < split_bits_ || n < 2) {
      Scratch t(n);
      // FLINT wants the longer operand first.
      if (la >= lb) _fmpz_poly_mullow(t.v, a, la, b, lb, n);
      else _fmpz_poly_mullow(t.v, b, lb, a, la, n);
      _fmpz_vec_add(res, res, t.v, n);
      return true;
    }
    // FLINT packs both operands at the width of the product's coefficients,
    // so halving the numerators of a much wider operand halves the product
    // at the cost of two: nearly free, where halving the length costs half
    // again.
    if (std::max(wa, wb) >= kBitSplitFrom && (wa >= 3 * wb || wb >= 3 * wa))
      return wa > wb ? add_by_bits(res, a, la, b, lb, n, wa / 2) : add_by_bits(res, b, lb, a, la, n, wb / 2);
    // Halving the longer operand shortens one operand of every piece.
    const slong h = (std::max(la, lb) + 1) / 2;
    const slong la0 = std::min(la, h), lb0 = std::min(lb, h);
    if (n == la + lb - 1 && la > h && lb > h) return add_karatsuba(res, a, la, b, lb, h);
    return add_product(res, a, la0, b, lb0, n) &&
           (lb <= h || add_product(res + h, a, la0, b + h, lb - h, n - h)) &&
           (la <= h || add_product(res + h, a + h, la - h, b, lb0, n - h)) &&
           (la <= h || lb <= h || 2 * h >= n || add_product(res + 2 * h, a + h, la - h, b + h, lb - h, n - 2 * h));
  }

  // res += a·b mod x^n with a = a_hi·2^k + a_lo, 0 ≤ a_lo < 2^k.
  bool add_by_bits(fmpz* res, const fmpz* a, slong la, const fmpz* b, slong lb, slong n, std::uint64_t k) {
    if (k == 0) k = 1;
    Scratch lo(la), hi(la), t(n);
    for (slong i = 0; i < la; ++i) {
      fmpz_fdiv_r_2exp(lo.v + i, a + i, k);
      fmpz_fdiv_q_2exp(hi.v + i, a + i, k);
    }
    if (!add_product(t.v, hi.v, la, b, lb, n)) return false;
    for (slong i = 0; i < n; ++i) fmpz_mul_2exp(t.v + i, t.v + i, k);
    _fmpz_vec_add(res, res, t.v, n);
    return add_product(res, lo.v, la, b, lb, n);
  }

  // res += a·b in full, both longer than h, by three products of halves:
  // a0·b0, a1·b1 and (a0 + a1)·(b0 + b1).
  bool add_karatsuba(fmpz* res, const fmpz* a, slong la, const fmpz* b, slong lb, slong h) {
    const slong l0 = 2 * h - 1, l1 = la + lb - 2 * h - 1;
    Scratch low(l0), high(l1), sa(h), sb(h), mid(2 * h - 1);
    if (!add_product(low.v, a, h, b, h, l0) || !add_product(high.v, a + h, la - h, b + h, lb - h, l1)) return false;
    _fmpz_vec_set(sa.v, a, h);
    _fmpz_vec_add(sa.v, sa.v, a + h, la - h);
    _fmpz_vec_set(sb.v, b, h);
    _fmpz_vec_add(sb.v, sb.v, b + h, lb - h);
    if (!add_product(mid.v, sa.v, h, sb.v, h, 2 * h - 1)) return false;
    _fmpz_vec_sub(mid.v, mid.v, low.v, l0);
    _fmpz_vec_sub(mid.v, mid.v, high.v, l1);
    _fmpz_vec_add(res, res, low.v, l0);
    // a0·b1 + a1·b0 ends where the product does; the rest of mid is zero.
    _fmpz_vec_add(res + h, res + h, mid.v, std::min(2 * h - 1, la + lb - 1 - h));
    _fmpz_vec_add(res + 2 * h, res + 2 * h, high.v, l1);
    return true;
  }

  // res[0 … n) += a² mod x^n.
  bool add_square(fmpz* res, const fmpz* a, slong la, slong n) {
    la = std::min(la, n);
    slong shift = 0;
    trim(a, la, shift);
    if (la == 0 || 2 * shift >= n) return true;
    res += 2 * shift;
    n = std::min(n - 2 * shift, 2 * la - 1);
    if (!go_on(keep_going_)) return false;
    if (2 * la * bits_of(a, la) < split_bits_ || n < 2) {
      Scratch t(n);
      _fmpz_poly_sqrlow(t.v, a, la, n);
      _fmpz_vec_add(res, res, t.v, n);
      return true;
    }
    const slong h = (la + 1) / 2;
    if (!add_square(res, a, h, n)) return false;
    if (la <= h) return true;
    if (h < n) {
      Scratch cross(n - h);
      if (!add_product(cross.v, a, h, a + h, la - h, n - h)) return false;
      _fmpz_vec_scalar_addmul_si(res + h, cross.v, n - h, 2);
    }
    return 2 * h >= n || add_square(res + 2 * h, a + h, la - h, n - 2 * h);
  }

 private:
  bool (*keep_going_)();
  std::uint64_t split_bits_;
};

// The size of a series operand to order n: length times the bits of the
// largest numerator and of the denominator.
std::uint64_t size_of(const fmpq_poly_struct* p, slong n) {
  const slong len = std::min(p->length, n);
  return len == 0 ? 0 : static_cast<std::uint64_t>(len) * (bits_of(p->coeffs, len) + fmpz_bits(p->den));
}

// out ← num/den, reduced.
bool finish(FmpqPoly& out, fmpz_poly_struct* num, const fmpz_t den, bool (*keep_going)()) {
  _fmpz_poly_normalise(num);
  FmpqPoly r;
  fmpq_poly_fit_length(r.get(), num->length);
  for (slong i = 0; i < num->length; ++i) fmpz_swap(r.get()->coeffs + i, num->coeffs + i);
  _fmpq_poly_set_length(r.get(), num->length);
  fmpz_set(r.get()->den, den);
  if (!canonicalise_checked(r, keep_going)) return false;
  out = std::move(r);
  return true;
}

struct Numerator {
  explicit Numerator(slong n) {
    fmpz_poly_init2(p, n);
    _fmpz_poly_set_length(p, n);
  }
  Numerator(const Numerator&) = delete;
  Numerator& operator=(const Numerator&) = delete;
  ~Numerator() { fmpz_poly_clear(p); }
  fmpz_poly_t p;
};

}  // namespace

bool canonicalise_checked(FmpqPoly& p, bool (*keep_going)()) {
  fmpq_poly_struct* q = p.get();
  const slong len = q->length;
  if (fmpz_is_one(q->den)) return true;
  // Starting from the denominator keeps every gcd as small as it is, and
  // the content is usually 1 after a few coefficients.
  Fmpz g;
  fmpz_set(g.get(), q->den);  // positive, as FLINT keeps it
  for (slong i = 0; i < len && !fmpz_is_one(g.get()); ++i) {
    if (i % kSlice == 0 && !go_on(keep_going)) return false;
    fmpz_gcd(g.get(), g.get(), q->coeffs + i);
  }
  if (fmpz_is_one(g.get())) return true;
  for (slong i = 0; i < len; ++i) {
    if (i % kSlice == 0 && !go_on(keep_going)) return false;
    fmpz_divexact(q->coeffs + i, q->coeffs + i, g.get());
  }
  fmpz_divexact(q->den, q->den, g.get());
  return true;
}

bool mullow_checked(FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b, slong n, bool (*keep_going)(),
                    std::uint64_t split_bits) {
  const fmpq_poly_struct* pa = a.get();
  const fmpq_poly_struct* pb = b.get();
  const slong la = std::min(pa->length, n), lb = std::min(pb->length, n);
  if (n <= 0 || la == 0 || lb == 0) {
    fmpq_poly_zero(out.get());
    return true;
  }
  if (size_of(pa, n) + size_of(pb, n) < split_bits) {
    fmpq_poly_mullow(out.get(), a.get(), b.get(), n);
    return true;
  }
  const slong m = std::min(n, la + lb - 1);
  Numerator num(m);
  Splitter split(keep_going, split_bits);
  const bool done = pa == pb ? split.add_square(num.p->coeffs, pa->coeffs, la, m)
                             : split.add_product(num.p->coeffs, pa->coeffs, la, pb->coeffs, lb, m);
  if (!done) return false;
  Fmpz den;
  fmpz_mul(den.get(), pa->den, pb->den);
  return finish(out, num.p, den.get(), keep_going);
}

bool pow_checked(FmpqPoly& out, const FmpqPoly& a, unsigned long e, slong n, bool (*keep_going)(),
                 std::uint64_t split_bits) {
  const fmpq_poly_struct* pa = a.get();
  const slong la = std::min(pa->length, n);
  if (e <= 1 || n <= 0 || la == 0) {
    fmpq_poly_pow_trunc(out.get(), a.get(), e, n);
    return true;
  }
  // The result has about e times the bits of a per coefficient.
  const double per = static_cast<double>(bits_of(pa->coeffs, la) + fmpz_bits(pa->den));
  const double len = std::min(static_cast<double>(n), static_cast<double>(la) * static_cast<double>(e));
  if (per * static_cast<double>(e) * len < static_cast<double>(split_bits)) {
    fmpq_poly_pow_trunc(out.get(), a.get(), e, n);
    return true;
  }
  // Left to right over the bits of e. Each product is reduced at once: the
  // content of the numerators over den^e would be as large as den^(e−1)
  // and cost a large gcd per coefficient.
  FmpqPoly acc;
  fmpq_poly_set(acc.get(), a.get());
  fmpq_poly_truncate(acc.get(), n);
  int top = 63;
  while (((e >> top) & 1UL) == 0) --top;
  for (int bit = top - 1; bit >= 0; --bit) {
    if (!mullow_checked(acc, acc, acc, n, keep_going, split_bits)) return false;
    if (((e >> bit) & 1UL) != 0 && !mullow_checked(acc, acc, a, n, keep_going, split_bits)) return false;
  }
  out = std::move(acc);
  return true;
}

}  // namespace vantorel::flint
