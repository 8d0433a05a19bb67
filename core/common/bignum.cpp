/*
 * Converts GMP integers, GMP rationals and MPFR floats to and from machine numbers and text.
 * Conversions to double share one helper that lets MPFR do the rounding, and a rational prints
 * through its integer parts. Float text starts from the digit string and exponent MPFR returns;
 * the decimal form then passes through place_point, while the hex form appends the exponent as it
 * is. Float assignment also has to handle values that own no significand after a move.
 */
#include "core/common/bignum.hpp"

#include <cmath>
#include <memory>

#include "core/common/float_text.hpp"

namespace vantorel {

BigInt BigInt::from_i64(std::int64_t v) noexcept {
  BigInt r;
  if (v >= 0) return from_u64(static_cast<std::uint64_t>(v));
  // Negate in unsigned arithmetic so INT64_MIN is handled.
  r = from_u64(~static_cast<std::uint64_t>(v) + 1);
  mpz_neg(r.v_, r.v_);
  return r;
}

BigInt BigInt::from_u64(std::uint64_t v) noexcept {
  BigInt r;
  // One native-endian 64-bit word is imported whole, so the result does not depend on the width of
  // long.
  mpz_import(r.v_, 1, 1, sizeof v, 0, 0, &v);
  return r;
}

std::optional<BigInt> BigInt::parse(std::string_view text, int base) {
  if (base < 2 || base > 36 || text.empty()) return std::nullopt;
  std::string s(text);
  std::size_t digits_from = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (digits_from == s.size()) return std::nullopt;
  // mpz_set_str skips white space and accepts a sign only as '-': be strict.
  for (std::size_t i = digits_from; i < s.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) return std::nullopt;
  }
  if (s[0] == '+') s.erase(0, 1);
  BigInt r;
  if (mpz_set_str(r.v_, s.c_str(), base) != 0) return std::nullopt;
  return r;
}

bool BigInt::fits_i64() const noexcept {
  if (mpz_sizeinbase(v_, 2) <= 63) return true;
  // Only -2^63 has 64 bits and still fits.
  if (mpz_sgn(v_) >= 0) return false;
  // Exactly 64 bits with the lowest set bit at index 63 means the magnitude is 2^63. For -(2^63 +
  // 1) the scan gives 0, so it is rejected.
  return mpz_scan1(v_, 0) == 63 && mpz_sizeinbase(v_, 2) == 64;
}

std::int64_t BigInt::to_i64() const noexcept {
  std::uint64_t mag = 0;
  std::size_t count = 0;
  // The export writes the magnitude without its sign, and fits_i64() guarantees that it fills at
  // most this one word. Zero writes no word, hence the count test.
  mpz_export(&mag, &count, -1, sizeof mag, 0, 0, v_);
  if (count == 0) return 0;
  return mpz_sgn(v_) < 0 ? static_cast<std::int64_t>(~mag + 1) : static_cast<std::int64_t>(mag);
}

namespace {

// The nearest double of the value `set` stores in an MPFR number: mpz_get_d
// and mpq_get_d truncate, MPFR rounds correctly to nearest.
template <class Set>
double nearest_double(Set set) noexcept {
  mpfr_t t;
  // 53 bits is the significand width of a double, so `set` does the rounding and mpfr_get_d has
  // nothing left to round in the normal range.
  mpfr_init2(t, 53);
  set(t);
  const double d = mpfr_get_d(t, MPFR_RNDN);
  mpfr_clear(t);
  return d;
}

}  // namespace

double BigInt::to_double() const noexcept {
  return nearest_double([&](mpfr_t t) { mpfr_set_z(t, v_, MPFR_RNDN); });
}

