#pragma once
// Owning value wrappers of GMP integers and rationals and MPFR floats.
//
// They copy deeply, move cheaply and clear their GMP/MPFR object when
// destroyed. The raw object is reachable through get() for calls into the
// libraries; the wrappers add only what the core uses everywhere.
#include <gmp.h>
#include <mpfr.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel {

class BigInt {
 public:
  BigInt() noexcept { mpz_init(v_); }
  BigInt(long v) noexcept { mpz_init_set_si(v_, v); }  // NOLINT(implicit)
  static BigInt from_i64(std::int64_t v) noexcept;
  static BigInt from_u64(std::uint64_t v) noexcept;
  // Parses optional sign and digits in the given base (2..36); nullopt when malformed.
  static std::optional<BigInt> parse(std::string_view text, int base = 10);

  BigInt(const BigInt& o) { mpz_init_set(v_, o.v_); }
  // A move takes the limbs and leaves the source empty; mpz_init allocates
  // nothing, so this is a few stores (nodes move several times on the way
  // into the pool).
  BigInt(BigInt&& o) noexcept {
    *v_ = *o.v_;
    mpz_init(o.v_);
  }
  BigInt& operator=(const BigInt& o) { mpz_set(v_, o.v_); return *this; }
  BigInt& operator=(BigInt&& o) noexcept { mpz_swap(v_, o.v_); return *this; }
  ~BigInt() { mpz_clear(v_); }

  mpz_ptr get() noexcept { return v_; }
  mpz_srcptr get() const noexcept { return v_; }

  int sign() const noexcept { return mpz_sgn(v_); }
  bool is_zero() const noexcept { return sign() == 0; }
  bool fits_i64() const noexcept;
  std::int64_t to_i64() const noexcept;  // precondition: fits_i64()
  double to_double() const noexcept;     // rounds to nearest
  std::string to_string(int base = 10) const;

  friend bool operator==(const BigInt& a, const BigInt& b) noexcept {
    return mpz_cmp(a.v_, b.v_) == 0;
  }
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) noexcept {
    return mpz_cmp(a.v_, b.v_) <=> 0;
  }

 private:
  mpz_t v_;
};

class BigRat {
 public:
  BigRat() noexcept { mpq_init(v_); }
  // num/den in lowest terms, sign on the numerator. Precondition: den != 0.
  BigRat(BigInt num, BigInt den);
  // Takes num/den exactly as given, without canonicalising (callers decide).
  static BigRat raw(const BigInt& num, const BigInt& den);

  BigRat(const BigRat& o) { mpq_init(v_); mpq_set(v_, o.v_); }
  BigRat(BigRat&& o) noexcept { mpq_init(v_); mpq_swap(v_, o.v_); }
  BigRat& operator=(const BigRat& o) { mpq_set(v_, o.v_); return *this; }
  BigRat& operator=(BigRat&& o) noexcept { mpq_swap(v_, o.v_); return *this; }
  ~BigRat() { mpq_clear(v_); }

  mpq_ptr get() noexcept { return v_; }
  mpq_srcptr get() const noexcept { return v_; }

  BigInt num() const;
  BigInt den() const;
  bool den_is_one() const noexcept { return mpz_cmp_ui(mpq_denref(v_), 1) == 0; }
  int sign() const noexcept { return mpq_sgn(v_); }
  void canonicalize() { mpq_canonicalize(v_); }
  double to_double() const noexcept;  // rounds to nearest
  std::string to_string(int base = 10) const;  // "n" or "n/d"

  friend bool operator==(const BigRat& a, const BigRat& b) noexcept {
    return mpq_equal(a.v_, b.v_) != 0;
  }
  friend std::strong_ordering operator<=>(const BigRat& a, const BigRat& b) noexcept {
    return mpq_cmp(a.v_, b.v_) <=> 0;
  }

 private:
  mpq_t v_;
};

// Exact rational arithmetic. Division requires a non-zero divisor (GMP
// ends the process on a zero one).
inline BigRat operator+(const BigRat& a, const BigRat& b) {
  BigRat r;
  mpq_add(r.get(), a.get(), b.get());
  return r;
}
inline BigRat operator-(const BigRat& a, const BigRat& b) {
  BigRat r;
  mpq_sub(r.get(), a.get(), b.get());
  return r;
}
inline BigRat operator*(const BigRat& a, const BigRat& b) {
  BigRat r;
  mpq_mul(r.get(), a.get(), b.get());
  return r;
}
inline BigRat operator/(const BigRat& a, const BigRat& b) {
  BigRat r;
  mpq_div(r.get(), a.get(), b.get());
  return r;
}
inline BigRat operator-(const BigRat& a) {
  BigRat r;
  mpq_neg(r.get(), a.get());
  return r;
}

class BigFloat {
 public:
  // Precondition: prec >= MPFR_PREC_MIN (1).
  explicit BigFloat(std::uint32_t prec) : prec_(prec) { mpfr_init2(v_, prec); }
  // The binary64 value rounded to nearest at the given precision.
  static BigFloat from_double(double value, std::uint32_t prec);

  // A move takes the significand and leaves the source owning none: it reads
  // as NaN at its precision, and the first write through get() gives it a
  // fresh significand. Balls and Taylor coefficients move often on hot
  // paths, so a move must not allocate.
  BigFloat(const BigFloat& o) : prec_(o.prec_) {
    if (o.is_hollow()) {
      make_hollow();
      return;
    }
    mpfr_init2(v_, prec_);
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  BigFloat(BigFloat&& o) noexcept : prec_(o.prec_) {
    *v_ = *o.v_;
    o.make_hollow();
  }
  BigFloat& operator=(const BigFloat& o);
  BigFloat& operator=(BigFloat&& o) noexcept {
    mpfr_swap(v_, o.v_);  // swaps the fields only, a hollow side included
    std::swap(prec_, o.prec_);
    return *this;
  }
  ~BigFloat() {
    if (!is_hollow()) mpfr_clear(v_);
  }

  mpfr_ptr get() {
    if (is_hollow()) mpfr_init2(v_, prec_);
    return v_;
  }
  // A moved-from float is a NaN here, which MPFR reads without its significand.
  mpfr_srcptr get() const noexcept { return v_; }
  std::uint32_t prec() const noexcept { return prec_; }

  bool is_nan() const noexcept { return mpfr_nan_p(v_) != 0; }
  bool is_zero() const noexcept { return mpfr_zero_p(v_) != 0; }
  double to_double() const noexcept { return mpfr_get_d(v_, MPFR_RNDN); }
  // Decimal digits as the plain-text display writes them.
  std::string to_display_string() const;
  // Exact base-16 text (used for hashing and debug output).
  std::string to_hex_string() const;

 private:
  bool is_hollow() const noexcept { return mpfr_custom_get_significand(v_) == nullptr; }
  // NaN without a significand; MPFR's custom interface sets the fields
  // without touching the allocator or the exception flags.
  void make_hollow() noexcept {
    mpfr_custom_init_set(v_, MPFR_NAN_KIND, 0, prec_, nullptr);
  }

  mpfr_t v_;
  std::uint32_t prec_;
};

}  // namespace vantorel
