#pragma once
// Small helpers over MPFR floats shared by the ball code and the numeric
// kernels: checked precisions and rounded copies.
#include <cstdint>

#include "core/common/bignum.hpp"

namespace vantorel::ball {

// p itself when 1 <= p <= 2^32 - 1; otherwise panics with "precision out of range".
std::uint32_t checked_prec(std::uint64_t p);
// prec + guard, checked.
inline std::uint32_t guarded(std::uint32_t prec, std::uint32_t guard) {
  return checked_prec(static_cast<std::uint64_t>(prec) + guard);
}

// A float of checked precision holding +0.
BigFloat zero_float(std::uint64_t prec);
// x rounded at prec in the given direction.
BigFloat round_float(const BigFloat& x, std::uint64_t prec, mpfr_rnd_t rnd = MPFR_RNDN);
BigFloat float_from_d(double v, std::uint64_t prec, mpfr_rnd_t rnd = MPFR_RNDN);
BigFloat float_from_si(long v, std::uint64_t prec);
BigFloat pos_inf_float(std::uint64_t prec);
BigFloat neg_inf_float(std::uint64_t prec);

inline bool is_finite(const BigFloat& x) noexcept { return mpfr_number_p(x.get()) != 0; }
inline bool is_nan(const BigFloat& x) noexcept { return mpfr_nan_p(x.get()) != 0; }
inline std::uint32_t prec_of(const BigFloat& x) noexcept {
  return static_cast<std::uint32_t>(mpfr_get_prec(x.get()));
}

// x >>= k (exact division by 2^k), no-op for k = 0.
inline void shift_down(BigFloat& x, unsigned long k) {
  if (k != 0) mpfr_div_2ui(x.get(), x.get(), k, MPFR_RNDN);
}

// Watches MPFR's underflow flag over a scope. A result that underflowed is 0
// or the least positive float while the true value is not, so a ball built
// from it must be widened by that float (the error is at most that much).
// The flag seen before the scope is restored at its end, so scopes nest.
class UnderflowWatch {
 public:
  UnderflowWatch() noexcept : before_(mpfr_underflow_p() != 0) { mpfr_clear_underflow(); }
  ~UnderflowWatch() {
    if (before_) mpfr_set_underflow();
  }
  UnderflowWatch(const UnderflowWatch&) = delete;
  UnderflowWatch& operator=(const UnderflowWatch&) = delete;
  bool tripped() const noexcept { return mpfr_underflow_p() != 0; }

 private:
  bool before_;
};

}  // namespace vantorel::ball