std::string BigInt::to_string(int base) const {
  // The two extra bytes hold a minus sign and the terminator. mpz_sizeinbase may overestimate by
  // one digit, so the string is cut to its real length afterwards.
  std::string s(mpz_sizeinbase(v_, base) + 2, '\0');
  mpz_get_str(s.data(), base, v_);
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

BigRat::BigRat(BigInt num, BigInt den) {
  mpq_init(v_);
  mpz_swap(mpq_numref(v_), num.get());
  mpz_swap(mpq_denref(v_), den.get());
  // Reduces the fraction and moves the sign up: 6/-4 becomes -3/2. GMP's rational functions,
  // equality included, expect this form.
  mpq_canonicalize(v_);
}

BigRat BigRat::raw(const BigInt& num, const BigInt& den) {
  BigRat r;
  mpz_set(mpq_numref(r.v_), num.get());
  mpz_set(mpq_denref(r.v_), den.get());
  return r;
}

BigInt BigRat::num() const {
  BigInt r;
  mpz_set(r.get(), mpq_numref(v_));
  return r;
}

BigInt BigRat::den() const {
  BigInt r;
  mpz_set(r.get(), mpq_denref(v_));
  return r;
}

double BigRat::to_double() const noexcept {
  return nearest_double([&](mpfr_t t) { mpfr_set_q(t, v_, MPFR_RNDN); });
}

std::string BigRat::to_string(int base) const {
  std::string s = num().to_string(base);
  if (!den_is_one()) {
    s += '/';
    s += den().to_string(base);
  }
  return s;
}

BigFloat BigFloat::from_double(double value, std::uint32_t prec) {
  BigFloat f(prec);
  mpfr_set_d(f.v_, value, MPFR_RNDN);
  return f;
}

BigFloat& BigFloat::operator=(const BigFloat& o) {
  // Without this test, mpfr_set_prec below would discard the value before it is copied.
  if (this == &o) return *this;
  if (o.is_hollow()) {
    if (!is_hollow()) mpfr_clear(v_);
    prec_ = o.prec_;
    make_hollow();
    return *this;
  }
  if (is_hollow()) {
    // A hollow target has no significand to resize, so it needs a fresh init.
    mpfr_init2(v_, o.prec_);
  } else {
    mpfr_set_prec(v_, o.prec_);
  }
  prec_ = o.prec_;
  mpfr_set(v_, o.v_, MPFR_RNDN);
  return *this;
}

namespace {
struct MpfrStr {
  char* p;
  ~MpfrStr() { if (p) mpfr_free_str(p); }
};
}  // namespace

std::string BigFloat::to_display_string() const {
  if (mpfr_nan_p(v_)) return "NaN";
  if (mpfr_inf_p(v_)) return mpfr_signbit(v_) ? "-inf" : "inf";
  if (mpfr_zero_p(v_)) return mpfr_signbit(v_) ? "-0" : "0";
  mpfr_exp_t e = 0;
  // n = 0: MPFR's default digit count for this precision, 1 + ceil(p·log10 2).
  MpfrStr s{mpfr_get_str(nullptr, &e, 10, 0, v_, MPFR_RNDN)};
  return place_point(s.p, e, 'e');
}

// The value is 0.digits times 10^e. With digits "1250", e = 2 gives "12.50", e = 4 gives "1250",
// and e = -1 gives "1.250e-2" when the mark is 'e'.
std::string place_point(std::string digits, mpfr_exp_t e, char exponent_mark) {
  std::string out;
  if (!digits.empty() && digits[0] == '-') {
    out += '-';
    digits.erase(0, 1);
  }
  const auto m = static_cast<mpfr_exp_t>(digits.size());
  if (e >= 1 && e < m) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    out += '.';
    out.append(digits, static_cast<std::size_t>(e), std::string::npos);
  } else if (e == m) {
    out += digits;
  } else {
    out += digits[0];
    out += '.';
    out.append(digits, 1, std::string::npos);
    out += exponent_mark;
    out += std::to_string(static_cast<long long>(e) - 1);
  }
  return out;
}

std::string BigFloat::to_hex_string() const {
  if (mpfr_nan_p(v_)) return "nan";
  if (mpfr_inf_p(v_)) return mpfr_signbit(v_) ? "-inf" : "inf";
  // One text for both zeros (the pool hash adds the sign bit itself).
  if (mpfr_zero_p(v_)) return "0";
  mpfr_exp_t e = 0;
  // In base 16 a digit count of 0 yields enough digits to be exact. The exponent after '@' counts
  // hex digits, so the value 1 ends in "@1".
  MpfrStr s{mpfr_get_str(nullptr, &e, 16, 0, v_, MPFR_RNDN)};
  std::string out(s.p);
  out += '@';
  out += std::to_string(static_cast<long long>(e));
  return out;
}

}  // namespace vantorel
