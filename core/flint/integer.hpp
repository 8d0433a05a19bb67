#pragma once
// FLINT integers: an owning wrapper, the crossings to and from BigInt, their
// decimal text, and the decimal parser of the number-theory entry points.
//
// FLINT's headers define the macros `ulong` and `slong`; every header of this
// folder passes them on.
#include <flint/fmpz.h>

#include <cstdint>
#include <expected>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::flint {

// Owns one fmpz; copies deeply, moves cheaply, clears itself when dropped.
class Fmpz {
 public:
  Fmpz() noexcept { fmpz_init(v_); }
  explicit Fmpz(long v) noexcept { fmpz_init_set_si(v_, v); }
  Fmpz(const Fmpz& o) { fmpz_init_set(v_, o.v_); }
  Fmpz(Fmpz&& o) noexcept { fmpz_init(v_); fmpz_swap(v_, o.v_); }
  Fmpz& operator=(const Fmpz& o) { fmpz_set(v_, o.v_); return *this; }
  Fmpz& operator=(Fmpz&& o) noexcept { fmpz_swap(v_, o.v_); return *this; }
  ~Fmpz() { fmpz_clear(v_); }

  fmpz* get() noexcept { return v_; }
  const fmpz* get() const noexcept { return v_; }
  int sign() const noexcept { return fmpz_sgn(v_); }
  friend bool operator==(const Fmpz& a, const Fmpz& b) noexcept { return fmpz_equal(a.v_, b.v_); }

 private:
  fmpz_t v_;
};

// d += a·b, d −= a·b and d *= a, with the word-sized case inline: the inner
// loops of the exact reductions run almost only on small values, where the
// library calls cost several times the arithmetic. A value counts as small
// as FLINT stores it (|v| ≤ COEFF_MAX); everything else goes to FLINT.
inline void addmul(fmpz* d, const fmpz* a, const fmpz* b) noexcept {
  slong p, r;
  if (!COEFF_IS_MPZ(*d) && !COEFF_IS_MPZ(*a) && !COEFF_IS_MPZ(*b) && !__builtin_mul_overflow(*a, *b, &p) &&
      !__builtin_add_overflow(*d, p, &r) && r >= COEFF_MIN && r <= COEFF_MAX) {
    *d = r;
    return;
  }
  fmpz_addmul(d, a, b);
}
inline void submul(fmpz* d, const fmpz* a, const fmpz* b) noexcept {
  slong p, r;
  if (!COEFF_IS_MPZ(*d) && !COEFF_IS_MPZ(*a) && !COEFF_IS_MPZ(*b) && !__builtin_mul_overflow(*a, *b, &p) &&
      !__builtin_sub_overflow(*d, p, &r) && r >= COEFF_MIN && r <= COEFF_MAX) {
    *d = r;
    return;
  }
  fmpz_submul(d, a, b);
}
inline void mul_in_place(fmpz* d, const fmpz* a) noexcept {
  slong r;
  if (!COEFF_IS_MPZ(*d) && !COEFF_IS_MPZ(*a) && !__builtin_mul_overflow(*d, *a, &r) && r >= COEFF_MIN &&
      r <= COEFF_MAX) {
    *d = r;
    return;
  }
  fmpz_mul(d, d, a);
}

// d = gcd(a, b) (non-negative) and d = a / b for b dividing a, the same way.
inline void gcd(fmpz* d, const fmpz* a, const fmpz* b) noexcept {
  if (!COEFF_IS_MPZ(*a) && !COEFF_IS_MPZ(*b)) {
    const ulong x = *a < 0 ? -static_cast<ulong>(*a) : static_cast<ulong>(*a);
    const ulong y = *b < 0 ? -static_cast<ulong>(*b) : static_cast<ulong>(*b);
    fmpz_set_ui(d, std::gcd(x, y));
    return;
  }
  fmpz_gcd(d, a, b);
}
inline void divexact(fmpz* d, const fmpz* a, const fmpz* b) noexcept {
  if (!COEFF_IS_MPZ(*a) && !COEFF_IS_MPZ(*b) && !COEFF_IS_MPZ(*d)) {
    *d = *a / *b;  // |a / b| ≤ |a| ≤ COEFF_MAX: stays small
    return;
  }
  fmpz_divexact(d, a, b);
}

// The FLINT integer of the same value.
Fmpz fmpz_from_integer(const BigInt& value);
// The BigInt of the same value.
BigInt integer_from_fmpz(const fmpz* value);
inline BigInt integer_from_fmpz(const Fmpz& value) { return integer_from_fmpz(value.get()); }

// A read-only GMP integer of the same value as a FLINT one, made without
// allocating: a word-sized value is viewed through a limb kept here, a
// larger one is FLINT's own GMP integer. Valid while both live.
class MpzView {
 public:
  explicit MpzView(const fmpz* x) noexcept {
    if (COEFF_IS_MPZ(*x)) p_ = COEFF_TO_PTR(*x);
    else set_word(*x);
  }
  MpzView(const MpzView&) = delete;
  MpzView& operator=(const MpzView&) = delete;
  mpz_srcptr get() const noexcept { return p_; }

 private:
  // What mpz_roinit_n makes of one limb, without the call.
  void set_word(slong v) noexcept {
    limb_ = v < 0 ? -static_cast<mp_limb_t>(v) : static_cast<mp_limb_t>(v);
    small_._mp_alloc = 0;
    small_._mp_size = v < 0 ? -1 : v > 0 ? 1 : 0;
    small_._mp_d = &limb_;
    p_ = &small_;
  }
  mp_limb_t limb_ = 0;
  __mpz_struct small_{};
  mpz_srcptr p_;
};

// Appends the decimal text of `value` ("<err>" if FLINT yields nothing).
void fmpz_to_string(const fmpz* value, std::string& out);
std::string fmpz_decimal(const fmpz* value);
inline std::string fmpz_decimal(const Fmpz& value) { return fmpz_decimal(value.get()); }

// The prime factorisation of a non-zero n: its sign and each prime with its
// exponent, primes increasing.
struct IntegerFactors {
  int sign = 1;
  std::vector<std::pair<Fmpz, std::uint64_t>> factors;
};
IntegerFactors factor_integer(const Fmpz& n);

// The refusal of parse_decimal_integer.
struct InvalidDecimal {
  static constexpr std::string_view kMessage = "invalid decimal integer string";
  std::string_view message() const { return kMessage; }
};

// Reads an optional sign and decimal digits. Unicode white space around the
// text is trimmed; ASCII white space is skipped anywhere, and underscores
// after the first digit. Anything else, a second sign or no digit refuses.
std::expected<BigInt, InvalidDecimal> parse_decimal_integer(std::string_view text);

}  // namespace vantorel::flint
