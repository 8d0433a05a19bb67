/*
 * Builds MPFR floats of a requested precision, each one passing its 64-bit request through a
 * single range check before the float is constructed. Sums of precision and guard bits thus arrive
 * unwrapped, and one too large for 32 bits panics instead of turning into a small precision.
 */
#include "core/ball/float_ops.hpp"

#include <limits>

#include "core/common/panic.hpp"

namespace vantorel::ball {

std::uint32_t checked_prec(std::uint64_t p) {
  if (p == 0 || p > std::numeric_limits<std::uint32_t>::max()) {
    panic(panic_text::kPrecisionOutOfRange);
  }
  return static_cast<std::uint32_t>(p);
}

BigFloat zero_float(std::uint64_t prec) {
  BigFloat f(checked_prec(prec));
  mpfr_set_zero(f.get(), 1);
  return f;
}

BigFloat round_float(const BigFloat& x, std::uint64_t prec, mpfr_rnd_t rnd) {
  BigFloat f(checked_prec(prec));
  mpfr_set(f.get(), x.get(), rnd);
  return f;
}

BigFloat float_from_d(double v, std::uint64_t prec, mpfr_rnd_t rnd) {
  BigFloat f(checked_prec(prec));
  mpfr_set_d(f.get(), v, rnd);
  return f;
}

// Rounds to nearest when v needs more than prec bits: 5 at precision 2 becomes 4.
BigFloat float_from_si(long v, std::uint64_t prec) {
  BigFloat f(checked_prec(prec));
  mpfr_set_si(f.get(), v, MPFR_RNDN);
  return f;
}

BigFloat pos_inf_float(std::uint64_t prec) {
  BigFloat f(checked_prec(prec));
  mpfr_set_inf(f.get(), 1);
  return f;
}

BigFloat neg_inf_float(std::uint64_t prec) {
  BigFloat f(checked_prec(prec));
  mpfr_set_inf(f.get(), -1);
  return f;
}

}  // namespace vantorel::ball
